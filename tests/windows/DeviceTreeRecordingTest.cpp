// Enumeration from recorded device-tree facts: what the Windows device tree
// yields, run through the scan, the fold and the supported-drive test.
#include <gtest/gtest.h>

#include "device/Discovery.h"
#include "platform/Clock.h"
#include "platform/windows/DeviceTreeRecording.h"
#include "tests/discovery/FakeDiscovery.h"

namespace qv::win {
namespace {

// Builds a disk interface whose every step succeeded; a test then spoils a single fact to get a
// failing one. The detail size is two bytes for each character of the path plus 8, so a path of 8
// characters gives 24.
RecordedInterface disk(const std::string& path, std::uint32_t number, const std::string& name, std::uint32_t instance,
                       std::uint32_t parent, const std::string& parentId) {
    RecordedInterface item;
    item.path = path;
    item.detailBytes = static_cast<std::uint32_t>(path.size() * 2 + 8);
    item.detailRead = true;
    item.opened = true;
    item.deviceNumber = number;
    item.friendlyName = name;
    item.deviceInstance = instance;
    item.parentInstance = parent;
    item.parentInstanceId = parentId;
    return item;
}

// A system disk C:, a supported stick with its Free Area unit E: and its
// secured unit F:, and an ordinary USB disk G: of another maker.
DeviceTreeRecording stickRecording(const Config& config) {
    // Made from the configuration's own ids, so the stick counts as supported whatever ids the
    // test configuration holds.
    const std::string stickId = "USB\\VID_" + config.usbVendorId + "&PID_" + config.usbProductId + "\\QV0001";
    DeviceTreeRecording r;
    r.systemFolder = "C:\\windows\\system32";
    r.volumes = {
        {"A:\\", 2, std::string("\\Device\\Floppy0")},         {"C:\\", 3, std::string("\\Device\\HarddiskVolume1")},
        {"E:\\", 2, std::string("\\Device\\HarddiskVolume5")}, {"F:\\", 2, std::string("\\Device\\HarddiskVolume6")},
        {"G:\\", 2, std::string("\\Device\\HarddiskVolume7")}, {"N:\\", 4, std::string("\\Device\\LanmanRedirector")}};
    // The two Parvelin disks have different device numbers, 1 and 2, but the same parent instance
    // 2 and the same parent id. That shared parent is what marks them as two units of one stick.
    r.disks = {
        disk("\\\\?\\scsi#disk&ven_ata#0#{53f56307}", 0, "ATA Disk", 10, 1, "PCI\\VEN_8086"),
        disk("\\\\?\\usbstor#disk&ven_parvelin#1#{53f56307}", 1, "Parvelin USB Flash Disk USB Device", 20, 2, stickId),
        disk("\\\\?\\usbstor#disk&ven_parvelin#2#{53f56307}", 2, "Parvelin Secured Drive USB Device", 21, 2, stickId),
        disk("\\\\?\\usbstor#disk&ven_other#1#{53f56307}", 3, "Other USB Device", 30, 3, "USB\\VID_1234&PID_5678\\X")};
    RecordedInterface tooLarge = disk("\\\\?\\huge", 9, "Huge", 40, 4, "");
    // One byte over the limit, the smallest size that must be left out; everything else about this
    // interface is in order.
    tooLarge.detailBytes = kMaxInterfaceDetailBytes + 1;
    RecordedInterface closed = disk("\\\\?\\closed", 8, "Closed", 41, 4, "");
    closed.opened = false;
    r.disks.push_back(tooLarge);
    r.disks.push_back(closed);
    // Instance 2 is the parent that both units of the stick name, and parent 100 is the hub below.
    // These numbers join disk, USB device and hub, so changing one means changing its partner too.
    RecordedInterface stickUsb;
    stickUsb.path = "\\\\?\\usb#vid_stick";
    stickUsb.detailBytes = 60;
    stickUsb.detailRead = true;
    stickUsb.deviceInstance = 2;
    stickUsb.parentInstance = 100;
    stickUsb.driverKey = "{36FC9E60-C465-11CF-8056-444553540000}\\0007";
    // The copy keeps parent 100, so this device hangs on the same hub, but its driver key ends in
    // 0009, which no connection of the hub carries.
    RecordedInterface otherUsb = stickUsb;
    otherUsb.path = "\\\\?\\usb#vid_other";
    otherUsb.deviceInstance = 3;
    otherUsb.driverKey = "{36fc9e60-c465-11cf-8056-444553540000}\\0009";
    r.usbDevices = {stickUsb, otherUsb};
    RecordedHub hub;
    hub.path = "\\\\?\\usb#root_hub";
    hub.deviceInstance = 100;
    // The index is the port number that the lookup must report for the stick.
    hub.connectionDriverKeys[3] = "{36fc9e60-c465-11cf-8056-444553540000}\\0007";  // another case, same key
    r.hubs = {hub};
    return r;
}

TEST(DeviceTreeRecording, YieldsTheFactsDiscoveryConsumes) {
    const Config config = test::discoveryConfig();
    const DeviceTreeRecording r = stickRecording(config);

    const auto volumes = volumeFacts(r);
    ASSERT_EQ(volumes.size(), 6u);
    // The recorded root is "E:\\"; the fact carries the name without the backslash, as the volume
    // targets and drive names further down use it.
    EXPECT_EQ(volumes[2].name, "E:");
    EXPECT_EQ(volumes[0].deviceName, "\\Device\\Floppy0");
    EXPECT_EQ(systemVolumeName(r), "C:");

    const auto storage = storageFacts(r);
    // Six disks are recorded and two of them fail, so the four good ones keep their order and
    // index 1 is still the stick's first unit.
    ASSERT_EQ(storage.size(), 4u) << "the oversized and the unopened interface are left out";
    // The same number as the stick's USB device instance, which lets a disk be traced to its port.
    EXPECT_EQ(storage[1].parentInstance, 2u);
    EXPECT_EQ(storage[1].kind, kDriveFixed);

    const auto usb = usbFacts(r);
    ASSERT_EQ(usb.size(), 2u);
    // Found by comparing driver keys without regard to case: the device has its GUID in capitals,
    // the hub in small letters.
    EXPECT_EQ(usb[0].hubPort, 3);
    EXPECT_EQ(usb[0].hubInterfacePath, "\\\\?\\usb#root_hub");
    EXPECT_EQ(usb[1].hubPort, 0) << "no connection carries its driver key";
    EXPECT_EQ(usb[1].hubInterfacePath, "");
}

TEST(DeviceTreeRecording, ScansAndFoldsIntoOneSupportedDrive) {
    const Config config = test::discoveryConfig();
    const DeviceTreeRecording r = stickRecording(config);
    // One fake stands in for both system interfaces that the scan asks for, and it is filled only
    // with facts drawn from the recording.
    test::FakeSystem system(config);
    system.volumeList = volumeFacts(r);
    system.systemVolume = systemVolumeName(r);
    system.devices = storageFacts(r);
    system.usb = usbFacts(r);
    // E: and F: share this one controller, so its inquiry count covers both units together.
    auto stick = std::make_shared<test::FakeController>();
    stick->inquiry = test::supportedReply(config);
    auto other = std::make_shared<test::FakeController>();
    other->answersInquiry = false;
    // The first number of each target is the device number of a recorded disk: E: leads to disk 1
    // and F: to disk 2. With other numbers the volumes would not meet their disks.
    system.volumeTargets["C:"] = {0, 11, 1 << 30, nullptr};
    system.volumeTargets["E:"] = {1, 7, 1 << 26, stick};
    system.volumeTargets["F:"] = {2, 7, 1 << 26, stick};
    system.volumeTargets["G:"] = {3, 7, 1 << 26, other};

    VirtualClock clock;
    DeviceTable scan{};
    // The scan fills one table with what it finds and the fold writes the joined drives into a
    // second, so folding must come after scanning.
    scanDevices({system, system, clock, config}, false, scan);
    DeviceTable table{};
    foldDevices(scan, table);

    std::vector<std::string> listed;
    for (const DeviceEntry& entry : table) {
        // The table has a fixed size and starts out empty; the first entry without a path ends the
        // list.
        if (entry.DiskInterfacePath.empty()) break;
        if (isSupportedDrive(entry, config)) listed.push_back(entry.DisplayLabel);
    }
    // The whole list is compared, so a second supported entry, such as an unfolded F:, would fail
    // here. The label ends in a space.
    ASSERT_EQ(listed, std::vector<std::string>{"Disk (E:) (F:) "});
    const DeviceEntry& drive = table[0];
    EXPECT_EQ(drive.DriveName, "E:");
    EXPECT_EQ(drive.PublicDriveName, "E:");
    EXPECT_EQ(drive.SecuredDriveName, "F:");
    EXPECT_EQ(drive.HubPort, 3);
    EXPECT_EQ(stick->inquiries, 1) << "only the first unit of the stick is asked";
}

}  // namespace
}  // namespace qv::win
