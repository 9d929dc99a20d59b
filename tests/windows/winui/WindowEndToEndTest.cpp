// The Windows desktop program end to end under wine: the real window on
// emulated drives, driven through its own messages. Each test checks what the
// window shows and the drive's own state.
#include <cstring>

#include <gtest/gtest.h>

#include "platform/emulator/EmulatorPlatform.h"
#include "tests/windows/winui/WinUiHarness.h"
#include "tests/windows/winui/WindowHarness.h"
#include "winui/ProgressDialogs.h"
#include "winui/TrayIcon.h"
#include "winui/WinShell.h"

namespace qv::win::test {
namespace {

const std::string kPassword = "Quenvault21";
const std::wstring kPasswordWide = L"Quenvault21";

class WindowEndToEnd : public ::testing::Test {
protected:
    void plug(const std::string& name) {
        emu::CreateOptions drive;
        drive.sizeBytes = 4ull << 30;
        ui.drives.plug(name, drive);
    }
    void plugWithPassword(const std::string& name, bool unlocked) {
        plug(name);
        ui.drives.setUp(name, kHalf, kPassword, unlocked);
    }
    std::uint8_t lockState(const std::string& name) { return ui.drives.state(name).lockState; }
    bool hasBox(const std::string& text) const {
        for (const Box& box : ui.boxes) {
            if (box.text == text) return true;
        }
        return false;
    }
    // The knob's centre on the track, in logical pixels of the page.
    int knobPosition() {
        const RECT knob = ui.window().bounds(Control::IMG2ResizeS2);
        const RECT track = ui.window().bounds(Control::IMG2ResizeS1);
        return knob.left + 15 - track.left;
    }
    void dragKnobTo(int position) {
        const RECT knob = ui.window().bounds(Control::IMG2ResizeS2);
        const RECT track = ui.window().bounds(Control::IMG2ResizeS1);
        const int middle = (knob.top + knob.bottom) / 2;
        ui.drag({knob.left + 15, middle}, {track.left + position, middle});
    }

    OleScope ole;
    WindowHarness ui;
};

TEST_F(WindowEndToEnd, PagesSwitchAndCaptionsAndPicturesFollowTheLogic) {
    plugWithPassword("drive1", false);
    ui.start();
    EXPECT_EQ(ui.window().deviceCount(), 1);
    EXPECT_EQ(ui.window().currentPage(), Page::Status);
    EXPECT_EQ(ui.caption(Control::LabelStatusPasswordDesc), "Password Status : Set");
    EXPECT_EQ(ui.caption(Control::LabelStatusPrivateZoneDesc), "Protected Area Status : Locked");
    EXPECT_TRUE(ui.window().shown(Control::ImageStatusLock));
    EXPECT_FALSE(ui.window().shown(Control::ImageStatusNon));
    EXPECT_EQ(ui.caption(Control::LabelStatusLockUnlock), "Unlock");

    // Hovering an enabled button swaps its picture; leaving it puts the normal one back.
    ASSERT_EQ(ui.window().pictureName(Control::ImageStatusSetup), "button_normal");
    ui.hover(Control::LabelStatusSetup);
    EXPECT_EQ(ui.window().pictureName(Control::ImageStatusSetup), "button_hover");
    ui.hover(Control::Label0TotalSize);
    EXPECT_EQ(ui.window().pictureName(Control::ImageStatusSetup), "button_normal");

    // The tab strip: each page shows its own controls only, the native ones included.
    ui.click(Control::LabelMenu2);
    EXPECT_EQ(ui.window().currentPage(), Page::Setup);
    EXPECT_TRUE(ui.window().shown(Control::TS21));
    EXPECT_FALSE(ui.window().shown(Control::TS20));
    EXPECT_TRUE(ui.window().shown(Control::IMG2ResizeS2));
    EXPECT_FALSE(ui.window().shown(Control::LabelStatusLockUnlock));
    EXPECT_FALSE(IsWindowVisible(ui.window().nativeControl(Control::CBLanguage)));
    ui.click(Control::LabelMenu1);
    EXPECT_EQ(ui.window().currentPage(), Page::Status);
    EXPECT_TRUE(IsWindowVisible(ui.window().nativeControl(Control::CBLanguage)));

    ui.click(Control::LabelStatusLockUnlock);
    EXPECT_EQ(ui.window().currentPage(), Page::Login);
    EXPECT_TRUE(IsWindowVisible(ui.window().nativeControl(Control::Edit5Password)));
    EXPECT_EQ(lockState("drive1"), 0);
}

// Whether the font a native control of the window uses draws the character.
bool fontDraws(HWND control, wchar_t character) {
    HDC dc = GetDC(control);
    HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    WORD glyph = 0xFFFF;
    GetGlyphIndicesW(dc, &character, 1, &glyph, GGI_MARK_NONEXISTING_GLYPHS);
    SelectObject(dc, previous);
    ReleaseDC(control, dc);
    return glyph != 0xFFFF;
}

TEST_F(WindowEndToEnd, ChoosingALanguageRewritesTheWindowInItsFonts) {
    plugWithPassword("drive1", false);
    ui.start();
    HWND box = ui.window().nativeControl(Control::CBLanguage);
    // Traditional Chinese, then English again (the choice is kept for the next start).
    for (int item : {1, 0}) {
        SCOPED_TRACE(item);
        ui.chooseLanguage(item);
        EXPECT_EQ(ui.caption(Control::LabelMenu1) == "Status", item == 0);
        EXPECT_EQ(ui.caption(Control::LabelStatusPasswordDesc) == "Password Status : Set", item == 0);
        // The boxes' font draws the language's script (a font of another script shows boxes).
        if (item == 1) {
            EXPECT_TRUE(fontDraws(box, L'\x9AD4'));  // 體
        }
    }
    EXPECT_EQ(lockState("drive1"), 0);
}

TEST_F(WindowEndToEnd, AtTwiceTheDpiTheControlsAndFontsAreTwiceAsLarge) {
    plug("drive1");
    ui.start();
    RECT suggested{0, 0, 10, 10};
    SendMessageW(ui.window().handle(), 0x02E0 /* WM_DPICHANGED */, MAKEWPARAM(192, 192),
                 reinterpret_cast<LPARAM>(&suggested));
    ui.settle();
    ASSERT_EQ(ui.window().dpi(), 192u);
    HWND box = ui.window().nativeControl(Control::CBDevice);
    RECT placed{};
    GetWindowRect(box, &placed);
    MapWindowPoints(nullptr, ui.window().handle(), reinterpret_cast<POINT*>(&placed), 2);
    const RECT design = ui.window().bounds(Control::CBDevice);
    EXPECT_EQ(placed.left, 2 * design.left);
    EXPECT_EQ(placed.right - placed.left, 2 * (design.right - design.left));
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(box, WM_GETFONT, 0, 0)), sizeof font, &font);
    EXPECT_EQ(font.lfHeight, -26);  // 13 pixels at 96 DPI
}

TEST_F(WindowEndToEnd, APasswordFieldTakesTypingThroughTheFilterAndRefusesPaste) {
    plugWithPassword("drive1", false);
    ui.start();
    ui.click(Control::LabelStatusLockUnlock);
    ASSERT_EQ(ui.window().currentPage(), Page::Login);
    HWND field = ui.window().nativeControl(Control::Edit5Password);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(SendMessageW(field, EM_GETPASSWORDCHAR, 0, 0), L'*');

    // Text on the clipboard does not reach the field, by the menu's route or the keyboard's.
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    const wchar_t pasted[] = L"Quenvault21";
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, sizeof pasted);
    std::memcpy(GlobalLock(memory), pasted, sizeof pasted);
    GlobalUnlock(memory);
    SetClipboardData(CF_UNICODETEXT, memory);
    CloseClipboard();
    SendMessageW(field, WM_PASTE, 0, 0);
    SendMessageW(field, WM_CHAR, 0x16, 1);  // Ctrl+V
    EXPECT_EQ(ui.window().caption(Control::Edit5Password), L"");

    // Typed characters land and the logic sees them: the login button stays highlighted.
    ui.type(Control::Edit5Password, L"x");
    EXPECT_EQ(ui.window().caption(Control::Edit5Password), L"x");
    EXPECT_EQ(ui.window().tag(Control::ImageLogin), 99);
}

TEST_F(WindowEndToEnd, LoginOpensTheAreaAndTheTraysLockAndExitLocksEveryDrive) {
    plugWithPassword("drive1", false);
    plugWithPassword("drive2", true);
    ui.start();
    ui.click(Control::LabelStatusLockUnlock);
    ASSERT_EQ(ui.window().currentPage(), Page::Login);
    ui.type(Control::Edit5Password, kPasswordWide, true);
    EXPECT_EQ(lockState("drive1"), 3);
    EXPECT_EQ(ui.window().currentPage(), Page::Status);
    EXPECT_EQ(ui.caption(Control::LabelStatusPrivateZoneDesc), "Protected Area Status : Unlocked");
    EXPECT_EQ(ui.window().caption(Control::Edit5Password), L"");  // the typed password does not stay behind

    // The close box hides the window to the notification area; where there is
    // none (wine without a desktop) it leaves through "Lock && Exit", here cancelled.
    // Either way the program and its drives stay.
    ui.answers = {Answer::Cancel};
    SendMessageW(ui.window().handle(), WM_CLOSE, 0, 0);
    ui.settle();
    EXPECT_FALSE(ui.program().ended());
    EXPECT_EQ(IsWindowVisible(ui.window().handle()) != FALSE, !ui.program().shell().trayAvailable());
    EXPECT_EQ(lockState("drive1"), 3);

    // A right click on the icon opens its menu, whose only item is "Lock && Exit".
    ui.answers = {Answer::Ok};  // "Unlocked protected area will all be closed. Continue?"
    SendMessageW(ui.window().handle(), kTrayCallbackMessage, kTrayIconId, WM_RBUTTONUP);
    ui.settle();
    EXPECT_TRUE(ui.program().ended());
    EXPECT_EQ(lockState("drive1"), 0);
    EXPECT_EQ(lockState("drive2"), 0);
}

// The window waits (for real: ten seconds) for a drive another program holds,
// showing its notice meanwhile, then tells the drive is in use.
TEST_F(WindowEndToEnd, AClickWhileAnotherProgramHoldsTheDriveShowsTheWaitThenTellsItIsInUse) {
    plugWithPassword("drive1", true);
    ui.start();
    EmulatorPlatform other(ui.drives.folder(), ui.config);
    const DriveLockAttempt held = other.locker().tryLock(LockTarget::Volume, "drive1");
    ASSERT_TRUE(held.taken());
    ui.answers = {Answer::Ok};  // "Protect area will be closed and locked, Continue?"
    ui.click(Control::LabelStatusLockUnlock);
    ui.settle();
    const DriveWaitBox* wait = ui.program().driveWaitBox();
    ASSERT_NE(wait, nullptr);
    EXPECT_EQ(wait->timesShown(), 1);  // a second into the wait
    EXPECT_EQ(wait->box(), nullptr);   // and gone once it ended
    EXPECT_TRUE(IsWindowEnabled(ui.window().handle()));
    ASSERT_EQ(ui.boxes.size(), 2u);
    EXPECT_EQ(ui.boxes[1].text, "Another program is using this drive. Please try again when it has finished.");
    EXPECT_EQ(lockState("drive1"), 3);
}

TEST_F(WindowEndToEnd, SetupPasswordLockUnlockFormatAndExit) {
    plug("drive1");
    ui.start();
    EXPECT_EQ(ui.caption(Control::LabelStatusPasswordDesc), "Password Status : Not Set");

    // Setup: the knob divides the drive, the dialog runs to its end.
    ui.click(Control::LabelMenu2);
    ASSERT_EQ(ui.window().currentPage(), Page::Setup);
    dragKnobTo(128);
    EXPECT_EQ(knobPosition(), 128);
    // The red part covers the same share of the drive's body as the knob of its track.
    EXPECT_EQ(ui.window().bounds(Control::IMGT2USB1).right - ui.window().bounds(Control::IMGT2USB1).left,
              driveShareWidth(128));
    ASSERT_TRUE(ui.window().isEnabled(Control::LabelSetup));
    const std::string shownProtected = ui.caption(Control::Label2PrivateSize);
    std::wstring title;
    std::wstring heading;
    int bar = -1;
    ui.program().dialogs().onJobDone([&](WinDialogView& dialog) {
        bar = dialog.barPixels();
        heading = dialog.heading();
        if (dialog.window() != nullptr) {
            wchar_t text[64]{};
            GetWindowTextW(dialog.window()->handle(), text, 64);
            title = text;
        }
    });
    ui.click(Control::LabelSetup);
    EXPECT_EQ(title, L"Setup Partition");
    EXPECT_FALSE(heading.empty());
    EXPECT_EQ(bar, 282);
    EXPECT_EQ(std::to_string(ui.drives.state("drive1").protectedArea.size / 2048) + " MB", shownProtected);
    // The Free Area received the program file: the closing words send the user to it.
    EXPECT_TRUE(
        hasBox("Setup complete. Please unplug the Device from your computer. If you want to use Protected "
               "Area, please double-click the \"Dravik Quenvault.exe\" file and enter your password."));
    for (const Box& box : ui.boxes) EXPECT_EQ(box.text.find("not placed"), std::string::npos) << box.text;

    // Plugged in again: the system's notice, and two seconds later the list is read anew.
    ui.volumeArrived();
    ui.wait(2300);
    EXPECT_EQ(ui.caption(Control::LabelStatusPasswordDesc), "Password Status : Not Set");

    // A password, set on its page.
    ui.click(Control::LabelMenu1);
    ui.click(Control::LabelStatusLockUnlock);
    ASSERT_EQ(ui.window().currentPage(), Page::ChangePassword);
    ui.type(Control::Edit3NewPassword, L"Fresh2026");
    ui.type(Control::Edit3ConfirmPassword, L"Fresh2026");
    ui.type(Control::Edit3Hint, L"the year");
    ui.click(Control::LabelSetPassword);
    EXPECT_TRUE(hasBox("Password changed."));
    EXPECT_EQ(ui.caption(Control::LabelStatusPasswordDesc), "Password Status : Set");

    // Locked, then opened again with it.
    if (lockState("drive1") == 3) ui.click(Control::LabelStatusLockUnlock);
    ASSERT_EQ(lockState("drive1"), 0);
    // The device list read anew after the volume went does not empty the Login page's field mid-way.
    ui.waitForDeviceList();
    ui.click(Control::LabelStatusLockUnlock);
    ASSERT_EQ(ui.window().currentPage(), Page::Login);
    ui.type(Control::Edit5Password, L"Fresh2026", true);
    ASSERT_EQ(lockState("drive1"), 3);

    // Format keeps the split and the password.
    const std::uint32_t split = ui.drives.state("drive1").protectedArea.size;
    bar = -1;
    title.clear();
    ui.click(Control::LabelMenu3);
    ASSERT_EQ(ui.window().currentPage(), Page::Format);
    ui.click(Control::LabelFormat);
    EXPECT_EQ(title, L"Format");
    EXPECT_EQ(bar, 282);
    EXPECT_EQ(ui.drives.state("drive1").protectedArea.size, split);

    // "Lock && Exit" from the icon's menu ends the program with the drive locked.
    ui.answers = {Answer::Ok};
    SendMessageW(ui.window().handle(), kTrayCallbackMessage, kTrayIconId, WM_RBUTTONUP);
    ui.settle();
    EXPECT_TRUE(ui.program().ended());
    EXPECT_EQ(lockState("drive1"), 0);
}

}  // namespace
}  // namespace qv::win::test
