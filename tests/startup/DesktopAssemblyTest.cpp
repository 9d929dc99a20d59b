// The desktop program put together over a toolkit of recorders, on emulated
// drives: what it hands the toolkit and in which order, and the close
// button's rule (without a notification area the window's close locks every
// drive and ends the program; with one it only hides the window), read back
// from the drives.
#include <gtest/gtest.h>

#include "app/startup/DesktopAssembly.h"
#include "device/VendorCommands.h"
#include "platform/emulator/EmulatorPlatform.h"
#include "tests/app/AppFixture.h"
#include "tests/lang/MemoryFileSystem.h"
#include "tests/lang/RecordingLanguageView.h"
#include "tests/support/TestSystem.h"

namespace qv {
namespace {

using testing::EmulatedDriveFolder;
using testing::RecordingDialogHost;
using testing::RecordingView;
using testing::ScriptedPrompter;

// Answers the start-up questions so that the program goes on in this process: no relocation is
// needed and an instance number is granted. A start of another program would fail.
class OneProgramRunning final : public ProcessTable {
public:
    std::string programFilePath() override { return "/opt/quenvault/quenvault"; }
    bool programFileNeedsRelocation() override { return false; }
    std::optional<int> registerInstance() override { return 1; }
    std::optional<std::vector<std::string>> runningImageNames() override { return std::nullopt; }
    bool startProgram(const std::string&, const std::vector<std::string>&, const std::string&) override {
        return false;
    }
};

class NoDirectAccess final : public DiskAccessProbe {
public:
    bool probeDirectDiskAccess() override { return false; }
};

// A shell whose close request goes back to the program, as the windows' shells do.
class ForwardingShell final : public Shell {
public:
    // Holds the step list by reference. The list belongs to the toolkit, which must therefore
    // outlive the shell.
    explicit ForwardingShell(ShellActions actions, std::vector<std::string>& steps)
        : actions_(std::move(actions)), steps_(steps) {}
    void addTrayIcon(const std::string&) override { steps_.push_back("add-icon"); }
    void removeTrayIcon() override {}
    void showWindow() override {}
    void hideWindow() override { steps_.push_back("hide"); }
    void bringToFront() override {}
    std::optional<ScreenPoint> cursorPosition() const override { return std::nullopt; }
    void openTrayMenu(ScreenPoint, const std::string&) override {}
    // The request is not recorded; what the program does in answer shows up as later steps.
    void requestClose() override { actions_.closeRequest(); }
    void terminate() override { actions_.terminate(); }

private:
    ShellActions actions_;
    std::vector<std::string>& steps_;
};

// Writes the calls that matter for the order into one list, shared with the shell it makes, so
// window, shell and loop steps can be compared as a single sequence.
class RecordingToolkit final : public DesktopToolkit {
public:
    explicit RecordingToolkit(Clock& clock) : clock_(clock) {}

    void tellAnotherInstance(const std::string& message, std::string_view) override {
        steps.push_back("another:" + message);
    }
    std::unique_ptr<MainView> makeWindow() override {
        steps.push_back("window");
        auto view = std::make_unique<RecordingView>();
        // The program owns the view; this pointer is for looking at it and is valid as long as the
        // program keeps the view.
        window = view.get();
        return view;
    }
    SystemDrives systemDrives() override {
        // Marks the test as failed but lets it run on, since the function still has to return a
        // value.
        ADD_FAILURE() << "the system's drives were asked for beside an emulator folder";
        return {};
    }
    std::unique_ptr<LoginAttempts> sharedLoginAttempts(DrivePlugKeyOf) override { return nullptr; }
    void textsLoaded(const TextTable&) override { steps.push_back("texts"); }
    WindowPieces makeWindowPieces(const TextTable&, bool withDriveWaitBox, ShellActions actions) override {
        steps.push_back(withDriveWaitBox ? "pieces with wait box" : "pieces");
        WindowPieces pieces;
        auto prompter = std::make_unique<ScriptedPrompter>();
        // The local variable hides the member of the same name, hence this->. The pointer is taken
        // before the move, which leaves the local one empty.
        this->prompter = prompter.get();
        pieces.prompter = std::move(prompter);
        pieces.shell = std::make_unique<ForwardingShell>(std::move(actions), steps);
        pieces.dialogs = std::make_unique<RecordingDialogHost>(clock_);
        return pieces;
    }
    std::optional<std::string> programFileToPlace() override { return std::nullopt; }
    bool trayAvailable() const override { return tray; }
    // The sink itself is dropped, so no events reach the program through this toolkit.
    void setEventSink(EventSink) override { steps.push_back("sink"); }
    void startWatching() override { steps.push_back("watch"); }
    void showWindow() override { steps.push_back("show"); }
    void endLoop(int code) override { steps.push_back("end:" + std::to_string(code)); }

    // Whether a notification area exists; a test that wants none clears it before startProgram().
    bool tray = true;
    std::vector<std::string> steps;
    RecordingView* window = nullptr;
    ScriptedPrompter* prompter = nullptr;

private:
    Clock& clock_;
};

class DesktopAssemblyTest : public ::testing::Test {
protected:
    DesktopAssemblyTest() {
        // The drive has to be plugged in before it can be set up. The setup leaves it unlocked,
        // which the close tests rely on.
        drives.plug("drive1");
        drives.setUp("drive1", testing::kHalf, "Secret1", true);
    }

    // Builds and starts the program on the emulator folder, with in-memory files and settings in
    // place of the user's own. It is called by each test and not by the constructor, so a test can
    // change the toolkit first.
    DesktopAssembly& startProgram() {
        DesktopOptions options;
        options.emulatorFolder = drives.folder();
        options.arguments = {"DEBUG"};
        options.clock = &clock;
        DesktopSystem system;
        system.files = std::make_unique<test::MemoryFileSystem>();
        system.settings = std::make_unique<test::MemorySettings>();
        system.processes = std::make_unique<OneProgramRunning>();
        system.diskProbe = std::make_unique<NoDirectAccess>();
        program = std::make_unique<DesktopAssembly>(options, config, std::move(system));
        // An EXPECT, because the ASSERT macros return without a value and cannot be used in a
        // function that returns one.
        EXPECT_EQ(program->start(toolkit), std::nullopt);
        return *program;
    }

    // The order of these members matters: the drives are built from the configuration and the
    // toolkit from the clock. The program comes last and so is destroyed first, while the toolkit,
    // the step list and the clock it uses still exist.
    Config config = testing::loadTestConfig();
    VirtualClock clock;
    EmulatedDriveFolder drives{config};
    RecordingToolkit toolkit{clock};
    std::unique_ptr<DesktopAssembly> program;
};

TEST_F(DesktopAssemblyTest, BuildsTheWindowItsPiecesAndTheLogicInOrderAndListsTheDrives) {
    startProgram();
    // The texts come before the pieces, which are made with them, and the sink before the watching
    // that feeds it. The icon is added after the window is shown.
    const std::vector<std::string> expected{"window", "texts",   "pieces with wait box", "sink", "watch",
                                            "show",   "add-icon"};
    EXPECT_EQ(toolkit.steps, expected);
    ASSERT_NE(toolkit.window, nullptr);
    ASSERT_EQ(toolkit.window->devices.size(), 1u);
    // rfind with position 0 looks at the start of the text alone, so this tests the prefix and
    // leaves the rest of the entry open.
    EXPECT_EQ(toolkit.window->devices[0].rfind("Disk (drive1) ", 0), 0u) << toolkit.window->devices[0];
    EXPECT_FALSE(program->ended());
}

TEST_F(DesktopAssemblyTest, WithoutANotificationAreaTheCloseButtonLocksEveryDriveAndEnds) {
    toolkit.tray = false;
    DesktopAssembly& started = startProgram();
    // Without this check a drive that was locked from the start would make the test pass for
    // nothing.
    ASSERT_NE(drives.state("drive1").lockState, kAreaLocked);
    toolkit.steps.clear();

    started.closeButton();

    EXPECT_EQ(drives.state("drive1").lockState, kAreaLocked);
    EXPECT_TRUE(started.ended());
    // The whole list is compared, so a hide step before the end would fail as well.
    EXPECT_EQ(toolkit.steps, std::vector<std::string>{"end:0"});
    // The end is told once, whatever asks for it again.
    started.end(3);
    // The later code 3 neither replaces the first one nor reaches the toolkit.
    EXPECT_EQ(started.exitCode(), 0);
    EXPECT_EQ(toolkit.steps.size(), 1u);
}

TEST_F(DesktopAssemblyTest, WithANotificationAreaTheCloseButtonOnlyHidesTheWindow) {
    DesktopAssembly& started = startProgram();
    toolkit.steps.clear();

    started.closeButton();

    EXPECT_NE(drives.state("drive1").lockState, kAreaLocked);
    EXPECT_FALSE(started.ended());
    // The step comes from the shell and not from the toolkit: the close button leads the program
    // to the shell's hideWindow(), and endLoop() is not called.
    EXPECT_EQ(toolkit.steps, std::vector<std::string>{"hide"});
}

TEST(DesktopCommandLine, TakesOutTheEmulatorFolderAndKeepsTheRestInOrder) {
    // The parser falls back to this variable, so a value set outside the tests would give the
    // cases without a switch a folder.
    qv::testing::unsetEnvironment(kEmulatorDirVariable);
    // The switch is accepted with its folder as the next argument or after an equals sign, and at
    // either end of the line. In both forms switch and folder disappear from the arguments, as
    // {"RUNASTMP", "--emulator=/tmp/drives"} leaves {"RUNASTMP"}.
    const struct {
        std::vector<std::string> commandLine;
        std::optional<std::string> folder;
        std::vector<std::string> arguments;
    } cases[] = {
        {{}, std::nullopt, {}},
        {{"DEBUG"}, std::nullopt, {"DEBUG"}},
        {{"--emulator", "/tmp/drives", "DEBUG"}, "/tmp/drives", {"DEBUG"}},
        {{"RUNASTMP", "--emulator=/tmp/drives"}, "/tmp/drives", {"RUNASTMP"}},
        // A trailing switch without its folder stays an argument.
        {{"DEBUG", "--emulator"}, std::nullopt, {"DEBUG", "--emulator"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.commandLine.empty() ? std::string("(none)") : c.commandLine.front());
        const DesktopOptions options = parseDesktopCommandLine(c.commandLine);
        EXPECT_EQ(options.emulatorFolder, c.folder);
        EXPECT_EQ(options.arguments, c.arguments);
        // Cleared again after each case, so none of them can pass a folder on to the next.
        qv::testing::unsetEnvironment(kEmulatorDirVariable);
    }
}

TEST(DesktopCommandLine, TheFolderFallsBackToTheVariable) {
    qv::testing::setEnvironment(kEmulatorDirVariable, "/tmp/from-the-environment");
    EXPECT_EQ(parseDesktopCommandLine({"DEBUG"}).emulatorFolder, "/tmp/from-the-environment");
    // The environment belongs to the whole process, so a value left here would reach the tests
    // that run later.
    qv::testing::unsetEnvironment(kEmulatorDirVariable);
}

}  // namespace
}  // namespace qv
