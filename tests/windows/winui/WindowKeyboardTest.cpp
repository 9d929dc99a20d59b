// The Windows desktop program with the keyboard alone and through the eyes
// of a screen reader: every key goes to whatever has the focus, every control
// has a name in the window's language and the role of the system control it
// is built on. Each workflow is checked on the drive itself.
#include <commctrl.h>
#include <oleacc.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/windows/WideText.h"
#include "tests/windows/winui/WinUiHarness.h"
#include "tests/windows/winui/WindowHarness.h"
#include "winui/Painting.h"
#include "winui/ProgressDialogs.h"
#include "winui/WinPrompter.h"

namespace qv::win::test {
namespace {

const std::wstring kKeyedPassword = L"Keys2026";

std::wstring classOf(HWND window) {
    wchar_t name[64]{};
    GetClassNameW(window, name, 64);
    return name;
}

std::wstring textOf(HWND window) {
    wchar_t text[256]{};
    GetWindowTextW(window, text, 256);
    return text;
}

class WindowKeyboard : public ::testing::Test {
protected:
    void plugDivided(bool withPassword) {
        emu::CreateOptions drive;
        drive.sizeBytes = 4ull << 30;
        ui.drives.plug("drive1", drive);
        ui.drives.setUp("drive1", kHalf, withPassword ? "Quenvault21" : "", false);
    }
    std::uint8_t lockState() { return ui.drives.state("drive1").lockState; }
    HWND stand(Control control) { return ui.window().accessControl(control); }
    HWND native(Control control) { return ui.window().nativeControl(control); }
    // Tab until the focus is on that window; fails after a full round.
    void tabTo(HWND target) {
        for (std::size_t i = 0; i <= ui.window().focusOrder().size() && ui.focus() != target; ++i) ui.key(VK_TAB);
        ASSERT_EQ(ui.focus(), target);
    }
    int knobPosition() {
        const RECT knob = ui.window().bounds(Control::IMG2ResizeS2);
        const RECT track = ui.window().bounds(Control::IMG2ResizeS1);
        return knob.left + 15 - track.left;
    }
    bool hasBox(const std::string& text) const {
        return std::any_of(ui.boxes.begin(), ui.boxes.end(), [&](const Box& box) { return box.text == text; });
    }

    OleScope ole;
    WindowHarness ui;
};

TEST_F(WindowKeyboard, TabVisitsThePagesControlsInReadingOrderAndSkipsDarkOnes) {
    plugDivided(true);
    ui.start();
    const std::vector<HWND> status{native(Control::CBDevice),           stand(Control::LabelMenu1),
                                   stand(Control::LabelMenu2),          stand(Control::LabelMenu3),
                                   stand(Control::LabelMenu4),          stand(Control::LabelStatusSetup),
                                   stand(Control::LabelChangePassword), stand(Control::LabelStatusLockUnlock),
                                   native(Control::CBLanguage)};
    ASSERT_EQ(ui.window().focusOrder(), status);
    SetFocus(ui.window().handle());
    for (HWND expected : status) {
        ui.key(VK_TAB);
        EXPECT_EQ(ui.focus(), expected) << narrow(textOf(expected));
    }
    ui.key(VK_TAB);  // round again
    EXPECT_EQ(ui.focus(), status.front());
    ui.key(VK_TAB, false, true);
    EXPECT_EQ(ui.focus(), status.back());

    // The Setup button is dark until the knob moves: passed over, then visited.
    ui.click(Control::LabelMenu2);
    ASSERT_EQ(ui.window().currentPage(), Page::Setup);
    const std::vector<HWND> setup{native(Control::CBDevice),  stand(Control::LabelMenu1), stand(Control::LabelMenu2),
                                  stand(Control::LabelMenu3), stand(Control::LabelMenu4), stand(Control::IMG2ResizeS1)};
    EXPECT_EQ(ui.window().focusOrder(), setup);
    SetFocus(stand(Control::IMG2ResizeS1));
    ui.key(VK_RIGHT);
    ui.key(VK_TAB);
    EXPECT_EQ(ui.focus(), stand(Control::LabelSetup));
}

TEST_F(WindowKeyboard, CtrlTabAndCtrlPageKeysChangePagesAndTheFocusRingShows) {
    plugDivided(true);
    ui.start();
    SetFocus(ui.window().handle());
    ui.key(VK_TAB, true);
    EXPECT_EQ(ui.window().currentPage(), Page::Setup);
    EXPECT_EQ(ui.focus(), stand(Control::LabelMenu2));
    ui.key(VK_NEXT, true);
    EXPECT_EQ(ui.window().currentPage(), Page::Format);
    ui.key(VK_TAB, true, true);
    EXPECT_EQ(ui.window().currentPage(), Page::Setup);
    ui.key(VK_PRIOR, true);
    EXPECT_EQ(ui.window().currentPage(), Page::Status);
    ui.key(VK_PRIOR, true);  // round to the last tab
    EXPECT_EQ(ui.window().currentPage(), Page::About);

    // The focused tab has a dark ring close around it (3:1 and more against
    // the white page) and a white one outside it (against the dark header).
    ui.key(VK_NEXT, true);
    ASSERT_EQ(ui.focus(), stand(Control::LabelMenu1));
    const RECT tab = ui.window().bounds(Control::TS10);
    const Rendering focused(ui.window().handle());
    const std::uint32_t ink = focused.at(tab.left + 40, tab.bottom);  // just under the tab, over the page
    const std::uint32_t halo = focused.at(tab.left + 40, tab.top - 3);
    EXPECT_EQ(ink, 0x222b36u);
    EXPECT_EQ(halo, 0xffffffu);
    ui.key(VK_TAB);  // the ring moves on with the focus
    const Rendering after(ui.window().handle());
    EXPECT_NE(after.at(tab.left + 40, tab.bottom), 0x222b36u);
}

// Setting a password, locking, opening, formatting and dividing the drive
// with the keyboard alone; each step read back from the drive.
TEST_F(WindowKeyboard, EveryWorkflowRunsFromTheKeyboardAlone) {
    plugDivided(false);
    ui.start();
    ASSERT_EQ(ui.caption(Control::LabelStatusPasswordDesc), "Password Status : Not Set");
    SetFocus(ui.window().handle());

    // A password: the Lock button of a drive without one leads to the Change Password page.
    tabTo(stand(Control::LabelStatusLockUnlock));
    ui.key(VK_RETURN);
    ASSERT_EQ(ui.window().currentPage(), Page::ChangePassword);
    tabTo(native(Control::Edit3NewPassword));
    ui.typeKeys(kKeyedPassword);
    ui.key(VK_TAB);
    EXPECT_EQ(ui.focus(), native(Control::Edit3ConfirmPassword));
    ui.typeKeys(kKeyedPassword);
    ui.key(VK_RETURN);  // Enter runs the field's check: the two agree
    ui.key(VK_TAB);
    ui.typeKeys(L"keys");
    ui.key(VK_TAB);
    ASSERT_EQ(ui.focus(), stand(Control::LabelSetPassword));
    ui.key(VK_SPACE);
    EXPECT_TRUE(hasBox("Password changed."));
    EXPECT_EQ(ui.caption(Control::LabelStatusPasswordDesc), "Password Status : Set");

    // Locked with Enter on the Lock button, opened again through the Login page.
    if (lockState() == 3) {
        tabTo(stand(Control::LabelStatusLockUnlock));
        ui.key(VK_RETURN);
    }
    ASSERT_EQ(lockState(), 0);
    // The locked area's volume goes: the window reads its device list anew.
    ui.waitForDeviceList();
    tabTo(stand(Control::LabelStatusLockUnlock));
    ui.key(VK_RETURN);
    ASSERT_EQ(ui.window().currentPage(), Page::Login);
    EXPECT_EQ(ui.focus(), native(Control::Edit5Password));
    ui.typeKeys(kKeyedPassword);
    ui.key(VK_RETURN);
    ASSERT_EQ(lockState(), 3);
    EXPECT_EQ(ui.window().currentPage(), Page::Status);

    // Format: to its page with Ctrl+PgDn, the button with Enter.
    std::vector<std::string> titles;
    ui.program().dialogs().onJobDone([&](WinDialogView& dialog) {
        if (dialog.window() == nullptr) return;
        wchar_t text[64]{};
        GetWindowTextW(dialog.window()->handle(), text, 64);
        titles.push_back(narrow(text));
    });
    const std::uint32_t before = ui.drives.state("drive1").protectedArea.size;
    SetFocus(stand(Control::LabelMenu1));
    ui.key(VK_NEXT, true);
    ui.key(VK_NEXT, true);
    ASSERT_EQ(ui.window().currentPage(), Page::Format);
    tabTo(stand(Control::LabelFormat));
    ui.key(VK_RETURN);
    ASSERT_EQ(titles, std::vector<std::string>{"Format"});
    EXPECT_EQ(ui.drives.state("drive1").protectedArea.size, before);

    // Divide: the knob moves by its keys exactly as a drag to that position.
    ui.waitForDeviceList();  // the formatted volumes come back: the list is read anew
    ASSERT_EQ(ui.window().currentPage(), Page::Status);
    ui.key(VK_TAB, true);
    ASSERT_EQ(ui.window().currentPage(), Page::Setup);
    tabTo(stand(Control::IMG2ResizeS1));
    EXPECT_FALSE(ui.window().isEnabled(Control::LabelSetup));
    const int start = knobPosition();
    ui.key(VK_RIGHT);
    EXPECT_EQ(knobPosition(), start + 1);
    ui.key(VK_LEFT);
    ui.key(VK_LEFT);
    EXPECT_EQ(knobPosition(), start - 1);
    ui.key(VK_END);
    EXPECT_EQ(knobPosition(), 256);
    ui.key(VK_HOME);
    EXPECT_EQ(knobPosition(), 0);
    for (int i = 0; i < 5; ++i) ui.key(VK_NEXT);
    ASSERT_EQ(knobPosition(), 80);
    EXPECT_EQ(ui.window().bounds(Control::IMGT2USB1).right - ui.window().bounds(Control::IMGT2USB1).left,
              driveShareWidth(80));
    const std::string byKeys = ui.caption(Control::Label2PrivateSize);
    // The same place by the mouse shows the same sizes.
    const RECT knob = ui.window().bounds(Control::IMG2ResizeS2);
    const RECT track = ui.window().bounds(Control::IMG2ResizeS1);
    const int middle = (knob.top + knob.bottom) / 2;
    ui.drag({knob.left + 15, middle}, {track.left + 81, middle});
    ui.drag({track.left + 81, middle}, {track.left + 80, middle});
    EXPECT_EQ(ui.caption(Control::Label2PrivateSize), byKeys);
    EXPECT_EQ(textOf(stand(Control::IMG2ResizeS1)).find(widen(byKeys)) != std::wstring::npos, true)
        << "the slider's name tells the size";

    ASSERT_TRUE(ui.window().isEnabled(Control::LabelSetup));
    ui.key(VK_TAB);
    ASSERT_EQ(ui.focus(), stand(Control::LabelSetup));
    ui.key(VK_RETURN);
    EXPECT_EQ(titles.back(), "Setup Partition");
    EXPECT_EQ(std::to_string(ui.drives.state("drive1").protectedArea.size / 2048) + " MB", byKeys);
}

// Every control a screen reader meets: the system's own kind under it (its
// role) and a name in the window's language, on every page in every language.
TEST_F(WindowKeyboard, EveryShownControlHasARoleAndANameInEachLanguage) {
    plugDivided(true);
    ui.start();
    const std::vector<std::pair<Control, Page>> ways{
        {Control::LabelMenu1, Page::Status},           {Control::LabelMenu2, Page::Setup},
        {Control::LabelMenu3, Page::Format},           {Control::LabelMenu4, Page::About},
        {Control::LabelStatusLockUnlock, Page::Login}, {Control::LabelChangePassword, Page::ChangePassword}};
    for (int language = 0; language < 4; ++language) {
        ui.chooseLanguage(language);
        for (const auto& [way, page] : ways) {
            SCOPED_TRACE(std::to_string(language) + " page " + std::to_string(static_cast<int>(page)));
            ui.click(Control::LabelMenu1);
            ui.click(way);
            ASSERT_EQ(ui.window().currentPage(), page);
            int named = 0;
            for (HWND child = GetWindow(ui.window().handle(), GW_CHILD); child != nullptr;
                 child = GetWindow(child, GW_HWNDNEXT)) {
                if (!IsWindowVisible(child)) continue;
                const std::wstring kind = classOf(child);
                SCOPED_TRACE(narrow(kind) + " \"" + narrow(textOf(child)) + "\"");
                // The role the system gives each kind: button, static text or
                // picture, slider, edit, drop-down list.
                const bool known = kind == L"Button" || kind == L"Static" || kind == L"msctls_trackbar32" ||
                                   kind == L"ComboBox" || kind == L"QvPasswordEdit" || kind == L"SysTabControl32";
                EXPECT_TRUE(known);
                IAccessible* object = nullptr;
                std::wstring name;
                LONG role = 0;
                LONG tabRole = 0;  // a tab control's one tab
                if (SUCCEEDED(AccessibleObjectFromWindow(child, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                                         reinterpret_cast<void**>(&object))) &&
                    object != nullptr) {
                    VARIANT self{};
                    self.vt = VT_I4;
                    self.lVal = CHILDID_SELF;
                    BSTR said = nullptr;
                    if (object->get_accName(self, &said) == S_OK && said != nullptr) name = said;
                    SysFreeString(said);
                    VARIANT kindOf{};
                    if (SUCCEEDED(object->get_accRole(self, &kindOf)) && kindOf.vt == VT_I4) role = kindOf.lVal;
                    VARIANT first{};
                    first.vt = VT_I4;
                    first.lVal = 1;
                    VARIANT tabKind{};
                    if (kind == L"SysTabControl32" && SUCCEEDED(object->get_accRole(first, &tabKind)) &&
                        tabKind.vt == VT_I4) {
                        tabRole = tabKind.lVal;
                    }
                    object->Release();
                }
                // Where the system's accessibility knows the kind, its role is the kind's.
                if (role != 0 && role != ROLE_SYSTEM_CLIENT && role != ROLE_SYSTEM_WINDOW) {
                    if (kind == L"Button") {
                        EXPECT_EQ(role, ROLE_SYSTEM_PUSHBUTTON);
                    }
                    if (kind == L"msctls_trackbar32") {
                        EXPECT_EQ(role, ROLE_SYSTEM_SLIDER);
                    }
                    if (kind == L"ComboBox") {
                        EXPECT_EQ(role, ROLE_SYSTEM_COMBOBOX);
                    }
                    if (kind == L"SysTabControl32") {
                        EXPECT_EQ(role, ROLE_SYSTEM_PAGETABLIST);
                        EXPECT_EQ(tabRole, ROLE_SYSTEM_PAGETAB);
                    }
                }
                if (kind == L"ComboBox" || kind == L"QvPasswordEdit") {
                    // A field is named by the label just before it.
                    HWND label = GetWindow(child, GW_HWNDPREV);
                    while (label != nullptr && !IsWindowVisible(label)) label = GetWindow(label, GW_HWNDPREV);
                    ASSERT_NE(label, nullptr);
                    EXPECT_EQ(classOf(label), L"Static");
                    EXPECT_FALSE(textOf(label).empty());
                    continue;
                }
                EXPECT_TRUE(isDrawnByParent(child));
                EXPECT_FALSE(textOf(child).empty()) << "a control without a name";
                if (!name.empty()) {
                    EXPECT_EQ(name, textOf(child));
                }
                ++named;
            }
            EXPECT_GT(named, 4);
            // The page tabs are the system's tab controls, one tab each, named by the tab's words; the tab of the
            // page that is up is the selected one (the Login page's is Status, the Change Password page has none).
            const std::array tabs{Control::LabelMenu1, Control::LabelMenu2, Control::LabelMenu3, Control::LabelMenu4};
            const int lit = page == Page::Login ? 0 : page == Page::ChangePassword ? -1 : static_cast<int>(page);
            for (int i = 0; i < static_cast<int>(tabs.size()); ++i) {
                HWND tab = stand(tabs[static_cast<std::size_t>(i)]);
                ASSERT_EQ(classOf(tab), L"SysTabControl32");
                ASSERT_EQ(SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0), 1);
                wchar_t words[128]{};
                TCITEMW item{};
                item.mask = TCIF_TEXT;
                item.pszText = words;
                item.cchTextMax = 128;
                ASSERT_TRUE(SendMessageW(tab, TCM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)));
                EXPECT_EQ(std::wstring(words), widen(ui.caption(tabs[static_cast<std::size_t>(i)])));
                EXPECT_EQ(SendMessageW(tab, TCM_GETCURSEL, 0, 0), i == lit ? 0 : -1) << "tab " << i;
            }
        }
    }
    // The pictures say what they show, in the window's language.
    ui.chooseLanguage(0);
    ui.click(Control::LabelMenu1);
    // The arrow keys on a page tab leave its selection as the page has it.
    SetFocus(stand(Control::LabelMenu2));
    ASSERT_EQ(ui.focus(), stand(Control::LabelMenu2));
    for (UINT arrow : {VK_RIGHT, VK_LEFT, VK_HOME, VK_END, VK_DOWN}) ui.key(arrow);
    EXPECT_EQ(ui.window().currentPage(), Page::Status);
    EXPECT_EQ(SendMessageW(stand(Control::LabelMenu2), TCM_GETCURSEL, 0, 0), -1);
    EXPECT_EQ(SendMessageW(stand(Control::LabelMenu1), TCM_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(narrow(textOf(stand(Control::IMGS0USB2))), "Protected Area: " + ui.caption(Control::Label0PrivateSize) +
                                                             ", Free Area: " + ui.caption(Control::Label0PublicSize));
    EXPECT_EQ(narrow(textOf(stand(Control::ImageStatusLock))), "Password Status : Set, Protected Area Status : Locked");
    EXPECT_EQ(narrow(textOf(stand(Control::LabelStatusLockUnlock))), "Unlock");
}

// The system's message box answered from the keyboard: a question (they come
// before an erase) keeps Cancel as its default, so Enter erases nothing, and
// it shows the question icon; a notice takes Enter as OK.
TEST(WinPrompterKeys, AQuestionAnswersEnterAndEscWithCancelAndANoticeEnterWithOk) {
    struct Case {
        UINT key;
        Buttons buttons;
        Answer expected;
    };
    static UINT pressed;
    static bool questionIcon;
    for (const Case& c :
         {Case{VK_RETURN, Buttons::OkCancel, Answer::Cancel}, Case{VK_ESCAPE, Buttons::OkCancel, Answer::Cancel},
          Case{VK_RETURN, Buttons::Ok, Answer::Ok}}) {
        SCOPED_TRACE(c.key);
        pressed = c.key;
        questionIcon = false;
        const UINT_PTR timer = SetTimer(nullptr, 0, 150, [](HWND, UINT, UINT_PTR, DWORD) {
            HWND box = FindWindowW(L"#32770", L"Keys");
            if (box == nullptr) return;
            HWND icon = GetDlgItem(box, 0x0440);
            if (icon == nullptr) icon = GetDlgItem(box, 0x14);
            questionIcon = icon != nullptr && reinterpret_cast<HICON>(SendMessageW(icon, STM_GETICON, 0, 0)) ==
                                                  LoadIconW(nullptr, IDI_QUESTION);
            HWND focused = GetFocus();
            PostMessageW(focused != nullptr ? focused : box, WM_KEYDOWN, pressed, 1);
            PostMessageW(focused != nullptr ? focused : box, WM_KEYUP, pressed, 0xC0000001);
        });
        WinPrompter prompter(nullptr);
        EXPECT_EQ(prompter.ask("Erase everything?", "Keys", c.buttons), c.expected);
        KillTimer(nullptr, timer);
        EXPECT_EQ(questionIcon, c.buttons == Buttons::OkCancel);
    }
}

}  // namespace
}  // namespace qv::win::test
