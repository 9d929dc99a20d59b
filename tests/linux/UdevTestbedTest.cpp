// Enumeration and hot-plug against a umockdev test bed holding a supported
// drive with two units (the Free Area and a closed Protected Area), a foreign
// USB stick and the system's NVMe disk. The program runs under
// umockdev-wrapper; without it the tests are skipped.
#include <gtest/gtest.h>
#include <umockdev.h>

#include <algorithm>
#include <string>

#include "helper/HelperUnits.h"
#include "platform/linux/BlockDeviceHandle.h"
#include "platform/linux/HotplugMonitor.h"
#include "platform/linux/SysfsBlockInfo.h"
#include "platform/linux/UdevDeviceTree.h"

namespace qv::linuxudev {
namespace {

// Builds a mock device tree for each test and checks that the device tree, the query handle, the
// helper's unit source and the hot-plug monitor all read it the same way. SetUp works from the
// root downwards, because each child needs the path that add returned for its parent. Tests that
// enumerate either sort the names or look a unit up by path, so they do not depend on enumeration
// order. The monitor test goes further: it adds a drive of its own, sends events for it and
// collects the callbacks in a Recorder.
class Testbed : public ::testing::Test {
protected:
    void SetUp() override {
        // The check comes before the bed is created, since umockdev works only when preloaded. A
        // skip leaves SetUp at once with tb_ still null, and TearDown runs all the same, which is
        // why it tests the pointer.
        if (getenv("LD_PRELOAD") == nullptr || std::string(getenv("LD_PRELOAD")).find("umockdev") == std::string::npos)
            GTEST_SKIP() << "needs umockdev-wrapper";
        tb_ = umockdev_testbed_new();
        ASSERT_TRUE(umockdev_in_mock_environment());
        const std::string root = add("usb", "usb1", "", {"idVendor", "1d6b", "idProduct", "0002"}, "usb_device");
        const std::string drive =
            add("usb", "1-2", root, {"idVendor", "3f1a", "idProduct", "51c7", "serial", "QV0001"}, "usb_device");
        const std::string lun0 =
            add("scsi", "0:0:0:0", drive, {"vendor", "Parvelin", "model", "USB Flash Disk  "}, "scsi_device");
        // Both units hang from USB device 1-2. That is what later makes their parent instances
        // equal while their own instances differ.
        const std::string lun1 =
            add("scsi", "0:0:0:1", drive, {"vendor", "Parvelin", "model", "Secured Drive   "}, "scsi_device");
        sdb_ = add("block", "sdb", lun0, {"size", "2048", "removable", "1", "dev", "8:16"}, "disk");
        add("block", "sdc", lun1, {"size", "0", "removable", "1", "dev", "8:32"}, "disk");
        const std::string foreign = add("usb", "1-3", root, {"idVendor", "abcd", "idProduct", "1234"}, "usb_device");
        const std::string lun2 =
            add("scsi", "1:0:0:0", foreign, {"vendor", "Generic", "model", "Stick"}, "scsi_device");
        add("block", "sdd", lun2, {"size", "4096", "removable", "1", "dev", "8:48"}, "disk");
        // This branch has no USB device above it, so the disk below it must come out with an empty
        // parent identifier.
        const std::string pci = add("pci", "0000:00:1d.0", "", {"vendor", "0x8086"}, "");
        add("block", "nvme0n1", pci, {"size", "100000", "removable", "0", "dev", "259:0"}, "disk");
    }
    void TearDown() override {
        if (tb_ != nullptr) g_object_unref(tb_);
    }

    // Adds one device and returns its path in the bed, or an empty string when umockdev gives
    // none. Attributes are alternating names and values without a terminator; an empty parent puts
    // the device at the top, and an empty devtype leaves out the DEVTYPE property.
    std::string add(const char* subsystem, const char* name, const std::string& parent,
                    const std::vector<const char*>& attributes, const char* devtype) {
        std::vector<const char*> attrs = attributes;
        // The C interface reads both lists up to a null pointer, so without this entry it would
        // run past the end of the vector.
        attrs.push_back(nullptr);
        std::vector<const char*> props;
        if (*devtype != '\0') props = {"DEVTYPE", devtype};
        props.push_back(nullptr);
        gchar* path =
            umockdev_testbed_add_devicev(tb_, subsystem, name, parent.empty() ? nullptr : parent.c_str(),
                                         const_cast<gchar**>(attrs.data()), const_cast<gchar**>(props.data()));
        // The text is copied before g_free, because the caller of umockdev owns the returned
        // string and has to release it.
        std::string out = path == nullptr ? std::string{} : path;
        g_free(path);
        return out;
    }

    UMockdevTestbed* tb_ = nullptr;
    std::string sdb_;
};

// The result points into the vector passed in, so that vector must outlive it and stay unchanged.
// Null means no device has the path.
const StorageDeviceFacts* byPath(const std::vector<StorageDeviceFacts>& devices, const std::string& path) {
    const auto it =
        std::find_if(devices.begin(), devices.end(), [&](const auto& d) { return d.interfacePath == path; });
    return it == devices.end() ? nullptr : &*it;
}

TEST_F(Testbed, VolumesAreDisksNamedByKernelNameWithOrWithoutAMedium) {
    UdevDeviceTree tree;
    std::vector<std::string> names;
    for (const auto& v : tree.volumes()) {
        names.push_back(v.name);
        EXPECT_EQ(v.deviceName, "/dev/" + v.name);
        EXPECT_EQ(v.driveType, v.name == "nvme0n1" ? kDriveFixed : kDriveRemovable) << v.name;
    }
    std::sort(names.begin(), names.end());
    // sdc, the closed Protected Area, has no medium but keeps its name.
    EXPECT_EQ(names, (std::vector<std::string>{"nvme0n1", "sdb", "sdc", "sdd"}));
}

TEST_F(Testbed, UnitsOfOneUsbDeviceShareTheirParentAndCarryItsIdentity) {
    UdevDeviceTree tree;
    const auto devices = tree.storageDevices();
    // Four disks give four entries; the USB, SCSI and PCI nodes above them are not listed as
    // storage devices.
    ASSERT_EQ(devices.size(), 4U);
    const auto* free = byPath(devices, "/dev/sdb");
    const auto* secured = byPath(devices, "/dev/sdc");
    const auto* foreign = byPath(devices, "/dev/sdd");
    const auto* system = byPath(devices, "/dev/nvme0n1");
    ASSERT_TRUE(free && secured && foreign && system);

    EXPECT_EQ(free->friendlyName, "Parvelin USB Flash Disk USB Device");
    EXPECT_EQ(secured->friendlyName, "Parvelin Secured Drive USB Device");
    EXPECT_EQ(free->parentInstanceId, "USB\\VID_3F1A&PID_51C7\\QV0001");
    EXPECT_EQ(free->parentInstance, secured->parentInstance);
    EXPECT_NE(free->parentInstance, foreign->parentInstance);
    EXPECT_NE(free->deviceInstance, secured->deviceInstance);
    EXPECT_EQ(free->deviceNumber, linuxblk::packDeviceNumber(8, 16));
    // The storage device counts as fixed although the volume on the same disk is reported as
    // removable in the test above; the two facts are kept apart.
    EXPECT_EQ(free->kind, kDriveFixed);
    EXPECT_TRUE(system->parentInstanceId.empty());

    // The USB device record matches the units' parent and names its hub and port.
    const auto usb = tree.usbDevices();
    const auto it =
        std::find_if(usb.begin(), usb.end(), [&](const auto& u) { return u.deviceInstance == free->parentInstance; });
    ASSERT_NE(it, usb.end());
    // The port comes from the drive's name in the bed: 1-2 gives 2.
    EXPECT_EQ(it->hubPort, 2);
    EXPECT_FALSE(it->hubInterfacePath.empty());
    EXPECT_NE(it->hubInstance, 0U);
}

TEST_F(Testbed, QueryHandleAgreesWithTheTree) {
    linuxblk::QueryOnlyHandle sdb("sdb");
    EXPECT_EQ(sdb.queryBusType(), linuxblk::kBusUsb);
    EXPECT_EQ(sdb.queryDeviceNumber(), linuxblk::packDeviceNumber(8, 16));
    // The size attribute counts sectors of 512 bytes, so 2048 becomes 1,048,576 bytes.
    EXPECT_EQ(sdb.queryLength(), 2048 * 512);
    EXPECT_FALSE(sdb.lockVolume().ok);
    linuxblk::QueryOnlyHandle nvme("nvme0n1");
    EXPECT_NE(nvme.queryBusType(), linuxblk::kBusUsb);
    // Constructing a handle for a name the bed does not have is allowed; the query is what comes
    // back empty.
    EXPECT_FALSE(linuxblk::QueryOnlyHandle("sdz").queryDeviceNumber());
}

TEST_F(Testbed, HelperServesOnlyTheConfiguredDrivesUnits) {
    // The ids are given in upper case while the bed holds them in lower case. The closed unit sdc
    // still has to be served, although its size is 0.
    helper::UdevUnitSource source("3F1A", "51C7");
    std::vector<std::string> names;
    for (const auto& unit : source.supportedUnits()) names.push_back(unit.kernelName);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"sdb", "sdc"}));
}

// Writes both kinds of callback into one log, so a comparison checks their order as well as their
// number.
class Recorder final : public HotplugListener {
public:
    std::vector<std::string> log;
    void volumeArrived(const std::string& name) override { log.push_back("+" + name); }
    void volumeRemoved(const std::string& name) override { log.push_back("-" + name); }
};

TEST_F(Testbed, MonitorReportsArrivalsAndRemovalsOfVolumes) {
    HotplugMonitor monitor;  // listening before anything changes
    ASSERT_TRUE(monitor.listening());
    Recorder recorder;
    // Events are read when the loop gets to them; the medium's state is read then too.
    auto pump = [&](std::size_t until) {
        // The target is the total length of the log, not the number of new entries. Twenty waits
        // of 500 ms bound the loop at about ten seconds when an event never comes.
        for (int i = 0; i < 20 && recorder.log.size() < until; ++i) {
            if (monitor.waitReadable(500)) monitor.dispatch(recorder);
        }
    };
    // Adding a device to the bed announces it ("add"); the USB device's own
    // event is not a block device's and is filtered out.
    const std::string usb = add("usb", "1-4", "", {"idVendor", "3f1a", "idProduct", "51c7"}, "usb_device");
    const std::string sde = add("block", "sde", usb, {"size", "64", "dev", "8:64"}, "disk");
    umockdev_testbed_uevent(tb_, sde.c_str(), "change");  // no media change: nothing to rebuild
    // Waiting for the entry before the bed changes again matters: an arrival still in the queue
    // would be judged by the size set later.
    pump(1);
    // The area closes (its medium goes away), opens again, and the drive is pulled.
    umockdev_testbed_set_property(tb_, sde.c_str(), "DISK_MEDIA_CHANGE", "1");
    umockdev_testbed_set_attribute(tb_, sde.c_str(), "size", "0");
    umockdev_testbed_uevent(tb_, sde.c_str(), "change");
    pump(2);
    // DISK_MEDIA_CHANGE is still set from the closing, so this change event counts too, and the
    // size of 64 makes it an arrival.
    umockdev_testbed_set_attribute(tb_, sde.c_str(), "size", "64");
    umockdev_testbed_uevent(tb_, sde.c_str(), "change");
    pump(3);
    umockdev_testbed_uevent(tb_, sde.c_str(), "remove");
    // The first change event leaves no entry; had it counted, a second +sde would stand before the
    // first removal.
    const std::vector<std::string> expected = {"+sde", "-sde", "+sde", "-sde"};
    pump(expected.size());
    EXPECT_EQ(recorder.log, expected);
}

}  // namespace
}  // namespace qv::linuxudev
