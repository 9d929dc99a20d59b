// The device list: rebuilds, hot-plug timing and the tray icon.
#include "tests/app/AppFixture.h"

namespace qv::testing {
namespace {

using DeviceListTest = MainWindowTest;

// The first arrival starts the two seconds and the second, at 1500 ms, must not restart them:
// nothing is listed at 1999 ms, and the drive appears at 2000 ms. A restarted timer would be due
// only at 3500 ms.
TEST_F(DeviceListTest, ArrivalsRebuildOnceTwoSecondsAfterTheFirst) {
    window.USBDeviceChange();
    drives.plug("sdb");
    window.OnDeviceChange(DeviceChange::VolumeArrived);
    clock.advance(1500);
    window.OnDeviceChange(DeviceChange::VolumeArrived);  // a burst: no restart
    window.pollTimers();
    EXPECT_TRUE(view.devices.empty());

    clock.advance(499);
    window.pollTimers();
    EXPECT_TRUE(view.devices.empty());
    clock.advance(1);
    window.pollTimers();
    EXPECT_EQ(view.devices, std::vector<std::string>{"Disk (sdb) "});
    EXPECT_FALSE(window.TimerDeviceChange().enabled());
    EXPECT_EQ(passwordStatus(), "Not Set");

    // The timer fired once: nothing more happens later.
    drives.plug("sdc");
    // sdc was plugged without an event, so only a timer still running could list it.
    clock.advance(10'000);
    window.pollTimers();
    EXPECT_EQ(view.devices.size(), 1u);
}

TEST_F(DeviceListTest, RemovalRebuildsAtOnceAndSelectsTheFirstRemainingDrive) {
    drives.plug("sdb");
    drives.plug("sdc");
    window.USBDeviceChange();
    select(1);
    drives.unplug("sdc");
    // No clock advance or poll follows: the rebuild has to happen inside this call.
    window.OnDeviceChange(DeviceChange::VolumeRemoved);
    EXPECT_EQ(view.devices, std::vector<std::string>{"Disk (sdb) "});
    EXPECT_EQ(view.selected, 0);
    EXPECT_EQ(window.currentShowName(), "Disk (sdb) ");
}

TEST_F(DeviceListTest, ReinsertedDriveIsSelectedAgain) {
    drives.plug("sdb");
    drives.plug("sdc");
    window.USBDeviceChange();
    select(1);
    drives.unplug("sdc");
    window.OnDeviceChange(DeviceChange::VolumeRemoved);
    drives.plug("sdc");
    window.OnDeviceChange(DeviceChange::VolumeArrived);
    clock.advance(kDeviceChangeDelayMs);
    window.pollTimers();
    // Removing sdc moved the selection to sdb, and that is the drive the later rebuild keeps.
    EXPECT_EQ(view.selected, 0) << "sdc was not selected when it left";

    // Here sdc is selected when the rebuild starts and is still present, so the selection stays on
    // it instead of falling back to item 0.
    select(1);
    window.USBDeviceChange();
    EXPECT_EQ(view.selected, 1);
    EXPECT_EQ(window.currentShowName(), "Disk (sdc) ");
}

TEST_F(DeviceListTest, RemovingTheLastDriveEmptiesEverything) {
    drives.plug("sdb");
    window.USBDeviceChange();
    // Checked first, so the disabled menu below is shown to be an effect of the removal.
    ASSERT_TRUE(view.get(Control::LabelMenu2).enabled);
    drives.unplug("sdb");
    window.OnDeviceChange(DeviceChange::VolumeRemoved);
    EXPECT_TRUE(view.devices.empty());
    EXPECT_EQ(passwordStatus(), "N/A");
    EXPECT_EQ(areaStatus(), "N/A");
    EXPECT_FALSE(view.get(Control::LabelMenu2).enabled);
    EXPECT_FALSE(view.get(Control::LabelMenu3).enabled);
    EXPECT_EQ(window.currentShowName(), "");
}

TEST_F(DeviceListTest, OtherEventsAndDeviceTypesChangeNothing) {
    // The front end reports any other event, and any event about something
    // that is not a volume, as Other.
    drives.plug("sdb");
    window.OnDeviceChange(DeviceChange::Other);
    EXPECT_FALSE(window.TimerDeviceChange().enabled());
    EXPECT_TRUE(view.devices.empty());
}

// The foreign drive is plugged first, so the test also shows that a skipped drive leaves no gap:
// sdc becomes the selected drive.
TEST_F(DeviceListTest, UnsupportedDrivesAreNotListed) {
    emu::CreateOptions foreign;
    foreign.kind = emu::DriveKind::Foreign;
    drives.plug("sdb", foreign);
    drives.plug("sdc");
    window.USBDeviceChange();
    EXPECT_EQ(view.devices, std::vector<std::string>{"Disk (sdc) "});
    EXPECT_EQ(window.currentShowName(), "Disk (sdc) ");
}

TEST_F(DeviceListTest, TrayIcon) {
    window.addTrayIcon();
    window.OnTrayIcon(TrayClick::LeftDoubleClick);
    window.OnTrayIcon(TrayClick::Other);  // a single click does nothing
    window.removeTrayIcon();
    // The whole sequence is compared, so an event from the single click would fail it. The last
    // "show" follows "remove-icon": removing the icon brings the window back.
    EXPECT_EQ(shell.events,
              (std::vector<std::string>{"add-icon:Dravik Quenvault", "show", "front", "remove-icon", "show"}));
}

}  // namespace
}  // namespace qv::testing
