// Block device names and numbers as sysfs gives them.
#include <gtest/gtest.h>

#include "platform/linux/SysfsBlockInfo.h"

namespace qv::linuxblk {
namespace {

// A device name becomes a sysfs path only if it is plain; for others classPath gives an empty
// path. Device numbers are read strictly as "major:minor": a missing half, trailing text or too
// large a number gives no value.
TEST(SysfsBlockInfo, OnlyPlainKernelNamesReachAPath) {
    for (const char* good : {"sdb", "nvme0n1", "sr0", "mmcblk0"}) EXPECT_TRUE(isPlainDeviceName(good)) << good;
    for (const char* bad : {"", ".", "..", "../sda", "sd b", "sdb/", "/dev/sdb", "sd\nb"}) {
        EXPECT_FALSE(isPlainDeviceName(bad)) << bad;
        EXPECT_TRUE(classPath(bad).empty());
    }
    EXPECT_EQ(parseDevAttribute("8:16"), packDeviceNumber(8, 16));
    EXPECT_FALSE(parseDevAttribute("8:"));
    EXPECT_FALSE(parseDevAttribute("8:16x"));
    EXPECT_FALSE(parseDevAttribute("99999:1"));
}

}  // namespace
}  // namespace qv::linuxblk
