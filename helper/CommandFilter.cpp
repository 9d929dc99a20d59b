#include "helper/CommandFilter.h"

namespace qv::helper {

namespace {
constexpr std::size_t kVendorBlockBytes = 16;
constexpr std::size_t kTenByteBlock = 10;
}  // namespace

bool isPermittedCommand(std::span<const std::uint8_t> cdb, DataDirection direction) {
    if (cdb.empty()) return false;
    switch (cdb[0]) {
        case kVendorOperation: return cdb.size() == kVendorBlockBytes;
        case kRead10: return cdb.size() == kTenByteBlock && direction != DataDirection::ToDevice;
        case kWrite10: return cdb.size() == kTenByteBlock && direction != DataDirection::FromDevice;
        case kReadCapacity10: return cdb.size() == kTenByteBlock && direction == DataDirection::FromDevice;
        case kSynchronizeCache10: return cdb.size() == kTenByteBlock && direction == DataDirection::None;
        default: return false;
    }
}

}  // namespace qv::helper
