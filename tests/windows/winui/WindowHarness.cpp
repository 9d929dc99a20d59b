/*
 * Runs the desktop program on the test's own thread and plays its user. start() has to come first,
 * because it creates the program that the window, logic and input methods reach. Mouse positions
 * are given in logical pixels, scaled to the window's DPI, posted and dispatched by settle()
 * before the next step. Message boxes do not block: a callback records each one in boxes and takes
 * its reply from answers.
 */
#include "tests/windows/winui/WindowHarness.h"

#include <dbt.h>
#include <windowsx.h>

#include "platform/windows/WideText.h"
#include "winui/Dpi.h"

namespace qv::win::test {

WindowHarness::WindowHarness() : config(testing::loadTestConfig()), drives(config) {}

WindowHarness::~WindowHarness() {
    // The program goes first, while the drives, boxes and answers its callback uses still exist;
    // the messages it leaves behind are then dispatched.
    program_.reset();
    settle();
}

void WindowHarness::start() {
    ProgramOptions options;
    options.emulatorFolder = drives.folder();
    // A small stand-in for the program file that the Free Areas receive.
    const std::wstring standIn = widen(drives.folder()) + L"\\program.bin";
    HANDLE file =
        CreateFileW(standIn.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot write the program stand-in");
    std::string bytes;
    // i * 7 alone would repeat every 256 bytes; i / 251 shifts the pattern, so byte 0 is 0 but
    // byte 256 is (1792 + 1) & 0xFF = 1.
    for (int i = 0; i < 70000; ++i) bytes.push_back(static_cast<char>((i * 7 + i / 251) & 0xFF));
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    // The file was opened without sharing, so it must be closed before the program can read it.
    CloseHandle(file);
    options.programFile = narrow(standIn);
    options.arguments = {"DEBUG"};
    options.answerer = [this](const std::string& text, const std::string& caption, Buttons buttons) {
        boxes.push_back({text, caption, buttons});
        if (answers.empty()) return Answer::Ok;
        const Answer next = answers.front();
        answers.pop_front();
        return next;
    };
    // The menu's only item is chosen, as a user would.
    options.openTrayMenu = [](TrayMenu&, POINT) { return true; };
    program_ = std::make_unique<DesktopProgram>(std::move(options), config);
    const std::optional<int> early = program_->start();
    // A value from start() means the program has already ended; throwing stops the test before it
    // uses a window.
    if (early) throw std::runtime_error("the program ended at its start with " + std::to_string(*early));
    settle();
    chooseLanguage(0);
}

void WindowHarness::chooseLanguage(int item) {
    HWND box = window().nativeControl(Control::CBLanguage);
    SendMessageW(box, CB_SETCURSEL, static_cast<WPARAM>(item), 0);
    // CB_SETCURSEL does not notify the parent, so the selection change is sent by hand as a user's
    // choice would cause it.
    SendMessageW(window().handle(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(box), CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(box));
    settle();
}

void WindowHarness::settle() {
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void WindowHarness::wait(DWORD ms) {
    const ULONGLONG end = GetTickCount64() + ms;
    while (GetTickCount64() < end) {
        // Wakes on new input, or after 20 ms at the latest so that the end time is checked again.
        // A slow handler can still make the wait longer than asked.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        settle();
    }
}

void WindowHarness::waitForDeviceList() {
    wait(600);
    // The first 600 ms outlast one half-second look at the folder, which may start the timer.
    // After that up to 40 steps of 100 ms follow, about 4 seconds, ending early once the timer is
    // no longer due.
    for (int i = 0; i < 40 && logic().TimerDeviceChange().dueInMs(); ++i) wait(100);
}

void WindowHarness::volumeArrived() {
    DEV_BROADCAST_VOLUME volume{};
    volume.dbcv_size = sizeof volume;
    volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
    // One bit per drive letter with A as bit 0, so E gives 1 << 4 = 16.
    volume.dbcv_unitmask = 1u << ('E' - 'A');
    // Sent, not posted: the structure is a local and must outlive its handling.
    SendMessageW(program().eventWindow(), WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&volume));
    settle();
}

void WindowHarness::postMouse(UINT message, POINT logical, WPARAM keys) {
    const UINT dpi = window().dpi();
    PostMessageW(window().handle(), message, keys, MAKELPARAM(scaled(logical.x, dpi), scaled(logical.y, dpi)));
    settle();
}

namespace {
POINT middle(const RECT& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
}  // namespace

void WindowHarness::hover(Control control) { postMouse(WM_MOUSEMOVE, middle(window().bounds(control))); }

void WindowHarness::click(Control control) {
    // Taken once, so press and release hit the same point even if the hover handling changes the
    // control's bounds.
    const POINT at = middle(window().bounds(control));
    postMouse(WM_MOUSEMOVE, at);
    postMouse(WM_LBUTTONDOWN, at, MK_LBUTTON);
    postMouse(WM_LBUTTONUP, at);
}

void WindowHarness::drag(POINT from, POINT to) {
    postMouse(WM_MOUSEMOVE, from);
    postMouse(WM_LBUTTONDOWN, from, MK_LBUTTON);
    // The held button travels in the key flags, which is how a move handler can tell a drag from a
    // hover.
    postMouse(WM_MOUSEMOVE, to, MK_LBUTTON);
    postMouse(WM_LBUTTONUP, to);
}

void WindowHarness::type(Control control, const std::wstring& text, bool enter) {
    HWND field = window().nativeControl(control);
    if (field == nullptr) throw std::runtime_error("not an edit box");
    SetFocus(field);
    for (wchar_t character : text) {
        // WM_CHAR is posted directly, so no keyboard layout takes part. The key-up that follows
        // names 'A' whatever the character is, and each character is handled before the next one
        // is posted.
        PostMessageW(field, WM_CHAR, character, 1);
        PostMessageW(field, WM_KEYUP, 'A', 0xC0000001);
        settle();
    }
    if (enter) {
        // Enter goes in as a key press; TranslateMessage in settle() adds its WM_CHAR.
        PostMessageW(field, WM_KEYDOWN, VK_RETURN, 1);
        PostMessageW(field, WM_KEYUP, VK_RETURN, 0xC0000001);
        settle();
    }
}

std::string WindowHarness::caption(Control control) { return narrow(window().caption(control)); }

HWND WindowHarness::focus() const {
    HWND focused = GetFocus();
    return focused != nullptr ? focused : program_->window().handle();
}

void WindowHarness::key(UINT virtualKey, bool control, bool shift) {
    // The modifiers as the thread's key state shows them to GetKeyState.
    const auto hold = [control, shift](bool down) {
        BYTE state[256]{};
        GetKeyboardState(state);
        // The high bit marks a key as down. Modifiers that were not asked for are written as up,
        // so a state left from earlier cannot leak in.
        for (int modifier : {VK_CONTROL, VK_LCONTROL}) state[modifier] = control && down ? 0x80 : 0;
        for (int modifier : {VK_SHIFT, VK_LSHIFT}) state[modifier] = shift && down ? 0x80 : 0;
        SetKeyboardState(state);
    };
    hold(true);
    PostMessageW(focus(), WM_KEYDOWN, virtualKey, 1);
    settle();
    // The focus is looked up again, since the key press may have moved it. The modifiers stay held
    // until both messages are handled, because handlers read them at that time.
    PostMessageW(focus(), WM_KEYUP, virtualKey, 0xC0000001);
    settle();
    hold(false);
}

void WindowHarness::typeKeys(const std::wstring& text) {
    for (wchar_t character : text) {
        // Unlike type(), this follows the focus for each message, so it also reaches the frame
        // when no control has it.
        PostMessageW(focus(), WM_CHAR, character, 1);
        PostMessageW(focus(), WM_KEYUP, 'A', 0xC0000001);
        settle();
    }
}

}  // namespace qv::win::test
