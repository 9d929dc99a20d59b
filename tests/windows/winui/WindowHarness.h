#pragma once
// The Windows desktop program end to end under wine: the real program
// (winui/DesktopProgram.h) on a folder of emulated drives, driven through
// the window's own messages (mouse, characters, keys, the notification
// icon's callback) and its message loop. Message boxes are answered here
// and recorded; the dialogs run their real one-second timer.
#include <windows.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "frontend/Prompter.h"
#include "tests/app/AppFixture.h"
#include "winui/DesktopProgram.h"
#include "winui/MainWindow.h"

namespace qv::win::test {

// Sectors: half of the emulated 4 GiB drive's user space, roughly.
inline constexpr std::uint32_t kHalf = 3'932'160;

struct Box {
    std::string text;
    std::string caption;
    Buttons buttons;
};

class WindowHarness {
public:
    WindowHarness();
    ~WindowHarness();

    // Starts the program (as "DEBUG": in place, no relocation), runs its first
    // showing and chooses English, whatever an earlier run chose.
    void start();
    // The user's choice of item 0..3 in the language box.
    void chooseLanguage(int item);
    DesktopProgram& program() { return *program_; }
    MainWindow& window() { return program_->window(); }
    TFm_Main& logic() { return program_->logic(); }

    // Runs what is waiting in the message queue.
    void settle();
    // Runs the message loop for that long (the program's own timers are real).
    void wait(DWORD ms);
    // Runs the loop until the volumes that came or went (a lock, an unlock) have
    // been seen and the device list read anew: the emulator's folder is looked
    // at every half second, an arrival is read two seconds later.
    void waitForDeviceList();
    // The system's notice that a volume arrived, sent to the program's event window.
    void volumeArrived();
    // The mouse moved to, pressed and released on the middle of a control.
    void hover(Control control);
    void click(Control control);
    // Press at one point of the client area (logical pixels), move to another, release there.
    void drag(POINT from, POINT to);
    // Characters typed into an edit box, then Enter when asked.
    void type(Control control, const std::wstring& text, bool enter = false);
    // The keyboard alone: a key pressed and released on whatever has the
    // focus (the frame when nothing has), with Ctrl and Shift held when asked;
    // characters typed there.
    void key(UINT virtualKey, bool control = false, bool shift = false);
    void typeKeys(const std::wstring& text);
    HWND focus() const;
    std::string caption(Control control);

    Config config;
    testing::EmulatedDriveFolder drives;
    std::deque<Answer> answers;  // the next message boxes' answers; Ok when none is left
    std::vector<Box> boxes;      // every message box, in order

private:
    void postMouse(UINT message, POINT logical, WPARAM keys = 0);

    std::unique_ptr<DesktopProgram> program_;
};

}  // namespace qv::win::test
