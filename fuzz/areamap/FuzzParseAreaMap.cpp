// Feeds arbitrary capacity replies and table sectors to ParseAreaMap. The
// input is split into two 512-byte halves; a short input is padded with zeros.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "areamap/AreaMap.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Exact-size heap buffers, so any read past their end is caught.
    auto capacity = std::make_unique<std::uint8_t[]>(512);
    auto table = std::make_unique<std::uint8_t[]>(512);
    std::memset(capacity.get(), 0, 512);
    std::memset(table.get(), 0, 512);
    const std::size_t first = size < 512 ? size : 512;
    if (first > 0) std::memcpy(capacity.get(), data, first);
    if (size > 512) std::memcpy(table.get(), data + 512, size - 512 < 512 ? size - 512 : 512);

    // The signature comes from the table itself half of the time, so the entry walk is reached.
    qv::Tag4 signature{'D', 'Q', 'V', 'C'};
    if (size > 0 && (data[0] & 1) != 0) std::memcpy(signature.data(), table.get(), 4);

    qv::AreaMap map;
    qv::ParseAreaMap(map, std::span<const std::uint8_t, 512>(capacity.get(), 512),
                     std::span<const std::uint8_t, 512>(table.get(), 512), signature);
    if (map.tableValid && map.firstAreaStart == 0) __builtin_trap();
    return 0;
}
