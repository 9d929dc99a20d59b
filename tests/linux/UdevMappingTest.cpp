// How udev facts become discovery's facts, and which block events count.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

#include "platform/linux/HotplugMonitor.h"
#include "platform/linux/UdevEnumeration.h"
#include "platform/linux/UdevMapping.h"

namespace qv::linuxudev {
namespace {

// Turns hand-built BlockUnit values into the identifier, friendly name, support decision and port
// that discovery reads, and compares them with literal answers. The unit tests start from usbUnit
// and change single fields; the model's trailing blanks and the sysname are there to exercise
// trimming and the fallback for an empty serial. The later tests feed tables of events and file
// contents to the hot-plug rules. No device is needed, and only the event count test touches the
// disk, through one temporary file rewritten for each case.
BlockUnit usbUnit(const char* vid, const char* pid, const char* serial) {
    BlockUnit unit;
    unit.usb = true;
    unit.usbVendorId = vid;
    unit.usbProductId = pid;
    unit.usbSerial = serial;
    unit.usbSysname = "1-2.4";
    unit.vendor = "Parvelin";
    unit.model = "Secured Drive   ";
    return unit;
}

TEST(UdevMapping, ParentInstanceIdHasTheUsbFormInUpperCase) {
    EXPECT_EQ(parentInstanceId(usbUnit("3f1a", "51c7", "QV0001")), "USB\\VID_3F1A&PID_51C7\\QV0001");
    // Without a serial the USB device's own name keeps the identifier unique.
    EXPECT_EQ(parentInstanceId(usbUnit("3f1a", "51c7", "")), "USB\\VID_3F1A&PID_51C7\\1-2.4");
    BlockUnit internal;
    EXPECT_EQ(parentInstanceId(internal), "");
}

TEST(UdevMapping, FriendlyNameReadsLikeTheDriveList) {
    BlockUnit unit = usbUnit("3f1a", "51c7", "x");
    EXPECT_EQ(friendlyName(unit), "Parvelin Secured Drive USB Device");
    // A vendor made of blanks must drop out together with its separating space, or the name would
    // begin with a blank.
    unit.vendor = "  ";
    EXPECT_EQ(friendlyName(unit), "Secured Drive USB Device");  // too short to count as the secured unit
    unit.usb = false;
    unit.vendor = "ATA";
    unit.model = "Disk";
    EXPECT_EQ(friendlyName(unit), "ATA Disk");
}

TEST(UdevMapping, SupportedUnitNeedsBothConfiguredIds) {
    struct Case {
        const char* vid;
        const char* pid;
        bool usb;
        bool expected;
    };
    // Hex digits match in either case, but both ids must match in full: 3f1a0 shows that a mere
    // prefix is not enough. Empty ids match nothing, and the right ids on a unit that is not USB
    // do not count either.
    const Case cases[] = {
        {"3f1a", "51c7", true, true},  {"3F1A", "51C7", true, true},   {"3f1a", "51c8", true, false},
        {"0781", "51c7", true, false}, {"3f1a", "51c7", false, false}, {"3f1a0", "51c7", true, false},
        {"", "", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.vid) + ":" + c.pid);
        BlockUnit unit = usbUnit(c.vid, c.pid, "s");
        unit.usb = c.usb;
        EXPECT_EQ(isSupportedUnit(unit, "3F1A", "51C7"), c.expected);
    }
}

TEST(UdevMapping, InstanceNumbersAreStableAndNeverZero) {
    EXPECT_EQ(instanceNumber("/sys/devices/usb1/1-2"), instanceNumber("/sys/devices/usb1/1-2"));
    EXPECT_NE(instanceNumber("/sys/devices/usb1/1-2"), instanceNumber("/sys/devices/usb1/1-3"));
    EXPECT_NE(instanceNumber(""), 0U);
}

TEST(UdevMapping, HubPortComesFromTheLastNumberOfTheName) {
    EXPECT_EQ(hubPortFromSysname("1-2"), 2);
    EXPECT_EQ(hubPortFromSysname("3-1.4"), 4);
    // A root hub's name ends in a number too, yet gives 0 and not 1, because no dash leads to a
    // port. A missing number and one as large as 999 also give 0.
    EXPECT_EQ(hubPortFromSysname("usb1"), 0);
    EXPECT_EQ(hubPortFromSysname("1-"), 0);
    EXPECT_EQ(hubPortFromSysname("1-999"), 0);
}

TEST(HotplugEvents, OnlyVolumeComingsAndGoingsCount) {
    struct Case {
        const char* action;
        const char* devtype;
        bool mediaChange;
        std::int64_t size;
        std::optional<HotplugKind> expected;
    };
    // Size decides only when the medium changed: 4096 makes an arrival and 0 a removal. An added
    // disk counts even at size 0.
    const Case cases[] = {
        {"add", "disk", false, 0, HotplugKind::Arrival},
        {"add", "partition", false, 512, HotplugKind::Arrival},
        {"remove", "disk", false, 0, HotplugKind::Removal},
        {"change", "disk", true, 4096, HotplugKind::Arrival},  // an area opened
        {"change", "disk", true, 0, HotplugKind::Removal},     // an area closed
        {"change", "disk", false, 4096, std::nullopt},
        {"bind", "disk", false, 0, std::nullopt},
        {"add", "usb_device", false, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " " + c.devtype);
        EXPECT_EQ(classifyBlockEvent(c.action, c.devtype, c.mediaChange, c.size), c.expected);
    }
}

// The device event count is taken only when the whole file is a number; any
// other content leaves the helper enumerating at every open.
TEST(DeviceEventCount, OnlyANumberCounts) {
    const std::string path = "/tmp/qv-seqnum-" + std::to_string(::getpid());
    // The largest 64-bit value is still accepted; a number beyond it is refused and not clamped.
    const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
        {"866\n", 866},
        {"0", 0},
        {"18446744073709551615\n", 18446744073709551615ULL},
        {"", std::nullopt},
        {"\n", std::nullopt},
        {"12x\n", std::nullopt},
        {"-1\n", std::nullopt},
        {"99999999999999999999\n", std::nullopt},
    };
    for (const auto& [content, expected] : cases) {
        SCOPED_TRACE(content);
        // The temporary stream closes at the end of this statement, so the content has reached the
        // file before readEventCount opens it.
        std::ofstream(path, std::ios::trunc) << content;
        EXPECT_EQ(readEventCount(path), expected);
    }
    std::remove(path.c_str());
    EXPECT_EQ(readEventCount(path), std::nullopt);
}

}  // namespace
}  // namespace qv::linuxudev
