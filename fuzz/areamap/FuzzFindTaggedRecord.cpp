// Walks arbitrary tagged-record chains. The input fills a 512-byte sector from
// byte 128 on (a short input is padded with zeros); the sector is an exact-size
// heap buffer so a read past byte 511 is caught.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "areamap/AreaMap.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto sector = std::make_unique<std::uint8_t[]>(512);
    std::memset(sector.get(), 0, 512);
    const std::size_t n = size < 384 ? size : 384;
    if (n > 0) std::memcpy(sector.get() + 128, data, n);

    const std::span<std::uint8_t, 512> view(sector.get(), 512);
    const std::size_t at = qv::FindTaggedRecord(view);
    if (at < 128) __builtin_trap();
    if (at < 512 && sector[at] == 0) return 0;  // end of the chain
    if (at < 511 && sector[at + 1] == 3) {
        // A found record can be decoded and replaced in place when it fits.
        (void)qv::TaggedRecord::decode(view.subspan(at), 0x5A);
        (void)qv::PlaceTaggedRecord(view, at, qv::TaggedRecord::withValues({}), 0x5A);
    }
    return 0;
}
