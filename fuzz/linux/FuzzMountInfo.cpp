// The kernel's mount table text as the volume lock reads it.
#include <cstdint>
#include <string_view>

#include "platform/linux/MountTable.h"
#include "platform/linux/SysfsBlockInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto mounts = qv::linuxblk::parseMountInfo(text);
    qv::linuxblk::mountPointsOf(mounts, {qv::linuxblk::packDeviceNumber(8, 16), qv::linuxblk::packDeviceNumber(8, 17)});
    return 0;
}
