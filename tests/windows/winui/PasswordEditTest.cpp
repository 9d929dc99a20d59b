// The password field under a real message loop: the character filter, the
// mask, and paste refused by every route while the clipboard holds text.
#include <gtest/gtest.h>

#include <ole2.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/windows/winui/WinUiHarness.h"
#include "winui/PasswordEdit.h"

namespace qv::win {
namespace {

using test::ParentWindow;
using test::pumpMessages;

// Feeds a focused password field characters, keys and edit messages, then compares its text with
// what the filter callback was asked about. The fixture puts text on the clipboard before each
// test, so a field that stays unchanged has refused a paste and not merely found nothing to paste.
// Characters and keys go through the message queue and are pumped before the helpers return, so
// results can be read at once. The drop tests use a hand-built file list and a drop target that
// takes nothing.
void putOnClipboard(const std::wstring& text) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    // The format needs a closing null: "pasted" takes (6 + 1) * 2 = 14 bytes.
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    // The clipboard requires movable memory.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    std::memcpy(GlobalLock(memory), text.c_str(), bytes);
    GlobalUnlock(memory);
    // Once this succeeds the system owns the memory, so it is not freed here.
    SetClipboardData(CF_UNICODETEXT, memory);
    CloseClipboard();
}

bool clipboardHasText() { return IsClipboardFormatAvailable(CF_UNICODETEXT) != 0; }

// A drop target that accepts nothing; registering it shows whether the field already has one.
class RefusingDropTarget final : public IDropTarget {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
        if (id == IID_IUnknown || id == IID_IDropTarget) {
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Fixed counts, because the object lives on a test's stack and must not delete itself.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject*, DWORD, POINTL, DWORD* effect) override {
        *effect = DROPEFFECT_NONE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override {
        *effect = DROPEFFECT_NONE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DragLeave() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Drop(IDataObject*, DWORD, POINTL, DWORD* effect) override {
        *effect = DROPEFFECT_NONE;
        return S_OK;
    }
};

// A WM_DROPFILES handle naming one file, as the shell builds it.
HGLOBAL dropOfOneFile(const std::wstring& path) {
    // Two extra characters: one ends the path, the other ends the list of names. A path of 13
    // characters needs (13 + 2) * 2 = 30 bytes after the header.
    const std::size_t bytes = sizeof(DROPFILES) + (path.size() + 2) * sizeof(wchar_t);
    // GHND also zeroes the memory. Both terminators depend on that, as only the path's characters
    // are copied.
    HGLOBAL memory = GlobalAlloc(GHND, bytes);
    auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
    // The names start at this offset from the beginning of the block, directly behind the header.
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), path.c_str(), path.size() * sizeof(wchar_t));
    GlobalUnlock(memory);
    return memory;
}

class PasswordEditTest : public ::testing::Test {
protected:
    void SetUp() override {
        edit_ = std::make_unique<PasswordEdit>(parent_.handle(), 101, RECT{10, 10, 210, 34}, [this](wchar_t c) {
            // Recorded before the verdict, so refused characters are in the list as well.
            seen_.push_back(c);
            return c >= 32 && c <= 126;  // printable ASCII only, as the pages' filter
        });
        ASSERT_NE(edit_->handle(), nullptr);
        SetFocus(edit_->handle());
        putOnClipboard(L"pasted");
    }

    void typeCharacter(wchar_t c) {
        PostMessageW(edit_->handle(), WM_CHAR, c, 1);
        pumpMessages();
    }

    void pressKey(WORD key, bool shift, bool control) {
        BYTE keys[256]{};
        GetKeyboardState(keys);
        // WM_KEYDOWN says nothing about modifiers; a window looks them up in the thread's key
        // state, where the high bit 0x80 means held down. The state must stay set until the
        // messages are pumped.
        keys[VK_SHIFT] = shift ? 0x80 : 0;
        keys[VK_CONTROL] = control ? 0x80 : 0;
        SetKeyboardState(keys);
        PostMessageW(edit_->handle(), WM_KEYDOWN, key, 1);
        PostMessageW(edit_->handle(), WM_KEYUP, key, 0xC0000001);
        pumpMessages();
        // Released again, or characters typed later would seem to come with Shift or Control held.
        keys[VK_SHIFT] = 0;
        keys[VK_CONTROL] = 0;
        SetKeyboardState(keys);
    }

    // Declared first and so destroyed last: drop targets can only be registered while OLE is
    // initialised on this thread.
    test::OleScope ole_;
    ParentWindow parent_{300, 60};
    std::unique_ptr<PasswordEdit> edit_;
    std::vector<wchar_t> seen_;
};

TEST_F(PasswordEditTest, TakesWhatTheFilterAcceptsAndShowsStars) {
    for (wchar_t c : std::wstring(L"a\u00e9B 7\u4e2d~")) typeCharacter(c);
    // Of seven characters the two beyond ASCII are refused, which leaves five.
    EXPECT_EQ(edit_->text(), L"aB 7~");
    EXPECT_EQ(seen_.size(), 7u);  // the filter saw every character
    EXPECT_EQ(SendMessageW(edit_->handle(), EM_GETPASSWORDCHAR, 0, 0), L'*');
    edit_->setMasked(false);
    // A mask character of zero means the text is shown plainly.
    EXPECT_EQ(SendMessageW(edit_->handle(), EM_GETPASSWORDCHAR, 0, 0), 0);
    edit_->wipe();
    EXPECT_EQ(edit_->text(), L"");
}

TEST_F(PasswordEditTest, RefusesPasteByEveryRoute) {
    typeCharacter(L'x');
    // An assertion inside putOnClipboard only leaves that function, so the precondition is checked
    // again here.
    ASSERT_TRUE(clipboardHasText());
    SendMessageW(edit_->handle(), WM_PASTE, 0, 0);  // context menu "Paste", programs
    typeCharacter(0x16);                            // Ctrl+V as the character it types
    pressKey('V', false, true);                     // Ctrl+V as a key
    pressKey(VK_INSERT, true, false);               // Shift+Insert
    SendMessageW(edit_->handle(), EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(L"pasted"));
    SendMessageW(edit_->handle(), WM_DROPFILES, reinterpret_cast<WPARAM>(dropOfOneFile(L"C:\\pasted.txt")), 0);
    pumpMessages();
    EXPECT_EQ(edit_->text(), L"x");
    // The filter would refuse 0x16 anyway, so the text alone cannot show where it was stopped. The
    // recorded characters can.
    EXPECT_EQ(std::count(seen_.begin(), seen_.end(), static_cast<wchar_t>(0x16)), 0)
        << "Ctrl+V is dropped before the filter";
}

TEST_F(PasswordEditTest, RightButtonEmptiesTheClipboard) {
    ASSERT_TRUE(clipboardHasText());
    PostMessageW(edit_->handle(), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(5, 5));
    pumpMessages();
    EXPECT_FALSE(clipboardHasText());
}

TEST_F(PasswordEditTest, AcceptsNoDropsOfAnyKind) {
    EXPECT_EQ(GetWindowLongPtrW(edit_->handle(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0);
    // Registering succeeds only where no drop target is registered yet.
    RefusingDropTarget target;
    EXPECT_EQ(RegisterDragDrop(edit_->handle(), &target), S_OK);
    // OLE holds a pointer to the target on the stack, so it must be revoked before the test
    // returns.
    RevokeDragDrop(edit_->handle());
}

}  // namespace
}  // namespace qv::win
