#pragma once
// A single-line edit for passwords: its text shows as "*" while masked, every
// typed character passes a filter before the field takes it, and nothing can
// be pasted into it by any route: WM_PASTE (the context menu's Paste and the
// edit's own shortcuts end there), Ctrl+V, Shift+Insert, text replaced from
// outside (EM_REPLACESEL), dropped files and OLE drag and drop. Pressing the
// right mouse button on it empties the system clipboard first, so its context
// menu opens with nothing to paste.
// The field is the system's EDIT class, superclassed.
#include <windows.h>

#include <functional>
#include <string>
#include "winui/WindowProc.h"

namespace qv::win {

// Sees each typed character (a UTF-16 code unit) before the field takes it;
// true lets the field take it. The filter may show a message box.
using CharacterFilter = std::function<bool(wchar_t character)>;

// What the field reports besides characters: a key released (its virtual-key
// code) and the right mouse button pressed on it (after the clipboard is emptied).
struct EditEvents {
    std::function<void(WPARAM virtualKey)> keyReleased;
    std::function<void()> rightButton;
};

class PasswordEdit : public WindowHolder {
public:
    // bounds in device pixels of the parent's client area; id is the control's
    // identifier in the parent's WM_COMMAND notifications.
    PasswordEdit(HWND parent, int id, const RECT& bounds, CharacterFilter filter);
    ~PasswordEdit();
    PasswordEdit(const PasswordEdit&) = delete;
    PasswordEdit& operator=(const PasswordEdit&) = delete;

    // "*" for each character (true) or the readable text (false).
    void setMasked(bool masked);
    // The contents; the caller wipes the copy.
    std::wstring text() const;
    // Sets the contents without the filter (the page's own texts).
    void setText(const std::wstring& text);
    // Empties the field, writing blanks over its contents first.
    void wipe();
    void setEvents(EditEvents events) { events_ = std::move(events); }

    LRESULT answer(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // The system's edit answers what comes before and after this object's time.
    static LRESULT unowned(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

private:
    bool isPasteKey(WPARAM key) const;
    bool takesCharacter(WPARAM character);

    CharacterFilter filter_;
    EditEvents events_;
    bool settingText_ = false;
};

// Empties the system clipboard (opened without an owner window).
void emptyClipboard();

}  // namespace qv::win
