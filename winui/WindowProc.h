#pragma once
// One window procedure for every window class of this folder: the object
// that owns a window is handed over in CreateWindowExW's last argument, kept
// in the window's user data, and its answer(HWND, UINT, WPARAM, LPARAM) member
// answers every later message. Owners derive from WindowHolder, which keeps
// the window's handle from WM_NCCREATE until WM_NCDESTROY. Messages before
// WM_NCCREATE and after WM_NCDESTROY go to Owner::unowned (DefWindowProcW
// unless the owner's class is built on another).
#include <windows.h>

namespace qv::win {

class WindowHolder {
public:
    HWND handle() const { return window_; }
    void attach(HWND window) { window_ = window; }
    void detach() { window_ = nullptr; }
    static LRESULT unowned(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        return DefWindowProcW(window, message, wParam, lParam);
    }

protected:
    HWND window_ = nullptr;
};

template <typename Owner>
LRESULT CALLBACK ownerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* owner = reinterpret_cast<Owner*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_NCCREATE) {
        owner = static_cast<Owner*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
        if (owner != nullptr) owner->attach(window);
    }
    if (owner == nullptr) {
        return Owner::unowned(window, message, wParam, lParam);
    }
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        const LRESULT result = owner->answer(window, message, wParam, lParam);
        owner->detach();
        return result;
    }
    return owner->answer(window, message, wParam, lParam);
}

// Registers a window class of this module once per process (later calls find
// it registered); the class sends its messages to Owner::answer.
template <typename Owner>
bool registerOwnerClass(const wchar_t* className, UINT style = CS_HREDRAW | CS_VREDRAW, HBRUSH background = nullptr) {
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    if (GetClassInfoExW(GetModuleHandleW(nullptr), className, &existing)) {
        return true;
    }
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = style;
    windowClass.lpfnWndProc = &ownerWindowProc<Owner>;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = background;
    windowClass.lpszClassName = className;
    return RegisterClassExW(&windowClass) != 0;
}

}  // namespace qv::win
