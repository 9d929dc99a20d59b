#pragma once
// The Windows desktop program: the desktop program put together
// (app/startup/DesktopAssembly.h) with the Win32 window, the message boxes,
// the progress dialogs, the notification-area icon and the drive wait box, on
// the system's drives or a folder of emulated ones, the device and session
// messages arriving at the event window. wWinMain makes one; the end-to-end
// tests make theirs and answer the message boxes themselves.
#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/startup/DesktopAssembly.h"
#include "winui/DriveWaitBox.h"
#include "winui/TrayIcon.h"
#include "winui/WinPrompter.h"

namespace qv {
class EmulatorVolumeWatch;
}  // namespace qv

namespace qv::win {

class MainWindow;
class WinShell;
class WinDialogHost;
class EventWindow;

struct ProgramOptions : DesktopOptions {
    WinPrompter::Answerer answerer;                              // tests answer the message boxes
    std::function<bool(TrayMenu& menu, POINT at)> openTrayMenu;  // tests choose the menu's item
};

class DesktopProgram final : private DesktopToolkit {
public:
    DesktopProgram(ProgramOptions options, Config config);
    ~DesktopProgram() override;
    DesktopProgram(const DesktopProgram&) = delete;
    DesktopProgram& operator=(const DesktopProgram&) = delete;

    // Process entry, window creation and first showing. Returns an exit code
    // when the program ends before its message loop (refused second instance,
    // relaunch, no window), nullopt when the window is up.
    std::optional<int> start() { return assembly_.start(*this); }
    // Runs the message loop until the program ends; its exit code.
    int run();

    MainWindow& window() { return *window_; }
    TFm_Main& logic() { return assembly_.logic(); }
    WinShell& shell() { return *shell_; }
    WinDialogHost& dialogs() { return *dialogs_; }
    const DriveWaitBox* driveWaitBox() const { return waitBox_; }
    bool ended() const { return assembly_.ended(); }
    // The hidden window the system's device and session messages arrive at.
    HWND eventWindow() const;
    // The message that closes the window for the logic (the close the logic asked for).
    static constexpr UINT kCloseRequestMessage = WM_APP + 1;

private:
    // The toolkit's part (DesktopToolkit).
    void tellAnotherInstance(const std::string& message, std::string_view caption) override;
    std::unique_ptr<MainView> makeWindow() override;
    SystemDrives systemDrives() override;
    std::unique_ptr<LoginAttempts> sharedLoginAttempts(DrivePlugKeyOf keyOf) override;
    WindowPieces makeWindowPieces(const TextTable& texts, bool withDriveWaitBox, ShellActions actions) override;
    std::optional<std::string> programFileToPlace() override;
    bool trayAvailable() const override;
    void setEventSink(EventSink sink) override;
    void startWatching() override;
    void showWindow() override;
    void endLoop(int code) override;

    LANGID interfaceLanguage() const;  // the number of the language the window shows
    void pollTimers();
    std::optional<LRESULT> windowMessage(UINT message, WPARAM wParam, LPARAM lParam);

    // The program's icon, held until everything that shows it has gone.
    struct Icon {
        HICON handle = nullptr;
        ~Icon() {
            if (handle != nullptr) DestroyIcon(handle);
        }
    };

    ProgramOptions options_;
    Icon trayIcon_;
    // The assembly owns the window and its pieces; these name them by their Win32 types.
    MainWindow* window_ = nullptr;
    WinShell* shell_ = nullptr;
    WinDialogHost* dialogs_ = nullptr;
    DriveWaitBox* waitBox_ = nullptr;
    // The assembly, then what delivers events to its logic: the event window
    // and the emulator folder's watch go first, before the logic they call.
    DesktopAssembly assembly_;
    std::unique_ptr<EventWindow> events_;
    std::unique_ptr<EmulatorVolumeWatch> emulatorWatch_;  // the emulator folder's volumes, looked at on the timer
    unsigned pollTicks_ = 0;
    UINT_PTR pollTimer_ = 0;
};

}  // namespace qv::win
