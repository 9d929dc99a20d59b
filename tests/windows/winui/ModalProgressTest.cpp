// The modal progress frame under its own message loop: the job runs once
// after activation, nothing closes the dialog before the job ends, and the
// owner is disabled meanwhile and enabled again afterwards.
#include <gtest/gtest.h>

#include "tests/windows/winui/WinUiHarness.h"
#include "winui/ModalProgressWindow.h"

namespace qv::win {
namespace {

using test::ParentWindow;

// Every way a user or the system asks a window to close.
void askToClose(HWND window) {
    PostMessageW(window, WM_CLOSE, 0, 0);
    PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0);
}

TEST(ModalProgressTest, OnlyTheEndOfTheJobClosesTheDialog) {
    ParentWindow owner(500, 400);
    ModalProgressWindow dialog(owner.handle(), L"Format", SIZE{330, 130}, nullptr);
    ASSERT_NE(dialog.handle(), nullptr);
    askToClose(dialog.handle());  // before the job has started
    int runs = 0;
    bool ownerDisabled = false;
    bool openAfterCloseRequests = false;
    const int result = dialog.runModal(20, [&](ModalProgressWindow& window) {
        ++runs;
        ownerDisabled = !IsWindowEnabled(owner.handle());
        askToClose(window.handle());  // while it runs
        window.processEvents();
        PostMessageW(window.handle(), WM_TIMER, 1, 0);  // a further tick starts nothing
        window.processEvents();
        openAfterCloseRequests = IsWindow(window.handle()) && IsWindowVisible(window.handle());
        window.finish(7);
    });
    EXPECT_EQ(result, 7);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(ownerDisabled);
    EXPECT_TRUE(openAfterCloseRequests);
    EXPECT_TRUE(IsWindowEnabled(owner.handle()));
    EXPECT_EQ(dialog.handle(), nullptr) << "the dialog is gone once its job ended";
}

// From the owner's frame, not its inside: the title bar and border do not push the dialog down and right.
TEST(ModalProgressTest, PlacedBesideItsOwnersFrameAtTheGivenOffset) {
    ParentWindow owner(500, 400);
    ModalProgressWindow dialog(owner.handle(), L"Setup", SIZE{330, 130}, nullptr);
    dialog.placeBesideOwner(58, 180);
    RECT ownerFrame{};
    GetWindowRect(owner.handle(), &ownerFrame);
    POINT ownerInside{0, 0};
    ClientToScreen(owner.handle(), &ownerInside);
    ASSERT_GT(ownerInside.y, ownerFrame.top) << "the owner has a title bar";
    RECT frame{};
    GetWindowRect(dialog.handle(), &frame);
    EXPECT_EQ(frame.left - ownerFrame.left, MulDiv(58, static_cast<int>(dialog.dpi()), 96));
    EXPECT_EQ(frame.top - ownerFrame.top, MulDiv(180, static_cast<int>(dialog.dpi()), 96));
    RECT client{};
    GetClientRect(dialog.handle(), &client);
    EXPECT_EQ(client.right, MulDiv(330, static_cast<int>(dialog.dpi()), 96));
}

}  // namespace
}  // namespace qv::win
