#include "winui/PasswordEdit.h"

#include <ole2.h>
#include <shellapi.h>

namespace qv::win {
namespace {

constexpr wchar_t kPasswordEditClass[] = L"QvPasswordEdit";
constexpr wchar_t kMask = L'*';
constexpr WPARAM kCtrlV = 0x16;  // the character Ctrl+V types

WNDPROC systemEditProc = nullptr;

// The EDIT class under a name of our own, with our procedure in front of the system's.
bool registerPasswordEditClass() {
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    if (GetClassInfoExW(GetModuleHandleW(nullptr), kPasswordEditClass, &existing)) return true;
    WNDCLASSEXW edit{};
    edit.cbSize = sizeof edit;
    if (!GetClassInfoExW(nullptr, L"EDIT", &edit)) return false;
    systemEditProc = edit.lpfnWndProc;
    edit.lpfnWndProc = &ownerWindowProc<PasswordEdit>;
    edit.hInstance = GetModuleHandleW(nullptr);
    edit.lpszClassName = kPasswordEditClass;
    edit.style &= ~CS_GLOBALCLASS;
    return RegisterClassExW(&edit) != 0;
}

}  // namespace

LRESULT PasswordEdit::unowned(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return CallWindowProcW(systemEditProc, window, message, wParam, lParam);
}

void emptyClipboard() {
    if (OpenClipboard(nullptr)) {
        EmptyClipboard();
        CloseClipboard();
    }
}

PasswordEdit::PasswordEdit(HWND parent, int id, const RECT& bounds, CharacterFilter filter)
    : filter_(std::move(filter)) {
    if (!registerPasswordEditClass()) return;
    window_ = CreateWindowExW(WS_EX_CLIENTEDGE, kPasswordEditClass, L"",
                              WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_PASSWORD | ES_AUTOHSCROLL | ES_CENTER,
                              bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top, parent,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), this);
    if (window_ == nullptr) return;
    SendMessageW(window_, EM_SETPASSWORDCHAR, kMask, 0);
    // No drops: neither files (WM_DROPFILES) nor OLE drag and drop, which
    // the system's edit may have registered for itself.
    DragAcceptFiles(window_, FALSE);
    RevokeDragDrop(window_);
}

PasswordEdit::~PasswordEdit() {
    if (window_ != nullptr) {
        wipe();
        DestroyWindow(window_);
    }
}

void PasswordEdit::setMasked(bool masked) {
    SendMessageW(window_, EM_SETPASSWORDCHAR, masked ? kMask : 0, 0);
    InvalidateRect(window_, nullptr, TRUE);
}

std::wstring PasswordEdit::text() const {
    const int length = GetWindowTextLengthW(window_);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(window_, text.data(), length + 1);
    text.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
    return text;
}

void PasswordEdit::setText(const std::wstring& text) {
    settingText_ = true;
    SetWindowTextW(window_, text.c_str());
    settingText_ = false;
}

void PasswordEdit::wipe() {
    const int length = GetWindowTextLengthW(window_);
    if (length > 0) {
        // Blanks of the same length first, written over the password where
        // the edit keeps its buffer for a text that fits.
        setText(std::wstring(static_cast<std::size_t>(length), L' '));
    }
    setText(L"");
}

bool PasswordEdit::isPasteKey(WPARAM key) const { return key == VK_INSERT && (GetKeyState(VK_SHIFT) & 0x8000) != 0; }

bool PasswordEdit::takesCharacter(WPARAM character) {
    if (character == kCtrlV) return false;
    return !filter_ || filter_(static_cast<wchar_t>(character));
}

LRESULT PasswordEdit::answer(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PASTE:
        case WM_DROPFILES: return 0;
        case EM_REPLACESEL:
            if (!settingText_) return 0;
            break;
        case WM_KEYDOWN:
            if (isPasteKey(wParam)) return 0;
            break;
        case WM_CHAR:
        case WM_IME_CHAR:
            if (!takesCharacter(wParam)) return 0;
            break;
        case WM_UNICHAR:
            if (wParam == UNICODE_NOCHAR) return TRUE;
            // A character outside the basic plane would arrive as a surrogate
            // pair through WM_CHAR; here it is one code point, refused whole.
            if (wParam > 0xFFFF || !takesCharacter(wParam)) return 0;
            break;
        case WM_IME_COMPOSITION:
            // The system turns the composed text into WM_IME_CHAR, which the filter sees.
            return DefWindowProcW(window, message, wParam, lParam);
        case WM_RBUTTONDOWN:
            emptyClipboard();
            if (events_.rightButton) events_.rightButton();
            break;
        case WM_KEYUP: {
            const LRESULT result = unowned(window, message, wParam, lParam);
            if (events_.keyReleased) events_.keyReleased(wParam);
            return result;
        }
        default: break;
    }
    return unowned(window, message, wParam, lParam);
}

}  // namespace qv::win
