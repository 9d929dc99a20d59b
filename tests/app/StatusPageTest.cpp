// Device selection, the Status page's states, the About page, tabs and hover pictures.
#include <functional>

#include "device/VendorCommands.h"
#include "tests/app/AppFixture.h"

namespace qv::testing {
namespace {

// Stands for the one of three status pictures that must be visible. The test compares every
// picture with it, so a page showing two at once, or none, fails.
enum class Shown { None, Unlocked, Locked };

// One condition of the emulated drive and all the Status page must show for it. A new row needs
// every field filled in, because the test derives none of them from the others except the state of
// the two menu labels.
struct StateCase {
    const char* name;
    // Runs before the window hears of the device change, so the first read-out already meets the
    // drive in this condition.
    std::function<void(EmulatedDriveFolder&)> prepare;
    const char* password;
    const char* area;
    Shown picture;
    bool setupEnabled;
    bool changeEnabled;
    bool lockEnabled;
    const char* lockCaption;
    // Kept apart from the caption because neither gives the other: the rows without a protected
    // area pair "Lock" with tag 1, the open area with a password pairs "Lock" with 2, and "Unlock"
    // goes with 1.
    int lockTag;
    // True expects exactly one message box with an OK button; false expects that nothing was
    // asked.
    bool reconnectMessage;
    StatusState state;
};

const StateCase kStates[] = {
    {"A_no_drive", [](EmulatedDriveFolder&) {}, "N/A", "N/A", Shown::None, false, false, false, "Lock", 1, false,
     StatusState::NoDrive},
    {"B_volume_does_not_open",
     [](EmulatedDriveFolder& d) {
         d.plug("sdb");
         // Unlike the row without a drive, the drive is present here, so the user gets the message
         // although the captions are the same.
         d.blockOpen("sdb");
     },
     "N/A", "N/A", Shown::None, false, false, false, "Lock", 1, true, StatusState::NotAnswering},
    {"B_allocation_unit_zero",
     [](EmulatedDriveFolder& d) {
         d.plug("sdb");
         // An allocation unit of zero must end in the same state, captions and message as a volume
         // that does not open.
         d.inject("sdb", [](emu::DriveState& s) { s.allocationUnit = 0; });
     },
     "N/A", "N/A", Shown::None, false, false, false, "Lock", 1, true, StatusState::NotAnswering},
    {"C_no_secured_unit", [](EmulatedDriveFolder& d) { d.plug("sdb"); }, "Not Set", "N/A", Shown::None, true, false,
     false, "Lock", 1, false, StatusState::NoProtectedUnit},
    {"D_password_set_and_open",
     [](EmulatedDriveFolder& d) {
         d.plug("sdb");
         // kHalf is the size of the protected area in sectors, as the size test below confirms
         // through protectedSectors.
         d.setUp("sdb", kHalf, "Secret1", true);
     },
     "Set", "Unlocked", Shown::Unlocked, true, true, true, "Lock", 2, false, StatusState::LockOffered},
    {"E_password_set_and_locked",
     [](EmulatedDriveFolder& d) {
         d.plug("sdb");
         d.setUp("sdb", kHalf, "Secret1", false);
         // Sets the lock state in the emulated drive itself, so the window has to learn it from
         // the read-out.
         d.inject("sdb", [](emu::DriveState& s) { s.lockState = 0; });
     },
     "Set", "Locked", Shown::Locked, true, true, true, "Unlock", 1, false, StatusState::UnlockOffered},
    {"E_no_password_and_open",
     [](EmulatedDriveFolder& d) {
         d.plug("sdb");
         // With no password the text says "Unlocked", yet the picture is the locked one and the
         // label offers "Unlock" with tag 1. Picture and label therefore cannot be worked out from
         // the area's text alone.
         d.setUp("sdb", kHalf, "", true);
     },
     "Not Set", "Unlocked", Shown::Locked, true, true, true, "Unlock", 1, false, StatusState::UnlockOffered},
};

class StatusStateTest : public MainWindowTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(StatusStateTest, ShowsCaptionsTagsAndPicture) {
    const StateCase& c = GetParam();
    c.prepare(drives);
    // The device change alone selects the first drive and fills the page; no separate selection is
    // needed.
    window.USBDeviceChange();

    EXPECT_EQ(view.page, Page::Status);
    EXPECT_EQ(window.shownStatus().state, c.state);
    EXPECT_EQ(passwordStatus(), c.password);
    EXPECT_EQ(areaStatus(), c.area);
    EXPECT_EQ(view.get(Control::ImageStatusNon).visible, c.picture == Shown::None);
    EXPECT_EQ(view.get(Control::ImageStatusUnlock).visible, c.picture == Shown::Unlocked);
    EXPECT_EQ(view.get(Control::ImageStatusLock).visible, c.picture == Shown::Locked);
    EXPECT_EQ(view.get(Control::LabelStatusSetup).enabled, c.setupEnabled);
    EXPECT_EQ(view.get(Control::LabelChangePassword).enabled, c.changeEnabled);
    EXPECT_EQ(view.get(Control::LabelStatusLockUnlock).enabled, c.lockEnabled);
    EXPECT_EQ(view.get(Control::LabelStatusLockUnlock).caption, c.lockCaption);
    EXPECT_EQ(view.get(Control::LabelStatusLockUnlock).tag, c.lockTag);
    // The setup label is enabled just when the drive gave usable data, so it also decides the two
    // menu labels and whether sizes are known. A drive without a protected unit still counts as
    // usable.
    const bool usable = c.setupEnabled;
    EXPECT_EQ(view.get(Control::LabelMenu2).enabled, usable);
    EXPECT_EQ(view.get(Control::LabelMenu3).enabled, usable);
    if (!usable) {
        EXPECT_FALSE(window.shownStatus().capacitySectors);
        EXPECT_FALSE(window.shownStatus().passwordSet) << "unknown";
        EXPECT_EQ(window.shownStatus().protectedArea, AreaAccess::Unknown);
        EXPECT_EQ(view.get(Control::Label0TotalSize).caption, "Device Capacity in total: N/A");
        EXPECT_EQ(view.get(Control::Label0PrivateSize).caption, "N/A");
        EXPECT_EQ(view.get(Control::Label0PublicSize).caption, "N/A");
        EXPECT_EQ(view.get(Control::IMGS0USB1).width, 0);
    }
    if (c.reconnectMessage) {
        // Must be an ASSERT: with nothing asked, the lines below would index an empty vector.
        ASSERT_EQ(prompter.asked.size(), 1u);
        EXPECT_EQ(prompter.asked[0].text, texts.text(msg::KLVUI0R));
        EXPECT_EQ(prompter.asked[0].caption, "Dravik Quenvault");
        EXPECT_EQ(prompter.asked[0].buttons, Buttons::Ok);
    } else {
        EXPECT_TRUE(prompter.asked.empty());
    }
}

// The row's name becomes the end of the test's name, so it must be unique and made of letters,
// digits and underscores, or GoogleTest rejects it.
INSTANTIATE_TEST_SUITE_P(States, StatusStateTest, ::testing::ValuesIn(kStates),
                         [](const auto& info) { return std::string(info.param.name); });

using StatusPageTest = MainWindowTest;

TEST_F(StatusPageTest, ShowsTheDrivesSizes) {
    drives.plug("sdb");
    drives.setUp("sdb", kHalf, "Secret1", true);
    window.USBDeviceChange();

    // The security area begins where the user's space ends, so its start is the user's size in
    // sectors. The total on the page leaves the security area out. At 512 bytes a sector, 2048
    // sectors make one MB.
    const std::uint32_t user = drives.state("sdb").securityArea.start;
    EXPECT_EQ(view.get(Control::Label0TotalSize).caption,
              "Device Capacity in total: " + std::to_string(user / 2048) + " MB");
    EXPECT_EQ(view.get(Control::Label0PrivateSize).caption, "128 MB");
    EXPECT_EQ(window.shownStatus().capacitySectors, user);
    EXPECT_EQ(window.shownStatus().protectedSectors, kHalf);
    EXPECT_EQ(window.shownStatus().freeSectors, user - kHalf);
    EXPECT_EQ(window.shownStatus().passwordSet, true);
    EXPECT_EQ(window.shownStatus().protectedArea, AreaAccess::Unlocked);
    EXPECT_EQ(view.get(Control::Label0PublicSize).caption, std::to_string((user - kHalf) / 2048) + " MB");
    // Only a range is checked for the bar, with both limits excluded, so a small change in its
    // rounding does not break the test.
    EXPECT_GT(view.get(Control::IMGS0USB1).width, 100);
    EXPECT_LT(view.get(Control::IMGS0USB1).width, 156);
}

TEST_F(StatusPageTest, ReselectingTheShownDriveSendsNoCommand) {
    drives.plug("sdb");
    drives.plug("sdc");
    window.USBDeviceChange();
    ASSERT_EQ(view.devices.size(), 2u);
    EXPECT_EQ(window.currentShowName(), "Disk (sdb) ");
    // The device change has already read this drive; without clearing, those commands would hide
    // whether the reselection sent any.
    drives.clearLog("sdb");

    select(0);
    EXPECT_TRUE(drives.commands("sdb").empty());

    select(1);
    EXPECT_EQ(window.currentShowName(), "Disk (sdc) ");
    EXPECT_FALSE(drives.commands("sdc").empty());
}

// Pins the exact order and number of commands for both handshake levels. At level 2 challenge and
// handshake pairs recur through the read-out, while level 1 sends a single authenticate. An
// additional read anywhere in the selection path makes this fail.
TEST_F(StatusPageTest, SelectionReadOutCommands) {
    const struct {
        std::uint8_t level;
        std::vector<std::string> commands;
    } cases[] = {
        {2,
         {"read-challenge", "session-handshake", "read-capacity", "read-sectors:0", "read-sectors:5", "read-sectors:5",
          "query-area-state", "read-challenge", "session-handshake",
          // the Status page's own area-map refresh
          "read-challenge", "session-handshake", "read-capacity", "read-sectors:0", "read-challenge",
          "session-handshake",
          // and the Free Area unit's size against the table
          "read-capacity10"}},
        {1,
         {"read-capacity", "read-sectors:0", "read-sectors:5", "read-sectors:5", "authenticate", "query-area-state",
          "read-capacity", "read-sectors:0", "read-capacity10"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        const std::string name = "sd" + std::to_string(c.level);
        emu::CreateOptions options;
        options.handshakeLevel = c.level;
        drives.plug(name, options);
        window.USBDeviceChange();
        // On the first pass this is index 0, which the device change has already shown, so the
        // call adds nothing to the log. The first drive stays plugged in for the second pass.
        select(static_cast<int>(view.devices.size()) - 1);
        EXPECT_EQ(drives.commands(name), c.commands);
    }
}

TEST_F(StatusPageTest, SelectionReadsTheDrivesStateAndKeepsTheAttemptCount) {
    drives.plug("sdb");
    drives.setUp("sdb", kHalf, "Secret1", true);
    drives.plug("sdc");
    window.USBDeviceChange();
    // Changes the window's record in memory, not the drive, so the value can survive only if the
    // new read-out leaves it alone.
    recordOf(0).attemptCount = 2;

    select(1);
    select(0);  // a new label: read again from the drive
    EXPECT_EQ(recordOf(0).areaState, kAreaUnlocked);
    // Seven is the length of "Secret1", filled in again by the read-out.
    EXPECT_EQ(recordOf(0).passwordLength, 7);
    EXPECT_EQ(recordOf(0).attemptCount, 2);
}

TEST_F(StatusPageTest, AboutTabNeedsAnOpenAreaWhileTheMenuLabelDoesNot) {
    drives.plug("sdb");
    drives.setUp("sdb", kHalf, "Secret1", false);
    drives.inject("sdb", [](emu::DriveState& s) { s.lockState = 0; });
    window.USBDeviceChange();

    // The area is locked, so the tab is refused and the page stays; the menu label below leads to
    // the same page without that check.
    window.controlClicked(Control::TS40);
    EXPECT_EQ(view.page, Page::Status);
    window.controlClicked(Control::LabelMenu4);
    EXPECT_EQ(view.page, Page::About);
    EXPECT_TRUE(view.get(Control::TS41).visible);
    EXPECT_FALSE(view.get(Control::TS40).visible);
    EXPECT_FALSE(view.get(Control::TS11).visible);

    // Only the record changes here; the drive's lock state is still 0. The tab therefore goes by
    // the record and does not ask the drive.
    recordOf(0).areaState = kAreaUnlocked;
    window.controlClicked(Control::TS10);
    EXPECT_EQ(view.page, Page::Status);
    window.controlClicked(Control::TS40);
    EXPECT_EQ(view.page, Page::About);
}

TEST_F(StatusPageTest, DisabledMenuLabelsDoNotReact) {
    window.USBDeviceChange();  // no drive: Setup Area and Format Disk are disabled
    window.controlClicked(Control::LabelMenu2);
    window.controlClicked(Control::LabelMenu3);
    EXPECT_EQ(view.page, Page::Status);
}

TEST_F(StatusPageTest, ThePictureUnderADisabledLabelStillReacts) {
    drives.plug("sdb");
    window.USBDeviceChange();
    // Has to come after the device change, which enables this label for a plugged drive even
    // without a protected unit.
    view.setEnabled(Control::LabelStatusSetup, false);
    window.controlClicked(Control::LabelStatusSetup);
    EXPECT_EQ(view.page, Page::Status);
    window.controlClicked(Control::ImageStatusSetup);
    EXPECT_EQ(view.page, Page::Setup);
}

// The control the mouse enters and the image whose picture is watched can differ, since a label
// changes the picture beneath it.
struct HoverCase {
    Control control;
    Control image;
    std::function<void(RecordingView&)> prepare;
    const char* onEnter;  // nullptr: the picture does not change
};

// What blocks the hover differs by button: the setup and lock buttons go by their label's enabled
// flag, even when the mouse is over the picture; login goes by its tag; format reacts although its
// label is disabled.
const HoverCase kHovers[] = {
    {Control::ImageStatusSetup, Control::ImageStatusSetup,
     [](RecordingView& v) { v.setEnabled(Control::LabelStatusSetup, true); }, "button_hover"},
    {Control::LabelStatusSetup, Control::ImageStatusSetup,
     [](RecordingView& v) { v.setEnabled(Control::LabelStatusSetup, false); }, nullptr},
    {Control::LabelChangePassword, Control::ImageChangePassword, [](RecordingView&) {}, "button_hover"},
    {Control::ImageStatusLockUnlock, Control::ImageStatusLockUnlock,
     [](RecordingView& v) { v.setEnabled(Control::LabelStatusLockUnlock, false); }, nullptr},
    {Control::ImageSetPassword, Control::ImageSetPassword, [](RecordingView&) {}, "button_hover"},
    {Control::ImageLogin, Control::ImageLogin, [](RecordingView& v) { v.setTag(Control::ImageLogin, 0); },
     "button_hover"},
    {Control::LabelLogin, Control::ImageLogin, [](RecordingView& v) { v.setTag(Control::ImageLogin, kLoginFrozenTag); },
     nullptr},
    {Control::LabelFormat, Control::ImageFormat, [](RecordingView& v) { v.setEnabled(Control::LabelFormat, false); },
     "button_wide_hover"},
    {Control::ImageSetup, Control::ImageSetup, [](RecordingView&) {}, nullptr},
};

TEST_F(StatusPageTest, HoverPictures) {
    for (const HoverCase& c : kHovers) {
        SCOPED_TRACE(controlName(c.control));
        // The rows share one view, so what a row sets is still there for the later ones. A row
        // that depends on a flag or tag must set it itself.
        c.prepare(view);
        // A marker no handler sets, so "left alone" can be told from "set to the normal picture".
        view.controls[c.image].picture = "untouched";
        window.mouseEnter(c.control);
        EXPECT_EQ(view.get(c.image).picture, c.onEnter ? c.onEnter : "untouched");
        window.mouseLeave(c.control);
        const std::string normal = c.image == Control::ImageFormat ? "button_wide_normal" : "button_normal";
        // A control that ignored the mouse on entering must ignore it on leaving too, or a blocked
        // button would change its picture.
        EXPECT_EQ(view.get(c.image).picture, c.onEnter ? normal : "untouched");
    }
}

}  // namespace
}  // namespace qv::testing
