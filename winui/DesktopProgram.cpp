/*
 * Supplies the Windows side of the desktop program to the logic held by assembly_: window, drives,
 * prompts, tray icon and dialogs. Events reach the logic by two ways, the event window for
 * volumes, suspend and session end, and the main window's message hook for the poll timer, close
 * requests and the shell's messages. The main window has to be made first, because the pieces, the
 * hook and the timer use it. run() pumps messages until assembly_ reports the end, and endLoop()
 * wakes it for that.
 */
#include "winui/DesktopProgram.h"

#include "lang/Languages.h"
#include "platform/ProgramLocation.h"
#include "platform/emulator/EmulatorPlatform.h"
#include "platform/emulator/EmulatorVolumeWatch.h"
#include "platform/windows/WindowsDeviceHandle.h"
#include "platform/windows/WindowsDeviceTree.h"
#include "platform/windows/WindowsDriveLock.h"
#include "platform/windows/WindowsEject.h"
#include "platform/windows/WindowsEvents.h"
#include "platform/windows/WindowsFileSystem.h"
#include "platform/windows/WindowsProcesses.h"
#include "platform/windows/WindowsSettings.h"
#include "winui/MainWindow.h"
#include "winui/ProgressDialogs.h"
#include "winui/WinShell.h"

namespace qv::win {
namespace {

constexpr UINT kPollMs = 100;             // how often the logic's timers are looked at
constexpr unsigned kFolderLookTicks = 5;  // the emulator folder's volumes: every half second
// windowMessage compares against this id, so other timers of the window are passed on.
constexpr UINT_PTR kPollTimerId = 0x51;
constexpr int kProgramIcon = 1;  // resource number of the program's icon

DesktopSystem windowsSystem() {
    DesktopSystem system;
    system.files = std::make_unique<WindowsFileSystem>();
    system.settings = std::make_unique<WindowsSettings>(WindowsSettings::forCurrentUser());
    system.processes = std::make_unique<WindowsProcessTable>();
    system.diskProbe = std::make_unique<WindowsDiskAccessProbe>();
    return system;
}

// The system's drives, reached directly.
struct WindowsDrives {
    WindowsDeviceTree tree;
    WindowsDeviceOpener opener;
    // Takes the two members above, so they must stay declared before it: members are constructed
    // in declaration order and destroyed in reverse.
    WindowsDriveLocker locker{tree, opener};
    WindowsEjector ejector;
};

}  // namespace

DesktopProgram::DesktopProgram(ProgramOptions options, Config config)
    : options_(std::move(options)),
      assembly_(static_cast<const DesktopOptions&>(options_), std::move(config), windowsSystem()) {}

// The event window's callback uses this object and assembly_, so it is destroyed here, while the
// members still exist.
DesktopProgram::~DesktopProgram() {
    if (pollTimer_ != 0 && window_ != nullptr) KillTimer(window_->handle(), pollTimer_);
    events_.reset();
}

// Has no owner window and does not touch window_, so it does not depend on makeWindow having run.
void DesktopProgram::tellAnotherInstance(const std::string& message, std::string_view caption) {
    WinPrompter refusal(nullptr);
    if (options_.answerer) refusal.answerWith(options_.answerer);
    refusal.ask(message, std::string(caption), Buttons::Ok);
}

// The caller owns the window; window_ is only a plain pointer for later calls, and stays unset
// when creation fails and nullptr is returned.
std::unique_ptr<MainView> DesktopProgram::makeWindow() {
    auto window = std::make_unique<MainWindow>();
    if (!window->create()) return nullptr;
    window_ = window.get();
    return window;
}

SystemDrives DesktopProgram::systemDrives() {
    auto drives = std::make_shared<WindowsDrives>();
    SystemDrives reached;
    reached.tree = &drives->tree;
    reached.opener = &drives->opener;
    reached.locker = &drives->locker;
    reached.ejector = &drives->ejector;
    // Keeps the four objects alive for as long as the plain pointers are in use. Moving the
    // shared_ptr does not move the objects, so the pointers stay valid.
    reached.owner = std::move(drives);
    return reached;
}

std::unique_ptr<LoginAttempts> DesktopProgram::sharedLoginAttempts(DrivePlugKeyOf) {
    return nullptr;  // this program counts the failed attempts on its own
}

// Ownership of the pieces goes to the caller, while waitBox_, shell_ and dialogs_ keep plain
// pointers to them. makeWindow must have succeeded before, since the pieces are built on its
// handle.
WindowPieces DesktopProgram::makeWindowPieces(const TextTable& texts, bool withDriveWaitBox, ShellActions actions) {
    WindowPieces pieces;
    if (withDriveWaitBox) {
        auto waitBox = std::make_unique<DriveWaitBox>(window_->handle(), texts, [this] { return interfaceLanguage(); });
        waitBox_ = waitBox.get();
        pieces.driveWaitBox = std::move(waitBox);
    }
    auto prompter = std::make_unique<WinPrompter>(window_->handle());
    if (options_.answerer) prompter->answerWith(options_.answerer);
    pieces.prompter = std::move(prompter);
    // Loaded at the system's small-icon size, so that it suits the notification area.
    trayIcon_.handle =
        static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kProgramIcon), IMAGE_ICON,
                                      GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    WinShell::Hooks shellHooks;
    shellHooks.trayClick = std::move(actions.trayClick);
    shellHooks.exitItem = std::move(actions.exitItem);
    // The logic asks from inside a handler: the window closes once that has returned.
    shellHooks.closeRequest = [this] { PostMessageW(window_->handle(), kCloseRequestMessage, 0, 0); };
    shellHooks.terminate = std::move(actions.terminate);
    shellHooks.openMenu = options_.openTrayMenu;
    auto shell = std::make_unique<WinShell>(window_->handle(), trayIcon_.handle, shellHooks);
    shell_ = shell.get();
    pieces.shell = std::move(shell);
    auto dialogs = std::make_unique<WinDialogHost>(window_->handle(), [this] { return interfaceLanguage(); });
    dialogs_ = dialogs.get();
    pieces.dialogs = std::move(dialogs);
    return pieces;
}

std::optional<std::string> DesktopProgram::programFileToPlace() {
    // Every Free Area receives this program, so the drive carries what opens it on any Windows computer.
    const std::string running = runningProgramPath();
    // With the path unknown there is no file to name, and nullopt says so.
    if (running.empty()) return std::nullopt;
    return running;
}

// Valid only after makeWindowPieces, which sets shell_.
bool DesktopProgram::trayAvailable() const { return shell_->trayAvailable(); }

// Also installs the hook that leads the window's messages to windowMessage; without it the poll
// timer and close requests would not arrive there.
void DesktopProgram::setEventSink(EventSink sink) {
    window_->setEventSink(std::move(sink));
    window_->setMessageHook(
        [this](UINT message, WPARAM wParam, LPARAM lParam) { return windowMessage(message, wParam, lParam); });
}

void DesktopProgram::startWatching() {
    // Volumes coming and going, the session's end and a suspend arrive at the event window.
    events_ = std::make_unique<EventWindow>([this](PlatformEvent event) {
        switch (event) {
            case PlatformEvent::VolumeArrival: logic().OnDeviceChange(DeviceChange::VolumeArrived); break;
            case PlatformEvent::VolumeRemoval: logic().OnDeviceChange(DeviceChange::VolumeRemoved); break;
            // The session's end also reaches the main window; only this window acts on it.
            case PlatformEvent::SessionEnding:
                // Once the program has ended, the session's end has nothing more to do in the
                // logic.
                if (!assembly_.ended()) logic().QueryendSession();
                break;
            // A suspend locks every listed drive as the session's end does; the program stays.
            case PlatformEvent::Suspending: logic().PrepareForSleep(); break;
            case PlatformEvent::None: break;
        }
    });
    // Without an emulator emulatorWatch_ stays empty, and pollTimers skips the folder.
    if (EmulatorPlatform* emulator = assembly_.emulator()) {
        emulatorWatch_ = std::make_unique<EmulatorVolumeWatch>(emulator->emulatedTree());
    }
    // With no callback given, the ticks come as WM_TIMER to the main window and through its hook
    // to windowMessage. The returned id is kept for KillTimer.
    pollTimer_ = SetTimer(window_->handle(), kPollTimerId, kPollMs, nullptr);
}

void DesktopProgram::showWindow() {
    ShowWindow(window_->handle(), SW_SHOW);
    // Paints at once instead of waiting until the message queue is empty.
    UpdateWindow(window_->handle());
}

// The poll timer and the close request are answered here with 0; the rest goes to the shell.
// Before the shell exists, nullopt reports such a message as not answered.
std::optional<LRESULT> DesktopProgram::windowMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_TIMER && wParam == kPollTimerId) {
        pollTimers();
        return 0;
    }
    if (message == kCloseRequestMessage) {
        // Reached through the message posted by the closeRequest hook, so the handler that asked
        // for it is no longer on the stack.
        assembly_.closeRequested();
        return 0;
    }
    if (shell_ != nullptr) return shell_->answer(message, wParam, lParam);
    return std::nullopt;
}

void DesktopProgram::pollTimers() {
    // A modal dialog or message box runs its own loop: the timers, and the
    // emulator folder's changes, wait for its end.
    if (!assembly_.hasLogic() || !IsWindowEnabled(window_->handle())) return;
    // Only ticks that pass the check above are counted, so time spent behind a dialog does not
    // bring the next look nearer.
    if (emulatorWatch_ && ++pollTicks_ % kFolderLookTicks == 0) {
        const VolumeChanges changes = emulatorWatch_->look();
        // When both happened between two looks, the logic hears of the removal before the arrival.
        if (changes.removed) logic().OnDeviceChange(DeviceChange::VolumeRemoved);
        if (changes.arrived) logic().OnDeviceChange(DeviceChange::VolumeArrived);
    }
    // Asked after the volume reports, because those run the logic first and the timers must not
    // run on a program that has ended.
    if (!assembly_.ended()) logic().pollTimers();
}

LANGID DesktopProgram::interfaceLanguage() const {
    // The code is read as hexadecimal: "0409" becomes 0x0409, the LANGID of US English. std::stoi
    // throws if the text does not begin with a number, so the normalised code has to be one.
    return static_cast<LANGID>(std::stoi(normaliseLanguageCode(assembly_.startup().languageCode), nullptr, 16));
}

// Null until startWatching has made the event window.
HWND DesktopProgram::eventWindow() const { return events_ ? events_->handle() : nullptr; }

int DesktopProgram::run() {
    MSG message{};
    while (!assembly_.ended()) {
        // The null window takes messages for every window of this thread and those posted to the
        // thread itself, such as the one from endLoop. The call blocks, so the end is noticed only
        // after another message.
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        // 0 means WM_QUIT and -1 an error; either would otherwise be dispatched or repeated.
        if (got <= 0) break;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return assembly_.exitCode();
}

// The code passed in is not used, because run() returns the one from assembly_. It must be called
// on the thread of run(): a message posted to a null window goes to the calling thread's queue.
void DesktopProgram::endLoop(int) {
    if (window_ != nullptr && window_->handle() != nullptr) {
        if (pollTimer_ != 0) KillTimer(window_->handle(), pollTimer_);
        // Zeroed so that the destructor does not stop the timer a second time.
        pollTimer_ = 0;
        ShowWindow(window_->handle(), SW_HIDE);
    }
    if (shell_ != nullptr) shell_->removeTrayIcon();
    // Wakes the message loop, which then sees the end.
    PostMessageW(nullptr, WM_NULL, 0, 0);
}

}  // namespace qv::win
