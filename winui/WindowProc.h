#pragma once
// One window procedure for every window class of this folder: the object
// that owns a window is handed over in CreateWindowExW's last argument, kept
// in the window's user data, and its handle(HWND, UINT, WPARAM, LPARAM) member
// answers every later message. Messages before WM_NCCREATE and after
// WM_NCDESTROY go to DefWindowProcW.
#include <windows.h>

namespace qv::win {

template <typename Owner>
LRESULT CALLBACK ownerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* owner = reinterpret_cast<Owner*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_NCCREATE) {
        owner = static_cast<Owner*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
    }
    if (owner == nullptr) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    }
    return owner->handle(window, message, wParam, lParam);
}

// Registers a window class of this module once per process (later calls find
// it registered); the class sends its messages to Owner::handle.
template <typename Owner>
bool registerOwnerClass(const wchar_t* className, UINT style = CS_HREDRAW | CS_VREDRAW,
                        HBRUSH background = nullptr) {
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
