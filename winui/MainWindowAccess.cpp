// The main window's keyboard and screen-reader side: the stand-in windows
// over the drawn controls, the order Tab goes through, the page keys, the
// knob's keys and the focus ring.
#include "winui/MainWindow.h"

#include <commctrl.h>

#include <algorithm>
#include <array>

#include "app/SetupAreaPage.h"
#include "winui/Dpi.h"
#include "winui/Painting.h"

namespace qv::win {
namespace {

constexpr int kFirstAccessId = 2000;  // a stand-in's identifier: this plus its item's index
constexpr int kKnobPageStep = 16;     // PgUp and PgDn move the knob this far
constexpr UINT_PTR kSubclassId = 0x5156;
const COLORREF kRingInk = RGB(0x22, 0x2b, 0x36);  // 14:1 on the white page
const COLORREF kRingHalo = RGB(255, 255, 255);    // keeps the ring seen on the dark header

constexpr std::array kTabLabels{Control::LabelMenu1, Control::LabelMenu2, Control::LabelMenu3, Control::LabelMenu4};
constexpr std::array kLitTabs{Control::TS11, Control::TS21, Control::TS31, Control::TS41};

// A caption's words without the colon and blanks it ends with ("Protected Area :" → "Protected Area").
std::wstring withoutColon(std::wstring text) {
    while (!text.empty() &&
           (text.back() == L' ' || text.back() == L':' || text.back() == L'\xFF1A' || text.back() == L'\x3000')) {
        text.pop_back();
    }
    return text;
}

bool keyHeld(int key) { return (GetKeyState(key) & 0x8000) != 0; }

}  // namespace

bool MainWindow::pressable(AccessRole role) { return role == AccessRole::Button || role == AccessRole::Tab; }

MainWindow::AccessRole MainWindow::accessRoleOf(const ControlPlace& place) {
    if (place.kind == ControlKind::Caption) {
        switch (place.style) {
            case TextStyle::Button:
            case TextStyle::Link: return AccessRole::Button;
            case TextStyle::Tab: return AccessRole::Tab;
            default: return AccessRole::Text;
        }
    }
    if (place.kind != ControlKind::Picture || !place.name.control) return AccessRole::None;
    switch (*place.name.control) {
        case Control::IMG2ResizeS1: return AccessRole::Slider;
        case Control::IMGS0USB2:
        case Control::IMGT2USB2:
        case Control::IMGT6USB2:
        case Control::ImageStatusNon:
        case Control::ImageStatusUnlock:
        case Control::ImageStatusLock: return AccessRole::Picture;
        default: return AccessRole::None;
    }
}

RECT MainWindow::accessRect(const Item& entry) const {
    RECT r = logicalRect(entry);
    if (entry.role == AccessRole::Tab) {
        // The whole tab: the picture the label lies on.
        for (const Item& other : items_) {
            if (&other == &entry) break;
            const RECT under = logicalRect(other);
            if (other.place->kind == ControlKind::Picture && under.left <= r.left && under.right >= r.right &&
                under.top <= r.top && under.bottom >= r.bottom) {
                r = under;
            }
        }
    }
    if (entry.role == AccessRole::Slider) {
        // The track and the knob at either end of it.
        if (const Item* knob = item(Control::IMG2ResizeS2)) {
            const RECT k = logicalRect(*knob);
            r = {r.left - kKnobHalfWidth, k.top, r.right + kKnobHalfWidth, k.bottom};
        }
    }
    return r;
}

void MainWindow::createAccess(Item& entry, int index) {
    // The system's own controls hear the window's keys too (Tab, the page keys).
    if (entry.native != nullptr) {
        SetWindowSubclass(entry.native, &MainWindow::accessProc, kSubclassId, reinterpret_cast<DWORD_PTR>(this));
    }
    entry.role = accessRoleOf(*entry.place);
    if (entry.role == AccessRole::None) return;
    const wchar_t* kind = L"Static";
    DWORD style = WS_CHILD;
    switch (entry.role) {
        case AccessRole::Button:
            kind = L"Button";
            style |= WS_TABSTOP | BS_OWNERDRAW;
            break;
        case AccessRole::Tab:
            // The system's tab control, one tab to each: a screen reader meets a page tab, selected while its
            // page is up; the frame draws it with the design's pictures.
            kind = WC_TABCONTROLW;
            style |= WS_TABSTOP | TCS_OWNERDRAWFIXED | TCS_SINGLELINE;
            break;
        case AccessRole::Slider:
            kind = TRACKBAR_CLASSW;
            style |= WS_TABSTOP | TBS_HORZ | TBS_NOTICKS;
            break;
        case AccessRole::Picture: style |= SS_OWNERDRAW; break;
        default: style |= SS_LEFT | SS_NOPREFIX; break;
    }
    const RECT r = toDevice(accessRect(entry));
    entry.access = CreateWindowExW(
        0, kind, L"", style, r.left, r.top, r.right - r.left, r.bottom - r.top, frame_.handle(),
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFirstAccessId + index)), GetModuleHandleW(nullptr), nullptr);
    if (entry.access == nullptr) return;
    markDrawnByParent(entry.access);
    SetWindowSubclass(entry.access, &MainWindow::accessProc, kSubclassId, reinterpret_cast<DWORD_PTR>(this));
    if (entry.role == AccessRole::Tab) {
        TCITEMW tab{};
        tab.mask = TCIF_TEXT;
        tab.pszText = const_cast<wchar_t*>(L"");
        SendMessageW(entry.access, TCM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&tab));
        SendMessageW(entry.access, TCM_SETCURSEL, static_cast<WPARAM>(-1), 0);
    }
    if (entry.role == AccessRole::Slider) {
        SendMessageW(entry.access, TBM_SETRANGEMIN, FALSE, 0);
        SendMessageW(entry.access, TBM_SETRANGEMAX, FALSE, entry.place->width);
        SendMessageW(entry.access, TBM_SETLINESIZE, 0, 1);
        SendMessageW(entry.access, TBM_SETPAGESIZE, 0, kKnobPageStep);
    }
    if (entry.role != AccessRole::Picture && entry.role != AccessRole::Slider) setAccessName(entry, entry.caption);
}

RECT MainWindow::toDevice(const RECT& logical) const {
    const UINT dpi = frame_.dpi();
    return {scaled(logical.left, dpi), scaled(logical.top, dpi), scaled(logical.right, dpi),
            scaled(logical.bottom, dpi)};
}

void MainWindow::placeAccess(const Item& entry) {
    if (entry.access == nullptr) return;
    const RECT r = toDevice(accessRect(entry));
    SetWindowPos(entry.access, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void MainWindow::giveUpFocus(HWND leaving) {
    // A control that goes away or goes dark hands the keyboard to the window,
    // where the next Tab starts from the page's first control.
    if (leaving != nullptr && GetFocus() == leaving) SetFocus(frame_.handle());
}

void MainWindow::showAccess(const Item& entry) {
    if (entry.access == nullptr) return;
    // A caption without words has nothing to say.
    const bool shownNow = isShown(entry) && !(entry.role == AccessRole::Text && entry.caption.empty());
    if (!shownNow) giveUpFocus(entry.access);
    ShowWindow(entry.access, shownNow ? SW_SHOWNA : SW_HIDE);
}

void MainWindow::setAccessName(Item& entry, const std::wstring& name) {
    if (entry.access == nullptr || entry.accessName == name) return;
    entry.accessName = name;
    // Straight to the window's text: the system's controls would draw it themselves.
    DefWindowProcW(entry.access, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(entry.accessName.c_str()));
    if (entry.role == AccessRole::Tab) {
        // The tab itself is named too: it is what a screen reader reads.
        TCITEMW tab{};
        tab.mask = TCIF_TEXT;
        tab.pszText = entry.accessName.data();
        SendMessageW(entry.access, TCM_SETITEMW, 0, reinterpret_cast<LPARAM>(&tab));
    }
}

void MainWindow::selectTabs() {
    // The tab whose lit picture shows is the selected one; the others have none selected.
    for (std::size_t i = 0; i < kTabLabels.size(); ++i) {
        const Item* label = item(kTabLabels[i]);
        if (label == nullptr || label->access == nullptr) continue;
        const int wanted = shown(kLitTabs[i]) ? 0 : -1;
        if (static_cast<int>(SendMessageW(label->access, TCM_GETCURSEL, 0, 0)) != wanted) {
            SendMessageW(label->access, TCM_SETCURSEL, static_cast<WPARAM>(wanted), 0);
        }
    }
}

void MainWindow::refreshAccessNames() {
    const auto said = [this](Control control) {
        const Item* entry = item(control);
        return entry == nullptr ? std::wstring() : entry->caption;
    };
    // A drive picture says how it is divided: "Protected Area: 1920 MB, Free Area: 2172 MB".
    const auto drive = [&](Control privateDesc, Control privateSize, Control publicDesc, Control publicSize) {
        return withoutColon(said(privateDesc)) + L": " + said(privateSize) + L", " + withoutColon(said(publicDesc)) +
               L": " + said(publicSize);
    };
    const std::wstring status =
        said(Control::LabelStatusPasswordDesc) + L", " + said(Control::LabelStatusPrivateZoneDesc);
    for (Item& entry : items_) {
        if (entry.access == nullptr || !entry.place->name.control) continue;
        switch (*entry.place->name.control) {
            case Control::IMGS0USB2:
                setAccessName(entry, drive(Control::Label0PrivateDesc, Control::Label0PrivateSize,
                                           Control::Label0PublicDesc, Control::Label0PublicSize));
                break;
            case Control::IMGT2USB2:
            case Control::IMG2ResizeS1:
                setAccessName(entry, drive(Control::Label2PrivateDesc, Control::Label2PrivateSize,
                                           Control::Label2PublicDesc, Control::Label2PublicSize));
                break;
            case Control::IMGT6USB2:
                setAccessName(entry, drive(Control::Label6PrivateDesc, Control::Label6PrivateSize,
                                           Control::Label6PublicDesc, Control::Label6PublicSize));
                break;
            case Control::ImageStatusNon:
            case Control::ImageStatusUnlock:
            case Control::ImageStatusLock: setAccessName(entry, status); break;
            default: break;
        }
    }
}

void MainWindow::syncSlider() {
    const Item* track = item(Control::IMG2ResizeS1);
    const Item* knob = item(Control::IMG2ResizeS2);
    if (track == nullptr || knob == nullptr || track->access == nullptr) return;
    SendMessageW(track->access, TBM_SETPOS, TRUE, knob->left + kKnobHalfWidth - track->left);
}

void MainWindow::sliderMoved() {
    const Item* track = item(Control::IMG2ResizeS1);
    const Item* knob = item(Control::IMG2ResizeS2);
    if (track == nullptr || knob == nullptr || track->access == nullptr) return;
    const int wanted = static_cast<int>(SendMessageW(track->access, TBM_GETPOS, 0, 0));
    // The knob goes where a drag over the track to that position puts it.
    if (wanted != knob->left + kKnobHalfWidth - track->left && sink_.dragOver) {
        sink_.dragOver(Control::IMG2ResizeS1, wanted);
    }
    syncSlider();
}

bool MainWindow::takesFocus(const Item& entry) const {
    HWND window = entry.native;
    if (window == nullptr && entry.role != AccessRole::Text && entry.role != AccessRole::Picture) {
        window = entry.access;
    }
    return window != nullptr && isShown(entry) && IsWindowEnabled(window);
}

std::vector<HWND> MainWindow::focusOrder() const {
    // The layout lists the window's own controls (the device box, the tabs)
    // first, then each page's from top to bottom: the reading order.
    std::vector<HWND> order;
    for (const Item& entry : items_) {
        if (takesFocus(entry)) order.push_back(entry.native != nullptr ? entry.native : entry.access);
    }
    return order;
}

int MainWindow::itemOfAccess(HWND window) const {
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (window != nullptr && (items_[i].access == window || items_[i].native == window)) return static_cast<int>(i);
    }
    return -1;
}

void MainWindow::moveFocus(HWND from, int step) {
    const std::vector<HWND> order = focusOrder();
    if (order.empty()) return;
    const auto at = std::find(order.begin(), order.end(), from);
    const auto count = static_cast<std::ptrdiff_t>(order.size());
    std::ptrdiff_t next = 0;
    if (at == order.end()) {
        next = step > 0 ? 0 : count - 1;
    } else {
        next = ((at - order.begin()) + step + count) % count;
    }
    SetFocus(order[static_cast<std::size_t>(next)]);
}

void MainWindow::switchPage(int step) {
    int current = -1;
    for (std::size_t i = 0; i < kLitTabs.size(); ++i) {
        if (shown(kLitTabs[i])) current = static_cast<int>(i);
    }
    const int tabs = static_cast<int>(kTabLabels.size());
    const int start = current >= 0 ? current : (step > 0 ? -1 : tabs);
    for (int n = 1; n <= tabs; ++n) {
        const int chosen = ((start + step * n) % tabs + tabs) % tabs;
        const Item* label = item(kTabLabels[static_cast<std::size_t>(chosen)]);
        if (label == nullptr || !label->enabled) continue;  // a dark tab is passed over
        HWND before = GetFocus();
        const bool onTabs = before == frame_.handle() ||
                            (itemOfAccess(before) >= 0 &&
                             items_[static_cast<std::size_t>(itemOfAccess(before))].role == AccessRole::Tab);
        if (sink_.clicked) sink_.clicked(kTabLabels[static_cast<std::size_t>(chosen)]);
        // The keyboard stays on the tabs, unless the page put it elsewhere (the Login page's field).
        HWND after = GetFocus();
        if ((onTabs && after == before) || after == frame_.handle() || after == nullptr) {
            if (label->access != nullptr && IsWindowEnabled(label->access)) SetFocus(label->access);
        }
        return;
    }
}

void MainWindow::press(int index) {
    if (index < 0) return;
    const Item& entry = items_[static_cast<std::size_t>(index)];
    if (!entry.place->name.control || !entry.enabled || !sink_.clicked) return;
    sink_.clicked(*entry.place->name.control);
}

bool MainWindow::keyDown(HWND from, WPARAM key) {
    const bool control = keyHeld(VK_CONTROL);
    const bool shift = keyHeld(VK_SHIFT);
    const int index = itemOfAccess(from);
    const bool button = index >= 0 && pressable(items_[static_cast<std::size_t>(index)].role) &&
                        items_[static_cast<std::size_t>(index)].access == from;
    switch (key) {
        case VK_TAB:
            if (control) {
                switchPage(shift ? -1 : 1);
            } else {
                moveFocus(from, shift ? -1 : 1);
            }
            return true;
        case VK_NEXT:
        case VK_PRIOR:
            if (!control) return false;
            switchPage(key == VK_NEXT ? 1 : -1);
            return true;
        case VK_RETURN:
            if (!button) return false;
            press(index);
            return true;
        case VK_SPACE: return button;  // pressed when the key comes up, as the system's buttons do
        default: return false;
    }
}

std::optional<LRESULT> MainWindow::accessMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const bool drawn = isDrawnByParent(window);
    switch (message) {
        case WM_NCHITTEST:
            // The mouse goes on to the frame, which has its own rules for it.
            if (drawn) return HTTRANSPARENT;
            break;
        case WM_ERASEBKGND:
            if (drawn) return 1;
            break;
        case WM_PAINT:
            if (drawn) {
                PAINTSTRUCT ps{};
                BeginPaint(window, &ps);
                EndPaint(window, &ps);
                return 0;
            }
            break;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            if (drawn) {
                RECT r{};
                GetWindowRect(window, &r);
                MapWindowPoints(nullptr, frame_.handle(), reinterpret_cast<POINT*>(&r), 2);
                const int margin = scaled(4, frame_.dpi());
                InflateRect(&r, margin, margin);
                InvalidateRect(frame_.handle(), &r, FALSE);
            }
            break;
        case WM_KEYDOWN:
            if (keyDown(window, wParam)) return 0;
            break;
        case WM_KEYUP:
            if (wParam == VK_SPACE) {
                const int index = itemOfAccess(window);
                if (index >= 0 && items_[static_cast<std::size_t>(index)].access == window &&
                    pressable(items_[static_cast<std::size_t>(index)].role)) {
                    press(index);
                    return 0;
                }
            }
            break;
        case WM_CHAR:
            // Tab moved the focus already; a button takes no characters.
            if (wParam == L'\t') return 0;
            if (drawn && (wParam == L'\r' || wParam == L' ')) return 0;
            break;
        default: break;
    }
    (void)lParam;
    return std::nullopt;
}

LRESULT CALLBACK MainWindow::accessProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                        DWORD_PTR self) {
    if (message == WM_NCDESTROY) RemoveWindowSubclass(window, &MainWindow::accessProc, kSubclassId);
    auto* owner = reinterpret_cast<MainWindow*>(self);
    if (owner != nullptr) {
        if (auto answered = owner->accessMessage(window, message, wParam, lParam)) return *answered;
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

void MainWindow::drawFocusRing(HDC dc, UINT dpi) const {
    HWND focused = GetFocus();
    const int index = itemOfAccess(focused);
    if (index < 0) return;
    const Item& entry = items_[static_cast<std::size_t>(index)];
    if (entry.access != focused || !isShown(entry)) return;
    RECT r{};
    if (entry.role == AccessRole::Slider) {
        const Item* knob = item(Control::IMG2ResizeS2);
        if (knob == nullptr) return;
        r = logicalRect(*knob);
    } else if (pressable(entry.role)) {
        r = accessRect(entry);
    } else {
        return;
    }
    // Two pixels of dark ink close around the control, one of white outside them.
    RECT ring = {scaled(r.left, dpi), scaled(r.top, dpi), scaled(r.right, dpi), scaled(r.bottom, dpi)};
    const int unit = std::max(1, scaled(1, dpi));
    HBRUSH ink = CreateSolidBrush(kRingInk);
    HBRUSH halo = CreateSolidBrush(kRingHalo);
    for (int i = 0; i < 2 * unit; ++i) {
        InflateRect(&ring, 1, 1);
        FrameRect(dc, &ring, ink);
    }
    for (int i = 0; i < unit; ++i) {
        InflateRect(&ring, 1, 1);
        FrameRect(dc, &ring, halo);
    }
    DeleteObject(ink);
    DeleteObject(halo);
}

}  // namespace qv::win
