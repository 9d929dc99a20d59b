#pragma once
// The Qt desktop program: the desktop program put together
// (app/startup/DesktopAssembly.h) with the Qt window, the message boxes, the
// progress dialogs, the notification-area icon, the drive wait box, the
// device watch and the session end, on Linux's drives (through the privileged
// helper) or a folder of emulated ones. main() makes one; the end-to-end tests
// make theirs with a virtual clock and answer the message boxes themselves.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QTimer>

#include "app/startup/DesktopAssembly.h"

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

struct ProgramOptions : DesktopOptions {
    bool watchSessionEnd = true;  // session manager, logind and signals
    // Tests answer the message boxes and run the dialogs' timers themselves.
    std::function<Answer(const std::string& text, const std::string& caption, Buttons buttons)> answerer;
    std::function<void(std::uint64_t ms, std::function<void()> then)> dialogWaiter;
    // An installed program's drives: the helper already started, which handed
    // over the drive configuration (it serves the drives too).
    std::shared_ptr<linuxhelper::HelperClient> helper;
    // How the program ends its event loop; QCoreApplication::exit when empty.
    std::function<void(int code)> exitLoop;
};

class DesktopProgram final : private DesktopToolkit {
public:
    DesktopProgram(ProgramOptions options, Config config);
    ~DesktopProgram() override;
    DesktopProgram(const DesktopProgram&) = delete;
    DesktopProgram& operator=(const DesktopProgram&) = delete;

    // Process entry, window creation and first showing. Returns an exit code
    // when the program ends before its event loop (refused second instance,
    // relaunch), nullopt when the window is up.
    std::optional<int> start() { return assembly_.start(*this); }

    // Checks the logic's timers (the front end's part of TimerDeviceChange).
    void pollTimers();
    // A volume arrived or was removed.
    void deviceEvent(DeviceChange event);
    // The language box's change.
    void languageChanged(int item) { assembly_.languageChanged(item); }
    // Closing: the window's close button, and the close the logic asks for.
    void closeButton() { assembly_.closeButton(); }
    void closeRequested() { assembly_.closeRequested(); }

    MainWindow& window() { return *window_; }
    TFm_Main& logic() { return assembly_.logic(); }
    MessageBoxPrompter& prompter() { return *prompter_; }
    QtDialogHost& dialogs() { return *dialogs_; }
    DesktopShell& shell() { return *shell_; }
    EmulatorFolderWatch* emulatorWatch() { return emulatorWatch_.get(); }
    SessionEnd* sessionEnd() { return sessionEnd_.get(); }
    DriveWaitBox* driveWaitBox() { return waitBox_; }
    const StartupState& startup() const { return assembly_.startup(); }
    bool ended() const { return assembly_.ended(); }

private:
    // The toolkit's part (DesktopToolkit).
    void tellAnotherInstance(const std::string& message, std::string_view caption) override;
    std::unique_ptr<MainView> makeWindow() override;
    SystemDrives systemDrives() override;
    std::unique_ptr<LoginAttempts> sharedLoginAttempts(DrivePlugKeyOf keyOf) override;
    void textsLoaded(const TextTable& texts) override;
    WindowPieces makeWindowPieces(const TextTable& texts, bool withDriveWaitBox, ShellActions actions) override;
    std::optional<std::string> programFileToPlace() override;
    bool trayAvailable() const override;
    void setEventSink(EventSink sink) override;
    void startWatching() override;
    void showWindow() override;
    void whitenPages() override;
    void endLoop(int code) override;

    ProgramOptions options_;
    // The assembly owns the window and its pieces; these name them by their Qt types.
    MainWindow* window_ = nullptr;
    MessageBoxPrompter* prompter_ = nullptr;
    DesktopShell* shell_ = nullptr;
    QtDialogHost* dialogs_ = nullptr;
    DriveWaitBox* waitBox_ = nullptr;
    // The assembly, then what delivers events to its logic: the watches and
    // the timer go first, before the logic they call.
    DesktopAssembly assembly_;
    std::unique_ptr<EmulatorFolderWatch> emulatorWatch_;
    std::unique_ptr<UdevWatch> udevWatch_;
    std::unique_ptr<SessionEnd> sessionEnd_;
    QTimer poll_;
};

}  // namespace qv::ui
