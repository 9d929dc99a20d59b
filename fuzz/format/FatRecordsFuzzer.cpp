// Decoding boot and FSInfo sectors read from a medium: any bytes, of any
// length, must decode without reading outside them, and a decoded boot
// sector must encode back to a sector that decodes the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "format/BootSector.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    if (const auto boot = qv::format::BootSector::decode(bytes)) {
        const auto again = qv::format::BootSector::decode(boot->encode());
        if (!again || again->type != boot->type || again->reservedSectors != boot->reservedSectors ||
            again->fatSectors !=
                (boot->type == qv::format::FatType::Fat16 ? (boot->fatSectors & 0xFFFF) : boot->fatSectors) ||
            again->volumeId != boot->volumeId) {
            std::abort();
        }
    }
    if (const auto info = qv::format::FsInfoSector::decode(bytes)) {
        const auto again = qv::format::FsInfoSector::decode(info->encode());
        if (!again || again->freeClusters != info->freeClusters || again->nextFreeCluster != info->nextFreeCluster) {
            std::abort();
        }
    }
    return 0;
}
