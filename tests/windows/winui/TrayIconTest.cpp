// The notification-area icon's mouse messages and its one-item menu, chosen
// with the keyboard under the menu's own modal loop.
#include <gtest/gtest.h>

#include <array>

#include "tests/windows/winui/WinUiHarness.h"
#include "winui/TrayIcon.h"

namespace qv::win {
namespace {

using test::ParentWindow;

TEST(TrayIconTest, LeftDoubleClickShowsTheWindowAndRightReleaseOpensTheMenu) {
    const std::array<std::pair<UINT, TrayAction>, 6> cases{{{WM_LBUTTONDBLCLK, TrayAction::ShowWindow},
                                                            {WM_RBUTTONUP, TrayAction::OpenMenu},
                                                            {WM_LBUTTONUP, TrayAction::None},
                                                            {WM_RBUTTONDOWN, TrayAction::None},
                                                            {WM_MOUSEMOVE, TrayAction::None},
                                                            {WM_CONTEXTMENU, TrayAction::None}}};
    for (const auto& [mouse, action] : cases) {
        SCOPED_TRACE(mouse);
        EXPECT_EQ(classifyTrayMessage(static_cast<LPARAM>(mouse)), action);
    }
}

TEST(TrayIconTest, MenuShowsOneAmpersandAndReportsItsItemChosen) {
    ParentWindow owner(200, 100);
    TrayMenu menu(L"Lock && Exit");
    ASSERT_EQ(GetMenuItemCount(menu.handle()), 1);
    wchar_t shown[64]{};
    GetMenuStringW(menu.handle(), 0, shown, 64, MF_BYPOSITION);
    EXPECT_STREQ(shown, L"Lock && Exit");  // drawn as "Lock & Exit"

    // Once the menu is open, Down and Enter choose its item. It opens at the
    // point it is given (the window logic has moved it right of the cursor already).
    static bool keysSent;
    static LONG openedLeft;
    keysSent = false;
    openedLeft = -1;
    const UINT_PTR timer = SetTimer(nullptr, 0, 200, [](HWND, UINT, UINT_PTR, DWORD) {
        HWND popup = FindWindowW(L"#32768", nullptr);
        if (popup == nullptr || keysSent) return;
        keysSent = true;
        RECT placed{};
        GetWindowRect(popup, &placed);
        openedLeft = placed.left;
        PostMessageW(popup, WM_KEYDOWN, VK_DOWN, 0);
        PostMessageW(popup, WM_KEYDOWN, VK_RETURN, 0);
    });
    EXPECT_TRUE(menu.open(owner.handle(), POINT{50, 50}));
    KillTimer(nullptr, timer);
    EXPECT_TRUE(keysSent);
    EXPECT_EQ(openedLeft, 50);
}

}  // namespace
}  // namespace qv::win
