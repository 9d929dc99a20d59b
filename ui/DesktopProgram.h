#pragma once
// The desktop program put together: the platform (emulator folder or Linux),
// the start-up sequence, the main window's logic with its Qt window, the
// message boxes, the progress dialogs, the notification-area icon, the device
// watch and the session end. main() makes one; the end-to-end tests make
// theirs with a virtual clock and answer the message boxes themselves.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QTimer>

#include "operations/DriveLocks.h"
#include "app/LanguageAdapters.h"
#include "app/TFm_Main.h"
#include "app/startup/Startup.h"
#include "format/ProgramFile.h"
#include "lang/LanguageTable.h"
#include "platform/Clock.h"
#include "platform/DeviceTree.h"
#include "platform/SecretMemory.h"
#include "util/Config.h"

namespace qv {
class DeviceProgramInstaller;
class EmulatorPlatform;
class DiscoveryScanner;
class LinuxFileSystem;
class LinuxSettings;
class LinuxProcessTable;
class LinuxDiskAccessProbe;
}  // namespace qv
namespace qv::linuxhelper {
class HelperClient;
}

namespace qv::ui {

class MainWindow;
class MessageBoxPrompter;
class DriveWaitBox;
class DesktopShell;
class QtDialogHost;
class EmulatorFolderWatch;
class UdevWatch;
class SessionEnd;
class RunningProgramFile;

struct ProgramOptions {
    std::optional<std::string> emulatorFolder;  // the emulator platform on this folder; else Linux
    std::vector<std::string> arguments;         // after the program name and the program's own options
    Clock* clock = nullptr;                     // the platform clock; a steady clock when null
    bool watchSessionEnd = true;                // session manager, logind and signals
    // Tests answer the message boxes and run the dialogs' timers themselves.
    std::function<Answer(const std::string& text, const std::string& caption, Buttons buttons)> answerer;
    std::function<void(std::uint64_t ms, std::function<void()> then)> dialogWaiter;
    // The running program file goes onto each Free Area the setup formats
    // (programFile names another file to place instead).
    bool placeProgramFile = true;
    std::string programFile;
    // The drive configuration placed beside it as quenvault.conf: the file this
    // run reads (none when empty), or, with configFromHelper, the configuration
    // the program holds, written from memory.
    std::string configFile;
    // An installed program's drives: the helper already started, which handed
    // over the drive configuration (it serves the drives too).
    std::shared_ptr<linuxhelper::HelperClient> helper;
    bool configFromHelper = false;
    // How the program ends its event loop; QCoreApplication::exit when empty.
    std::function<void(int code)> exitLoop;
};

// Splits the command line: "--emulator DIR" (or "--emulator=DIR") is taken
// out, everything else stays in order for the start-up's first-argument rule.
// The emulator folder falls back to QUENVAULT_EMULATOR_DIR.
ProgramOptions parseCommandLine(const std::vector<std::string>& commandLine);

class DesktopProgram {
public:
    DesktopProgram(ProgramOptions options, Config config);
    ~DesktopProgram();
    DesktopProgram(const DesktopProgram&) = delete;
    DesktopProgram& operator=(const DesktopProgram&) = delete;

    // Process entry, window creation and first showing. Returns an exit code
    // when the program ends before its event loop (refused second instance,
    // relaunch), nullopt when the window is up.
    std::optional<int> start();

    // Checks the logic's timers (the front end's part of TimerDeviceChange).
    void pollTimers();
    // A volume arrived or was removed.
    void deviceEvent(DeviceChange event);
    // The language box's change.
    void languageChanged(int item);
    // Closing: the window's close button, and the close the logic asks for.
    void closeButton();
    void closeRequested();

    MainWindow& window() { return *window_; }
    TFm_Main& logic() { return *logic_; }
    MessageBoxPrompter& prompter() { return *prompter_; }
    QtDialogHost& dialogs() { return *dialogs_; }
    DesktopShell& shell() { return *shell_; }
    EmulatorFolderWatch* emulatorWatch() { return emulatorWatch_.get(); }
    SessionEnd* sessionEnd() { return sessionEnd_.get(); }
    DriveWaitBox* driveWaitBox() { return waitBox_.get(); }
    const StartupState& startup() const { return startup_; }
    bool ended() const { return ended_; }

private:
    void buildPlatform();
    void wireWindow();
    void endProgram(int code);

    ProgramOptions options_;
    Config config_;
    std::unique_ptr<SteadyClock> steadyClock_;
    Clock* clock_ = nullptr;

    std::unique_ptr<LinuxFileSystem> files_;
    std::unique_ptr<LinuxSettings> settings_;
    std::unique_ptr<LinuxProcessTable> processes_;
    std::unique_ptr<LinuxDiskAccessProbe> diskProbe_;
    std::unique_ptr<StartupPlatform> startupPlatform_;
    std::unique_ptr<EmulatorPlatform> emulator_;
    std::unique_ptr<DeviceTree> linuxTree_;
    std::shared_ptr<linuxhelper::HelperClient> helper_;
    std::unique_ptr<DeviceOpener> noOpener_;
    DeviceTree* tree_ = nullptr;
    DeviceOpener* opener_ = nullptr;
    DriveLocker* locker_ = nullptr;  // none when the drives cannot be reached
    std::unique_ptr<DriveLocks> driveLocks_;
    std::unique_ptr<LoginAttempts> loginAttempts_;
    std::unique_ptr<DriveWaitBox> waitBox_;

    LanguageTable table_;
    StartupState startup_;
    std::unique_ptr<LanguageTexts> texts_;
    std::unique_ptr<CodePagePasswordEncoder> encoder_;
    std::unique_ptr<DiscoveryScanner> scanner_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<MessageBoxPrompter> prompter_;
    std::unique_ptr<DesktopShell> shell_;
    std::unique_ptr<QtDialogHost> dialogs_;
    std::unique_ptr<AppServices> services_;
    SecretPtr<TFm_Main> logic_;  // its drive records hold the security blocks and hints
    std::unique_ptr<RunningProgramFile> programFile_;
    std::unique_ptr<format::ProgramFileSource> configFile_;
    std::unique_ptr<DeviceProgramInstaller> installer_;
    std::unique_ptr<EmulatorFolderWatch> emulatorWatch_;
    std::unique_ptr<UdevWatch> udevWatch_;
    std::unique_ptr<SessionEnd> sessionEnd_;
    QTimer poll_;
    bool ended_ = false;
};

}  // namespace qv::ui
