// The device list: rebuilds, hot-plug timing and the tray icon.
#include "tests/app/AppFixture.h"

namespace qv::testing {
namespace {

using DeviceListTest = MainWindowTest;

TEST_F(DeviceListTest, ArrivalsRebuildOnceTwoSecondsAfterTheFirst) {
    window.USBDeviceChange();
    drives.plug("sdb");
    window.OnDeviceChange(kDeviceArrival, kDeviceTypeVolume);
    clock.advance(1500);
    window.OnDeviceChange(kDeviceArrival, kDeviceTypeVolume);  // a burst: no restart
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
    window.OnDeviceChange(kDeviceRemoveComplete, kDeviceTypeVolume);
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
    window.OnDeviceChange(kDeviceRemoveComplete, kDeviceTypeVolume);
    drives.plug("sdc");
    window.OnDeviceChange(kDeviceArrival, kDeviceTypeVolume);
    clock.advance(kDeviceChangeDelayMs);
    window.pollTimers();
    EXPECT_EQ(view.selected, 0) << "sdc was not selected when it left";

    select(1);
    window.USBDeviceChange();
    EXPECT_EQ(view.selected, 1);
    EXPECT_EQ(window.currentShowName(), "Disk (sdc) ");
}

TEST_F(DeviceListTest, RemovingTheLastDriveEmptiesEverything) {
    drives.plug("sdb");
    window.USBDeviceChange();
    ASSERT_TRUE(view.get(Control::LabelMenu2).enabled);
    drives.unplug("sdb");
    window.OnDeviceChange(kDeviceRemoveComplete, kDeviceTypeVolume);
    EXPECT_TRUE(view.devices.empty());
    EXPECT_EQ(passwordStatus(), "N/A");
    EXPECT_EQ(areaStatus(), "N/A");
    EXPECT_FALSE(view.get(Control::LabelMenu2).enabled);
    EXPECT_FALSE(view.get(Control::LabelMenu3).enabled);
    EXPECT_EQ(window.currentShowName(), "");
}

TEST_F(DeviceListTest, OtherEventsAndDeviceTypesChangeNothing) {
    drives.plug("sdb");
    const struct {
        std::uint32_t event;
        std::uint32_t type;
    } ignored[] = {{kDeviceArrival, 3}, {kDeviceRemoveComplete, 5}, {0x8001, kDeviceTypeVolume}, {0x0007, 0}};
    for (const auto& e : ignored) {
        SCOPED_TRACE(e.event);
        window.OnDeviceChange(e.event, e.type);
        EXPECT_FALSE(window.TimerDeviceChange().enabled());
        EXPECT_TRUE(view.devices.empty());
    }
}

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
    window.OnTrayIcon(kTrayLeftDoubleClick);
    window.OnTrayIcon(0x0201);  // a single click does nothing
    window.removeTrayIcon();
    EXPECT_EQ(shell.events,
              (std::vector<std::string>{"add-icon:Dravik Quenvault", "show", "front", "remove-icon", "show"}));
}

}  // namespace
}  // namespace qv::testing
