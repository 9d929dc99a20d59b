#pragma once
// The Windows desktop program put together: the platform (a folder of
// emulated drives, or the system's drives), the start-up sequence, the main
// window's logic over the Win32 window, the message boxes, the progress
// dialogs, the notification-area icon, and the device and session messages
// through the event window. wWinMain makes one; the end-to-end tests make
// theirs and answer the message boxes themselves. No workflow lives here.
#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AppServices.h"
#include "operations/DriveLocks.h"
#include "app/LanguageAdapters.h"
#include "app/TFm_Main.h"
#include "app/startup/Startup.h"
#include "lang/LanguageTable.h"
#include "platform/DeviceTree.h"
#include "platform/SecretMemory.h"
#include "util/Config.h"
#include "winui/DriveWaitBox.h"
#include "winui/TrayIcon.h"
#include "winui/WinPrompter.h"

namespace qv {
class DeviceProgramInstaller;
class DiscoveryScanner;
class EmulatorPlatform;
class EmulatorVolumeWatch;
}  // namespace qv

namespace qv::win {

class MainWindow;
class WinShell;
class WinDialogHost;
class EventWindow;
class WindowsFileSystem;
class WindowsSettings;
class WindowsProcessTable;
class WindowsDiskAccessProbe;
class WindowsDeviceTree;
class WindowsDeviceOpener;
class WindowsDriveLocker;
class WindowsEjector;
class ProgramFileOnDisk;

struct ProgramOptions {
    std::optional<std::string> emulatorFolder;  // the emulator platform on this folder; else the system's drives
    std::vector<std::string> arguments;         // after the program name and the program's own options
    WinPrompter::Answerer answerer;             // tests answer the message boxes
    std::function<bool(TrayMenu& menu, POINT at)> openTrayMenu;  // tests choose the menu's item
    // The file each Free Area the setup or format run writes receives: the
    // running program unless another is named; none when placeProgramFile is off.
    bool placeProgramFile = true;
    std::wstring programFile;
    // The drive configuration placed beside it as quenvault.conf: the file this
    // run reads (none when empty).
    std::wstring configFile;
};

// Splits the command line: "--emulator DIR" (or "--emulator=DIR") is taken
// out, everything else stays in order for the start-up's first-argument rule.
// The folder falls back to QUENVAULT_EMULATOR_DIR.
ProgramOptions parseCommandLine(const std::vector<std::string>& commandLine);

class DesktopProgram {
public:
    DesktopProgram(ProgramOptions options, Config config);
    ~DesktopProgram();
    DesktopProgram(const DesktopProgram&) = delete;
    DesktopProgram& operator=(const DesktopProgram&) = delete;

    // Process entry, window creation and first showing. Returns an exit code
    // when the program ends before its message loop (refused second instance,
    // relaunch, no window), nullopt when the window is up.
    std::optional<int> start();
    // Runs the message loop until the program ends; its exit code.
    int run();

    MainWindow& window() { return *window_; }
    TFm_Main& logic() { return *logic_; }
    WinShell& shell() { return *shell_; }
    WinDialogHost& dialogs() { return *dialogs_; }
    const DriveWaitBox* driveWaitBox() const { return waitBox_.get(); }
    bool ended() const { return ended_; }
    // The hidden window the system's device and session messages arrive at.
    HWND eventWindow() const;
    // The message that closes the window for the logic (the close the logic asked for).
    static constexpr UINT kCloseRequestMessage = WM_APP + 1;

private:
    LANGID interfaceLanguage() const;  // the number of the language the window shows
    void buildPlatform();
    void wireWindow();
    void languageChanged(int item);
    void closeButton();
    void closeRequested();
    void endProgram(int code);
    void pollTimers();
    std::optional<LRESULT> windowMessage(UINT message, WPARAM wParam, LPARAM lParam);

    ProgramOptions options_;
    Config config_;
    SteadyClock clock_;
    std::unique_ptr<WindowsFileSystem> files_;
    std::unique_ptr<WindowsSettings> settings_;
    std::unique_ptr<WindowsProcessTable> processes_;
    std::unique_ptr<WindowsDiskAccessProbe> diskProbe_;
    std::unique_ptr<StartupPlatform> startupPlatform_;

    std::unique_ptr<EmulatorPlatform> emulator_;
    std::unique_ptr<WindowsDeviceTree> systemTree_;
    std::unique_ptr<WindowsDeviceOpener> systemOpener_;
    std::unique_ptr<WindowsDriveLocker> systemLocker_;
    std::unique_ptr<WindowsEjector> ejector_;
    DeviceTree* tree_ = nullptr;
    DeviceOpener* opener_ = nullptr;
    DriveLocker* locker_ = nullptr;
    std::unique_ptr<DriveWaitBox> waitBox_;  // outlives driveLocks_, which points to it
    std::unique_ptr<DriveLocks> driveLocks_;

    LanguageTable table_;
    StartupState startup_;
    std::unique_ptr<LanguageTexts> texts_;
    std::unique_ptr<CodePagePasswordEncoder> encoder_;
    std::unique_ptr<DiscoveryScanner> scanner_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<WinPrompter> prompter_;
    std::unique_ptr<WinShell> shell_;
    std::unique_ptr<WinDialogHost> dialogs_;
    std::unique_ptr<ProgramFileOnDisk> programFile_;
    std::unique_ptr<ProgramFileOnDisk> configFile_;
    std::unique_ptr<DeviceProgramInstaller> installer_;
    std::unique_ptr<AppServices> services_;
    SecretPtr<TFm_Main> logic_;  // its drive records hold the security blocks and hints
    std::unique_ptr<EventWindow> events_;
    std::unique_ptr<EmulatorVolumeWatch> emulatorWatch_;  // the emulator folder's volumes, looked at on the timer
    unsigned pollTicks_ = 0;
    HICON trayIcon_ = nullptr;
    UINT_PTR pollTimer_ = 0;
    bool ended_ = false;
    int exitCode_ = 0;
};

}  // namespace qv::win
