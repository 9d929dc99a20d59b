#pragma once
// A desktop program put together, the same for every toolkit: the platform
// (a folder of emulated drives, or the system's drives the front end hands
// in), the start-up sequence, the texts, discovery and the drive session
// locks, the program file every Free Area receives, the window's logic with
// its services, and the rules of the close button and the language box. A
// front end (ui/, winui/) hands in its toolkit's pieces through
// DesktopToolkit and delivers its window's and its system's events to the
// logic; no workflow lives in either.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/AppServices.h"
#include "app/LanguageTexts.h"
#include "app/MainView.h"
#include "app/TFm_Main.h"
#include "app/ViewEvents.h"
#include "app/startup/Startup.h"
#include "frontend/ProgressDialog.h"
#include "frontend/Prompter.h"
#include "lang/LanguageTable.h"
#include "platform/Clock.h"
#include "platform/DeviceTree.h"
#include "platform/DriveLock.h"
#include "platform/DriveLockWait.h"
#include "platform/LoginAttempts.h"
#include "platform/ProgramFileSource.h"
#include "platform/SecretMemory.h"
#include "util/Config.h"

namespace qv {

class DeviceProgramInstaller;
class DiscoveryScanner;
class DriveLocks;
class EmulatorPlatform;
class EmulatorDeviceTree;

struct DesktopOptions {
    std::optional<std::string> emulatorFolder;  // the emulator platform on this folder; else the system's drives
    std::vector<std::string> arguments;         // after the program name and the program's own options
    Clock* clock = nullptr;                     // the platform clock; a steady clock when null
    // The file each Free Area the setup or format run formats receives (UTF-8):
    // programFile when named, else the front end's own (DesktopToolkit::programFileToPlace);
    // none when placeProgramFile is off.
    bool placeProgramFile = true;
    std::string programFile;
    // The drive configuration placed beside it as quenvault.conf: the file this
    // run reads (none when empty), or, with configFromHelper, the configuration
    // the program holds, written from memory.
    std::string configFile;
    bool configFromHelper = false;
};

// Splits the command line: "--emulator DIR" (or "--emulator=DIR") is taken
// out, everything else stays in order for the start-up's first-argument rule.
// The emulator folder falls back to QUENVAULT_EMULATOR_DIR; a folder named on
// the command line is put into that variable, for the relaunched copy, which
// gets only its switch.
DesktopOptions parseDesktopCommandLine(const std::vector<std::string>& commandLine);

// The same, into a front end's own options (which extend DesktopOptions; the
// rest stay at their defaults).
template <class FrontEndOptions>
FrontEndOptions parseDesktopCommandLineInto(const std::vector<std::string>& commandLine) {
    FrontEndOptions options;
    static_cast<DesktopOptions&>(options) = parseDesktopCommandLine(commandLine);
    return options;
}

// Names the plug instance of a drive (for the shared attempt counts).
using DrivePlugKeyOf = std::function<std::optional<std::string>(std::string_view driveName)>;

// The system's drives as the front end reaches them. owner keeps the pieces
// alive; a null locker means the drives cannot be reached at all.
struct SystemDrives {
    std::shared_ptr<void> owner;
    DeviceTree* tree = nullptr;
    DeviceOpener* opener = nullptr;
    DriveLocker* locker = nullptr;
    DeviceEjector* ejector = nullptr;
    DrivePlugKeyOf plugKey;  // none where the system cannot tell a drive's plug instance
    // Mounts for the user and the file manager (the Login page's choice to
    // open the area after unlocking); none where the system offers neither.
    VolumeMounter* mounter = nullptr;
    FolderOpener* folderOpener = nullptr;
};

// The start-up's view of the system (files, settings, processes, disk access).
struct DesktopSystem {
    std::unique_ptr<FileSystem> files;
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<ProcessTable> processes;
    std::unique_ptr<DiskAccessProbe> diskProbe;
};

// What the logic asks of the notification area and the window as a whole,
// for the front end's shell to call.
struct ShellActions {
    std::function<void(TrayClick click)> trayClick;  // TFm_Main::OnTrayIcon
    std::function<void()> exitItem;                  // the menu's only item
    std::function<void()> closeRequest;              // the close the logic asks for
    std::function<void()> terminate;                 // ends the program now
};

// The pieces that sit on the main window, made once the texts are loaded.
struct WindowPieces {
    std::unique_ptr<DriveLockWaitNotice> driveWaitBox;  // made only when there is a drive locker
    std::unique_ptr<Prompter> prompter;
    std::unique_ptr<Shell> shell;
    std::unique_ptr<DialogHost> dialogs;
};

// A toolkit's part of the desktop program.
class DesktopToolkit {
public:
    virtual ~DesktopToolkit() = default;
    // Before any window: another copy runs; told with OK alone.
    virtual void tellAnotherInstance(const std::string& message, std::string_view caption) = 0;
    // The main window, made but not shown; nullptr when it cannot be made.
    virtual std::unique_ptr<MainView> makeWindow() = 0;
    // The system's drives, when no emulator folder is given.
    virtual SystemDrives systemDrives() = 0;
    // The failed password attempts every program of the user shares, for the
    // drives keyOf names; nullptr where the system keeps none (then the
    // program counts on its own).
    virtual std::unique_ptr<LoginAttempts> sharedLoginAttempts(DrivePlugKeyOf keyOf) = 0;
    // The texts are loaded; the window may take its words from them.
    virtual void textsLoaded(const TextTable& /*texts*/) {}
    virtual WindowPieces makeWindowPieces(const TextTable& texts, bool withDriveWaitBox, ShellActions actions) = 0;
    // The file to place on Free Areas when none is named; nullopt: none.
    virtual std::optional<std::string> programFileToPlace() = 0;
    // Whether the notification area can hold the program's icon.
    virtual bool trayAvailable() const = 0;
    // The window's actions go to sink.
    virtual void setEventSink(EventSink sink) = 0;
    // The logic exists: volumes, the session's end and the timers start to arrive.
    virtual void startWatching() = 0;
    virtual void showWindow() = 0;
    // PCMain and its pages get a white background (where the window does not paint them so itself).
    virtual void whitenPages() {}
    // Ends the event loop with code; the window goes out of sight.
    virtual void endLoop(int code) = 0;
};

class DesktopAssembly {
public:
    DesktopAssembly(DesktopOptions options, Config config, DesktopSystem system);
    ~DesktopAssembly();
    DesktopAssembly(const DesktopAssembly&) = delete;
    DesktopAssembly& operator=(const DesktopAssembly&) = delete;

    // Process entry, window creation and first showing, with the toolkit's
    // pieces (toolkit outlives this assembly's use of it: the program that
    // holds both). Returns an exit code when the program ends before its
    // event loop (refused second instance, relaunch, no window, an end asked
    // for during the first showing), nullopt when the window is up.
    std::optional<int> start(DesktopToolkit& toolkit);

    // The language box's change.
    void languageChanged(int item);
    // The window's close button: without a notification area a hidden window
    // could not be brought back, so closing it leaves through "Lock && Exit".
    void closeButton();
    // The close the logic asked for, once the handler that asked has returned.
    void closeRequested();
    // Ends the program with code (once).
    void end(int code);

    bool hasLogic() const { return logic_ != nullptr; }
    TFm_Main& logic() { return *logic_; }
    MainView& window() { return *window_; }
    Prompter& prompter() { return *prompter_; }
    Shell& shell() { return *shell_; }
    DialogHost& dialogs() { return *dialogs_; }
    DriveLockWaitNotice* driveWaitBox() { return waitBox_.get(); }
    EmulatorPlatform* emulator() { return emulator_.get(); }
    const TextTable& texts() const { return *texts_; }
    const StartupState& startup() const { return startup_; }
    Clock& clock() { return *clock_; }
    bool ended() const { return ended_; }
    int exitCode() const { return exitCode_; }

private:
    void buildPlatform();
    void placeProgramFile();
    void wireWindow();

    // The members are declared in the order that makes their teardown right:
    // each goes before everything it uses, so the logic goes first, then its
    // services, the files it places, the window's pieces, discovery, the
    // session locks and their wait box, the window, the texts and the drives.
    DesktopToolkit* toolkit_ = nullptr;
    DesktopOptions options_;
    Config config_;
    std::unique_ptr<SteadyClock> steadyClock_;
    Clock* clock_ = nullptr;
    DesktopSystem system_;
    std::unique_ptr<StartupPlatform> startupPlatform_;

    std::unique_ptr<EmulatorPlatform> emulator_;
    SystemDrives systemDrives_;
    DeviceTree* tree_ = nullptr;
    DeviceOpener* opener_ = nullptr;
    DriveLocker* locker_ = nullptr;  // none when the drives cannot be reached
    DeviceEjector* ejector_ = nullptr;
    std::unique_ptr<LoginAttempts> loginAttempts_;

    LanguageTable table_;
    StartupState startup_;
    std::unique_ptr<LanguageTexts> texts_;
    std::unique_ptr<CodePagePasswordEncoder> encoder_;
    std::unique_ptr<MainView> window_;
    std::unique_ptr<DriveLockWaitNotice> waitBox_;  // over the window; outlives driveLocks_, which points to it
    std::unique_ptr<DriveLocks> driveLocks_;
    std::unique_ptr<DiscoveryScanner> scanner_;
    std::unique_ptr<Prompter> prompter_;
    std::unique_ptr<Shell> shell_;
    std::unique_ptr<DialogHost> dialogs_;
    std::unique_ptr<ProgramFileSource> programFile_;
    std::unique_ptr<ProgramFileSource> configFile_;
    std::unique_ptr<DeviceProgramInstaller> installer_;
    std::unique_ptr<AppServices> services_;
    SecretPtr<TFm_Main> logic_;  // its drive records hold the security blocks and hints
    bool ended_ = false;
    int exitCode_ = 0;
};

}  // namespace qv
