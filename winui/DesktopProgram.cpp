#include "winui/DesktopProgram.h"

#include <cstdlib>

#include "app/DeviceProgramInstaller.h"
#include "operations/DiscoveryScanner.h"
#include "app/LogicSink.h"
#include "app/WindowTexts.h"
#include "lang/Languages.h"
#include "lang/Version.h"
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
#include "winui/ProgramFileOnDisk.h"
#include "winui/ProgressDialogs.h"
#include "winui/WinShell.h"

namespace qv::win {
namespace {

constexpr UINT kPollMs = 100;             // how often the logic's timers are looked at
constexpr unsigned kFolderLookTicks = 5;  // the emulator folder's volumes: every half second
constexpr UINT_PTR kPollTimerId = 0x51;
constexpr int kProgramIcon = 1;  // resource number of the program's icon

std::int32_t localUtcOffsetSeconds() {
    TIME_ZONE_INFORMATION zone{};
    const DWORD kind = GetTimeZoneInformation(&zone);
    LONG bias = zone.Bias;
    if (kind == TIME_ZONE_ID_DAYLIGHT) bias += zone.DaylightBias;
    if (kind == TIME_ZONE_ID_STANDARD) bias += zone.StandardBias;
    return static_cast<std::int32_t>(-bias) * 60;
}

}  // namespace

ProgramOptions parseCommandLine(const std::vector<std::string>& commandLine) {
    ProgramOptions options;
    std::optional<std::string> folder;
    for (std::size_t i = 0; i < commandLine.size(); ++i) {
        const std::string& argument = commandLine[i];
        if (argument == "--emulator" && i + 1 < commandLine.size()) {
            folder = commandLine[++i];
        } else if (argument.starts_with("--emulator=")) {
            folder = argument.substr(std::string_view("--emulator=").size());
        } else {
            options.arguments.push_back(argument);
        }
    }
    options.emulatorFolder = emulatorFolder(folder ? std::optional<std::string_view>(*folder) : std::nullopt);
    // The relaunched copy gets only its switch: it finds the folder through the environment.
    if (folder && options.emulatorFolder) {
        SetEnvironmentVariableA(kEmulatorDirVariable, options.emulatorFolder->c_str());
    }
    return options;
}

DesktopProgram::DesktopProgram(ProgramOptions options, Config config)
    : options_(std::move(options)), config_(std::move(config)) {
    files_ = std::make_unique<WindowsFileSystem>();
    settings_ = std::make_unique<WindowsSettings>(WindowsSettings::forCurrentUser());
    processes_ = std::make_unique<WindowsProcessTable>();
    diskProbe_ = std::make_unique<WindowsDiskAccessProbe>();
    startupPlatform_ =
        std::make_unique<StartupPlatform>(StartupPlatform{*files_, *settings_, *processes_, *diskProbe_, clock_});
}

DesktopProgram::~DesktopProgram() {
    if (pollTimer_ != 0 && window_) KillTimer(window_->handle(), pollTimer_);
    events_.reset();
    // The logic goes before the window it draws on.
    logic_.reset();
    window_.reset();
    if (trayIcon_ != nullptr) DestroyIcon(trayIcon_);
}

void DesktopProgram::buildPlatform() {
    if (options_.emulatorFolder) {
        emulator_ = std::make_unique<EmulatorPlatform>(*options_.emulatorFolder, config_);
        tree_ = &emulator_->tree();
        opener_ = &emulator_->opener();
        locker_ = &emulator_->locker();
        return;
    }
    systemTree_ = std::make_unique<WindowsDeviceTree>();
    systemOpener_ = std::make_unique<WindowsDeviceOpener>();
    systemLocker_ = std::make_unique<WindowsDriveLocker>(*systemTree_, *systemOpener_);
    ejector_ = std::make_unique<WindowsEjector>();
    tree_ = systemTree_.get();
    opener_ = systemOpener_.get();
    locker_ = systemLocker_.get();
}

std::optional<int> DesktopProgram::start() {
    const ProcessEntryResult entry = processEntry(*startupPlatform_, options_.arguments);
    if (entry.refused) {
        WinPrompter refusal(nullptr);
        if (options_.answerer) refusal.answerWith(options_.answerer);
        refusal.ask(entry.instanceMessage, std::string(kProgramCaption), Buttons::Ok);
        return 0;
    }

    window_ = std::make_unique<MainWindow>();
    if (!window_->create()) return 1;
    startup_.FormCreate(*startupPlatform_, options_.arguments, table_, *window_);
    if (startup_.relaunchPending) {
        // The first showing starts the copy (elevated) and ends this process.
        FormShowHooks hooks;
        hooks.terminate = [this] { ended_ = true; };
        startup_.FormShow(*startupPlatform_, hooks);
        return 0;
    }

    buildPlatform();
    texts_ = std::make_unique<LanguageTexts>(table_);
    encoder_ = std::make_unique<CodePagePasswordEncoder>(startup_.codePage);
    // The window waits a few seconds for a drive another program holds; its
    // refresh of the device list waits for none (operations/DriveLocks.h).
    driveLocks_ = std::make_unique<DriveLocks>(*locker_, clock_, kWindowDriveWait, kRefreshDriveWait);
    waitBox_ = std::make_unique<DriveWaitBox>(window_->handle(), *texts_, [this] { return interfaceLanguage(); });
    driveLocks_->setNotice(waitBox_.get());
    scanner_ = std::make_unique<DiscoveryScanner>(*tree_, *opener_, clock_, config_, startup_.directDiskAccess,
                                                  driveLocks_.get());
    prompter_ = std::make_unique<WinPrompter>(window_->handle());
    if (options_.answerer) prompter_->answerWith(options_.answerer);
    trayIcon_ =
        static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kProgramIcon), IMAGE_ICON,
                                      GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    WinShell::Hooks shellHooks;
    shellHooks.trayClick = [this](TrayClick click) { logic_->OnTrayIcon(click); };
    shellHooks.exitItem = [this] { logic_->PMExitClick(); };
    // The logic asks from inside a handler: the window closes once that has returned.
    shellHooks.closeRequest = [this] { PostMessageW(window_->handle(), kCloseRequestMessage, 0, 0); };
    shellHooks.terminate = [this] { endProgram(0); };
    shellHooks.openMenu = options_.openTrayMenu;
    shell_ = std::make_unique<WinShell>(window_->handle(), trayIcon_, shellHooks);
    dialogs_ = std::make_unique<WinDialogHost>(window_->handle(), [this] { return interfaceLanguage(); });
    const std::int32_t utcOffsetSeconds = localUtcOffsetSeconds();
    if (options_.placeProgramFile) {
        // Every Free Area receives this program, so the drive carries what opens it on any Windows computer.
        programFile_ = std::make_unique<ProgramFileOnDisk>(options_.programFile.empty() ? runningProgramPath()
                                                                                        : options_.programFile);
        // Beside it goes the drive configuration it needs to start there.
        if (!options_.configFile.empty()) configFile_ = std::make_unique<ProgramFileOnDisk>(options_.configFile);
        // After a Format Disk run the files go onto the Free Area through the same opener that formatted it.
        installer_ = std::make_unique<DeviceProgramInstaller>(*opener_, clock_, config_, *programFile_,
                                                              utcOffsetSeconds, configFile_.get());
    }
    services_ = std::make_unique<AppServices>(AppServices{.opener = *opener_,
                                                          .scanner = *scanner_,
                                                          .clock = clock_,
                                                          .config = config_,
                                                          .texts = *texts_,
                                                          .passwordEncoder = *encoder_,
                                                          .shell = *shell_,
                                                          .dialogs = *dialogs_,
                                                          .clipboard = nullptr,
                                                          .ejector = ejector_.get(),
                                                          .programFile = programFile_.get(),
                                                          .configFile = configFile_.get(),
                                                          .installer = installer_.get(),
                                                          .programFileNoteOnCompletion = true,
                                                          .utcOffsetSeconds = utcOffsetSeconds,
                                                          .driveLocks = driveLocks_.get()});
    logic_ = makeInSecretPages<TFm_Main>(*services_, *window_, *prompter_);
    wireWindow();

    // Volumes coming and going, the session's end and a suspend arrive at the event window.
    events_ = std::make_unique<EventWindow>([this](PlatformEvent event) {
        switch (event) {
            case PlatformEvent::VolumeArrival: logic_->OnDeviceChange(DeviceChange::VolumeArrived); break;
            case PlatformEvent::VolumeRemoval: logic_->OnDeviceChange(DeviceChange::VolumeRemoved); break;
            // The session's end also reaches the main window; only this window acts on it.
            case PlatformEvent::SessionEnding:
                if (!ended_) logic_->QueryendSession();
                break;
            // A suspend locks every listed drive as the session's end does; the program stays.
            case PlatformEvent::Suspending: logic_->PrepareForSleep(); break;
            case PlatformEvent::None: break;
        }
    });
    if (emulator_) emulatorWatch_ = std::make_unique<EmulatorVolumeWatch>(emulator_->emulatedTree());
    pollTimer_ = SetTimer(window_->handle(), kPollTimerId, kPollMs, nullptr);

    ShowWindow(window_->handle(), SW_SHOW);
    UpdateWindow(window_->handle());
    FormShowHooks hooks;
    hooks.terminate = [this] { endProgram(0); };
    hooks.initialUILanguage = [this] { initialUILanguage(table_, *window_, versionText()); };
    hooks.whitenPages = [] {};  // the window paints its pages white itself
    hooks.USBDeviceChange = [this] { logic_->USBDeviceChange(); };
    hooks.addTrayIcon = [this] { logic_->addTrayIcon(); };
    startup_.FormShow(*startupPlatform_, hooks);
    if (ended_) return exitCode_;
    return std::nullopt;
}

void DesktopProgram::wireWindow() {
    EventSink sink = logicSink(*logic_);
    sink.languageChanged = [this](int item) { languageChanged(item); };
    sink.closeRequested = [this] { closeButton(); };
    window_->setEventSink(std::move(sink));
    window_->setMessageHook(
        [this](UINT message, WPARAM wParam, LPARAM lParam) { return windowMessage(message, wParam, lParam); });
}

std::optional<LRESULT> DesktopProgram::windowMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_TIMER && wParam == kPollTimerId) {
        pollTimers();
        return 0;
    }
    if (message == kCloseRequestMessage) {
        closeRequested();
        return 0;
    }
    if (shell_) return shell_->answer(message, wParam, lParam);
    return std::nullopt;
}

void DesktopProgram::pollTimers() {
    // A modal dialog or message box runs its own loop: the timers, and the
    // emulator folder's changes, wait for its end.
    if (!logic_ || !IsWindowEnabled(window_->handle())) return;
    if (emulatorWatch_ && ++pollTicks_ % kFolderLookTicks == 0) {
        const VolumeChanges changes = emulatorWatch_->look();
        if (changes.removed) logic_->OnDeviceChange(DeviceChange::VolumeRemoved);
        if (changes.arrived) logic_->OnDeviceChange(DeviceChange::VolumeArrived);
    }
    if (!ended_) logic_->pollTimers();
}

LANGID DesktopProgram::interfaceLanguage() const {
    return static_cast<LANGID>(std::stoi(normaliseLanguageCode(startup_.languageCode), nullptr, 16));
}

HWND DesktopProgram::eventWindow() const { return events_ ? events_->handle() : nullptr; }

int DesktopProgram::run() {
    MSG message{};
    while (!ended_) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got <= 0) break;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return exitCode_;
}

void DesktopProgram::languageChanged(int item) {
    LanguageSwitchContext context{
        table_, *window_, *files_, *settings_, startup_.languageFolder(), startup_.codePage, versionText()};
    CBLanguageChange(item, startup_.languageCode, context, logic_->selectedDriveFacts());
}

void DesktopProgram::closeButton() {
    // Without a notification icon a hidden window could not be brought back:
    // closing the window then leaves through "Lock && Exit".
    if (!shell_->trayAvailable()) return logic_->PMExitClick();
    closeRequested();
}

void DesktopProgram::closeRequested() {
    if (logic_->closeWindow()) endProgram(0);
}

void DesktopProgram::endProgram(int code) {
    if (ended_) return;
    ended_ = true;
    exitCode_ = code;
    if (window_ && window_->handle() != nullptr) {
        if (pollTimer_ != 0) KillTimer(window_->handle(), pollTimer_);
        pollTimer_ = 0;
        ShowWindow(window_->handle(), SW_HIDE);
    }
    if (shell_) shell_->removeTrayIcon();
    // Wakes the message loop, which then sees the end.
    PostMessageW(nullptr, WM_NULL, 0, 0);
}

}  // namespace qv::win
