// The scan and the fold over a fake device tree whose controllers answer the
// identification commands.
#include <gtest/gtest.h>

#include <algorithm>

#include "FakeDiscovery.h"
#include "device/Discovery.h"
#include "platform/Clock.h"

namespace qv::test {
namespace {

// The two drives share vendor and product and differ only in the serial part, so only that part
// can keep them apart. The foreign disk differs in all three.
const std::string kDriveId = "USB\\VID_3F1A&PID_51C7\\000000000001";
const std::string kOtherDriveId = "USB\\VID_3F1A&PID_51C7\\000000000002";
const std::string kForeignId = "USB\\VID_0781&PID_5567\\4C530001";
const std::string kPublicName = "Parvelin USB Flash Disk USB Device";
const std::string kSecuredName = "Parvelin Secured Drive USB Device";

// Each test builds a fake tree, calls discover once and then reads both tables: scan holds one
// entry per unit, devices one entry per folded drive.
class DiscoveryTest : public ::testing::Test {
protected:
    // Declared before system, which is constructed from it; members are initialised in declaration
    // order.
    Config config = discoveryConfig();
    FakeSystem system{config};
    VirtualClock clock;
    DeviceTable scan{};
    DeviceTable devices{};

    std::shared_ptr<FakeController> addDrive(std::uint32_t parent, const std::string& id,
                                             const std::vector<std::string>& volumes, std::uint32_t number) {
        // Two product names make two units, and the volume names go to them in order. With {"sdb"}
        // the second unit has no volume, and with {} neither has one.
        auto controller = system.addUsbDevice(parent, id, {kPublicName, kSecuredName}, volumes, number);
        controller->inquiry = supportedReply(config);
        // This byte is what HandshakeLevel() reports, as the first test checks.
        controller->deviceInfo[3] = 2;
        // The controller is shared with the fake tree, so a test can read its counters after the
        // scan.
        return controller;
    }

    void discover(bool directDiskAccess = false) {
        DiscoveryServices services{system, system, clock, config};
        scanDevices(services, directDiskAccess, scan);
        // Works on the table the scan has just filled, so the order of these two calls matters.
        foldDevices(scan, devices);
    }

    std::vector<std::string> listedLabels() const {
        std::vector<std::string> labels;
        for (const DeviceEntry& entry : devices) {
            // The first empty entry ends the used part of the table. An unsupported device is only
            // skipped, as supported ones may follow it.
            if (entry.empty()) break;
            if (isSupportedDrive(entry, config)) labels.push_back(entry.DisplayLabel);
        }
        return labels;
    }
};

TEST_F(DiscoveryTest, UnlockedDriveBecomesOneEntryAskedOnce) {
    system.addSystemDisk();
    auto controller = addDrive(5, kDriveId, {"sdb", "sdc"}, 1);

    discover();

    const DeviceEntry& drive = devices[0];
    // A unit with a volume adds its name in brackets and a space, hence the trailing space. A unit
    // without one adds "(Unknow)" with no space, so one named unit gives "Disk (sdb) (Unknow)" and
    // none gives "Disk (Unknow)(Unknow)".
    EXPECT_EQ(drive.DisplayLabel, "Disk (sdb) (sdc) ");
    EXPECT_EQ(drive.DriveName, "sdb");
    EXPECT_EQ(drive.PublicDriveName, "sdb");
    EXPECT_EQ(drive.SecuredDriveName, "sdc");
    // rfind with position 0 can only match at the start, which makes this a prefix test.
    EXPECT_EQ(drive.DriveId.rfind("usb:", 0), 0u) << drive.DriveId;
    EXPECT_EQ(drive.CommandSetIndex, 2);
    EXPECT_EQ(drive.FlashStatusSetIndex, 4);
    EXPECT_EQ(drive.HandshakeLevel(), 2);
    EXPECT_EQ(std::string(drive.ControllerModel.data()), "QM517");
    EXPECT_TRUE(isSupportedDrive(drive, config));
    EXPECT_TRUE(devices[1].empty());

    // Only the first unit is asked; the identification reads carry the set
    // indexes the reply announced; the sibling takes the answer over.
    EXPECT_EQ(controller->inquiries, 1);
    EXPECT_EQ(controller->deviceInfoSets, std::vector<std::uint8_t>{2});
    EXPECT_EQ(controller->flashStatusSets, std::vector<std::uint8_t>{4});
    // Slot 0 holds the system disk, so slots 1 and 2 are the drive's units. With a single inquiry
    // counted, the second unit's answer can only have come from the first.
    EXPECT_TRUE(scan[2].InquiryOk);
    EXPECT_EQ(scan[2].CommandSetIndex, 2);
    EXPECT_EQ(scan[2].DeviceInfo, scan[1].DeviceInfo);
}

TEST_F(DiscoveryTest, LockedDriveGetsUnknownLabelForItsNamelessUnit) {
    system.addSystemDisk();
    addDrive(5, kDriveId, {"sdb"}, 1);

    discover();

    EXPECT_EQ(devices[0].DisplayLabel, "Disk (sdb) (Unknow)");
    EXPECT_EQ(devices[0].PublicDriveName, "sdb");
    EXPECT_EQ(devices[0].SecuredDriveName, "");
    EXPECT_EQ(listedLabels(), std::vector<std::string>{"Disk (sdb) (Unknow)"});
}

// Both ways of reaching a unit: through its volume, or through its device path.
class DiscoveryAccessTest : public DiscoveryTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DiscoveryAccessTest, DeviceWithoutVolumesIsAskedOnlyThroughItsDevicePath) {
    const bool direct = GetParam();
    system.addSystemDisk();
    auto controller = addDrive(5, kDriveId, {}, 1);

    discover(direct);

    // The device still gets an entry when it could not be asked; without an answer it just does
    // not count as supported.
    EXPECT_EQ(devices[0].DisplayLabel, "Disk (Unknow)(Unknow)");
    EXPECT_EQ(devices[0].DriveName, "");
    EXPECT_EQ(controller->inquiries, direct ? 1 : 0);
    EXPECT_EQ(isSupportedDrive(devices[0], config), direct);
}

TEST_P(DiscoveryAccessTest, NoUnitOfTheSystemDiskIsAskedOrListed) {
    // The system runs from the drive's Free Area; its Protected Area unit has a
    // volume of its own.
    auto controller = addDrive(5, kDriveId, {"sdb", "sdc"}, 1);
    // No separate system disk is added here, so the drive's own units take scan slots 0 and 1.
    system.systemVolume = "sdb";

    discover(GetParam());

    EXPECT_EQ(controller->inquiries, 0);
    EXPECT_TRUE(scan[0].OnSystemDisk);
    EXPECT_TRUE(scan[0].IsSystemDrive);
    // The sibling is not the system drive itself but shares its disk, and that is enough to keep
    // it from being asked and the whole drive out of the folded table.
    EXPECT_TRUE(scan[1].OnSystemDisk);
    EXPECT_FALSE(scan[1].IsSystemDrive);
    EXPECT_TRUE(devices[0].empty());
}

// Runs each TEST_P above twice, with false and true. The generated names may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Access, DiscoveryAccessTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "DevicePath" : "Volume"; });

TEST_F(DiscoveryTest, ForeignUsbDiskIsAskedButNotListed) {
    system.addSystemDisk();
    // A single product name gives this device a single unit, so its label has one part.
    auto foreign = system.addUsbDevice(7, kForeignId, {"Generic Flash Disk USB Device"}, {"sdd"}, 3);
    foreign->answersInquiry = false;

    discover();

    EXPECT_EQ(foreign->inquiries, 2);  // a refused inquiry is asked once more, like any fixed-size command
    // After a refused inquiry there is no announced set index to read with, so the device
    // information read is not sent.
    EXPECT_TRUE(foreign->deviceInfoSets.empty());
    // The system disk is left out of the fold, which puts the foreign disk in slot 0. It stays in
    // the table and only the support check filters it out.
    EXPECT_FALSE(devices[0].InquiryOk);
    EXPECT_EQ(devices[0].DisplayLabel, "Disk (sdd) ");
    EXPECT_TRUE(listedLabels().empty());
}

TEST_F(DiscoveryTest, DiskOffUsbIsNeverAsked) {
    system.addSystemDisk();
    auto controller = std::make_shared<FakeController>();
    // The controller would give a supported reply if asked, so the zero count shows that the
    // parent outside USB kept the scan away.
    controller->inquiry = supportedReply(config);
    system.volumeList.push_back({"sdb", kDriveFixed, "/dev/sdb"});
    system.volumeTargets["sdb"] = FakeTarget{1u, 11u, 0, controller};
    system.devices.push_back({"/sys/block/sdb", 1, kDriveFixed, "Data Disk", 201, 99, "PCI\\VEN_1234"});

    discover();

    EXPECT_EQ(controller->inquiries, 0);
    EXPECT_TRUE(devices[0].empty());
}

TEST_F(DiscoveryTest, VolumesWithoutDeviceDoNotHideLaterDrives) {
    system.addSystemDisk();
    system.volumeList.push_back({"net0", kDriveRemote, "//server/share"});
    system.volumeList.push_back({"fd0", kDriveRemovable, "/dev/fd0"});
    system.volumeList.push_back({"ram0", 6, "/dev/ram0"});  // no storage device behind it
    system.volumeTargets["ram0"] = FakeTarget{42u, 0u, 0, nullptr};
    // Added last so that the volumes without a usable device come before it in the list; a scan
    // that stopped at one of them would miss the drive.
    addDrive(5, kDriveId, {"sdb", "sdc"}, 1);

    discover();

    EXPECT_EQ(listedLabels(), std::vector<std::string>{"Disk (sdb) (sdc) "});
    // Only these two must stay unopened. ram0 is left out of the check because it may be opened to
    // find out what is behind it. Searching for a substring counts an open under any longer form
    // of the name.
    for (const char* name : {"net0", "fd0"}) {
        EXPECT_EQ(std::count_if(system.opened.begin(), system.opened.end(),
                                [&](const std::string& o) { return o.find(name) != std::string::npos; }),
                  0)
            << name;
    }
}

TEST_F(DiscoveryTest, TwoDrivesAreListedApartInScanOrder) {
    system.addSystemDisk();
    auto first = addDrive(5, kDriveId, {"sdb"}, 1);
    // A different parent and serial from the first drive, so the fold must not merge the two even
    // though their product names are equal.
    auto second = addDrive(6, kOtherDriveId, {"sdd", "sde"}, 3);

    discover();

    EXPECT_EQ(listedLabels(), (std::vector<std::string>{"Disk (sdb) (Unknow)", "Disk (sdd) (sde) "}));
    EXPECT_EQ(first->inquiries, 1);
    EXPECT_EQ(second->inquiries, 1);
}

TEST_F(DiscoveryTest, MoreVolumesThanSlotsFillTheTableAndNoMore) {
    system.addSystemDisk();
    for (std::uint32_t i = 0; i < 40; ++i) {
        const std::string name = "vol" + std::to_string(i);
        system.volumeList.push_back({name, kDriveFixed, "/dev/" + name});
        // The number ties the volume's target to its device entry: vol7 gets 107 in both.
        system.volumeTargets[name] = FakeTarget{100 + i, 11u, 0, nullptr};
        system.devices.push_back({"/sys/block/" + name, 100 + i, kDriveFixed, "Disk", 300 + i, 99, "PCI"});
    }

    discover();

    // A used last slot means a full table with no empty entry to end it, so loops over a table
    // need its size as a bound as well.
    EXPECT_FALSE(scan.back().empty());
    // None of these disks hangs on a USB parent, so nothing is left after the fold.
    EXPECT_TRUE(devices[0].empty());
}

// A drive's id comes from its USB parent alone, so it is the same whatever
// its volumes are called; what the drive reports as its serial number is kept
// to one word.
TEST(DriveId, FromTheUsbParentOrTheTreesOwnName) {
    // The rows fix these rules: vendor and product are lowercased while the serial keeps its case,
    // and each unsuitable serial character becomes one underscore. A missing serial, a non-hex
    // digit such as the G in 1A2G, a wrong separator or a parent outside USB gives an empty id. A
    // name from the tree wins over a usable USB parent and is cleaned too, but keeps its colon.
    struct Case {
        std::string parentInstanceId;
        std::string treeId;
        std::string id;
    } cases[] = {
        {"USB\\VID_1A2B&PID_00FF\\AA0123456789", "", "usb:1a2b:00ff:AA0123456789"},
        {"usb\\vid_1a2b&pid_00ff\\x", "", "usb:1a2b:00ff:x"},
        {"USB\\VID_1A2B&PID_00FF\\6&2a3b&0&1", "", "usb:1a2b:00ff:6_2a3b_0_1"},  // no serial: the port's name
        {"USB\\VID_1A2B&PID_00FF\\a b\"c\x1b]0;t\x07:d", "", "usb:1a2b:00ff:a_b_c__0_t__d"},
        {"USB\\VID_1A2B&PID_00FF\\", "", ""},
        {"USB\\VID_1A2G&PID_00FF\\S1", "", ""},
        {"USB\\VID_1A2B-PID_00FF\\S1", "", ""},
        {"SCSI\\DISK&VEN_X\\1", "", ""},
        {"", "", ""},
        {"USB\\VID_1A2B&PID_00FF\\S1", "emu:my drive.img", "emu:my_drive.img"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parentInstanceId + " / " + c.treeId);
        StorageDeviceFacts facts;
        facts.parentInstanceId = c.parentInstanceId;
        facts.driveId = c.treeId;
        EXPECT_EQ(driveIdOf(facts), c.id);
    }
    StorageDeviceFacts longSerial;
    // The limit covers the whole id, so the 14 characters of "usb:1a2b:00ff:" count towards the
    // 200 and the serial has to be cut.
    longSerial.parentInstanceId = "USB\\VID_1A2B&PID_00FF\\" + std::string(1000, 'S');
    EXPECT_LE(driveIdOf(longSerial).size(), 200u);
}

}  // namespace
}  // namespace qv::test
