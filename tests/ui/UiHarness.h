#pragma once
// The desktop program on emulated drives for the end-to-end tests and the
// screenshots: a drive folder, a scratch home for the program's settings and
// work folders, a virtual clock, and message boxes answered in code.
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>

#include "frontend/Prompter.h"
#include "platform/Clock.h"
#include "tests/app/AppFixture.h"
#include "ui/DesktopProgram.h"
#include "ui/MainWindow.h"

namespace qv::ui::testing {

// Sectors: half of the emulated 4 GiB drive's user space, roughly.
inline constexpr std::uint32_t kHalf = 3'932'160;

// The offscreen Qt application shared by a test program.
QApplication& application();

// Points the program's settings and work folders at a scratch folder for the
// harness's lifetime.
class ScratchHome {
public:
    ScratchHome();
    ~ScratchHome();
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

struct Box {
    std::string text;
    std::string caption;
    Buttons buttons;
};

class UiHarness {
public:
    UiHarness();
    ~UiHarness();

    // Starts the program in place ("DEBUG") on the drive folder.
    void start();
    DesktopProgram& program() { return *program_; }
    MainWindow& window() { return program_->window(); }
    TFm_Main& logic() { return program_->logic(); }

    // Left click on a control at its centre (or at x inside it).
    void click(Control control, int x = -1);
    // Text of a caption or an edit.
    std::string caption(Control control) const;
    bool shown(Control control) const;
    int width(Control control) const;
    // Types into an edit box and releases Enter when asked.
    void type(Control control, const std::string& text, bool enter = false);

    // Lets queued events run.
    void settle();
    // Moves the clock on and lets the program's timers see it.
    void advance(std::uint64_t ms);

    const std::string& folder() const { return folder_; }
    std::string imageOf(const std::string& volume) const { return drives.imagePath(volume); }

    Config config = qv::testing::loadTestConfig();
    VirtualClock clock;
    qv::testing::EmulatedDriveFolder drives{config};
    std::deque<Answer> answers;  // answered in order; Ok once used up
    std::vector<Box> boxes;      // every message box shown
    bool startWatchingSessionEnd = false;
    std::string programFile;  // placed on Free Areas by the setup run; none when empty  // the session-end sources
                              // (signals, logind, session manager)

private:
    ScratchHome home_;
    std::string folder_;
    std::unique_ptr<DesktopProgram> program_;
};

}  // namespace qv::ui::testing
