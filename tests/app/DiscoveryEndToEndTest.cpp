// The window over the emulator platform and real discovery, as the programs run it.
#include "device/VendorCommands.h"
#include "operations/DiscoveryScanner.h"
#include "platform/emulator/EmulatorPlatform.h"
#include "tests/app/AppFixture.h"

namespace qv::testing {
namespace {

using DiscoveryEndToEndTest = MainWindowTest;

// One unlocked drive, one new drive and one foreign drive share a folder; two must be listed, and
// locking the first must reach its controller.
TEST_F(DiscoveryEndToEndTest, ListsLoadsAndLocksEmulatedDrives) {
    drives.plug("drive1");
    drives.setUp("drive1", 256 * 1024, "Secret1", true);
    drives.plug("drive2");
    emu::CreateOptions foreign;
    foreign.kind = emu::DriveKind::Foreign;
    drives.plug("drive3", foreign);

    // Finds the images through the folder path, so the fixture's own scanner and opener take no
    // part in this window.
    EmulatorPlatform platform(drives.folder(), config);
    DiscoveryScanner scanner(platform.tree(), platform.opener(), clock, config, false);
    TestServices real{platform.opener(), scanner, clock, config, texts, encoder, shell, host};
    RecordingView realView;
    ScriptedPrompter realPrompter;
    TFm_Main main(real, realView, realPrompter);

    main.USBDeviceChange();
    ASSERT_EQ(realView.devices.size(), 2u);
    // Only the start of the label is compared; the full label is printed on failure.
    EXPECT_EQ(realView.devices[0].rfind("Disk (drive1) ", 0), 0u) << realView.devices[0];
    EXPECT_EQ(realView.devices[1].rfind("Disk (drive2) ", 0), 0u) << realView.devices[1];
    EXPECT_EQ(realView.get(Control::LabelStatusPrivateZoneDesc).caption, "Protected Area Status : Unlocked");
    EXPECT_EQ(realView.get(Control::LabelStatusLockUnlock).tag, kLockButtonLock);

    // The prompter has no scripted answers and so replies Ok, which accepts the lock question.
    main.LabelStatusLockUnlockClick();
    // Read from the image, so this proves the drive itself locked, not just the caption.
    EXPECT_EQ(drives.state("drive1").lockState, kAreaLocked);
    EXPECT_EQ(realView.get(Control::LabelStatusPrivateZoneDesc).caption, "Protected Area Status : Locked");
    EXPECT_EQ(realPrompter.asked.size(), 1u);  // the lock question
}

}  // namespace
}  // namespace qv::testing
