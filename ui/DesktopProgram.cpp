#include "ui/DesktopProgram.h"

#include <cstdlib>
#include <ctime>

#include <stdlib.h>

#include <QApplication>
#include <QDateTime>

#include "app/DeviceProgramInstaller.h"
#include "operations/DiscoveryScanner.h"
#include "app/DriveConfigFile.h"
#include "app/LogicSink.h"
#include "app/WindowTexts.h"
#include "lang/Languages.h"
#include "lang/Version.h"
#include "platform/ProgramLocation.h"
#include "platform/emulator/EmulatorPlatform.h"
#include "platform/linux/HelperClient.h"
#include "platform/linux/LinuxFileSystem.h"
#include "platform/linux/LinuxProcesses.h"
#include "platform/linux/LinuxSettings.h"
#include "platform/linux/SharedLoginAttempts.h"
#include "platform/linux/UdevDeviceTree.h"
#include "ui/DesktopShell.h"
#include "ui/DeviceWatch.h"
#include "ui/DriveWaitBox.h"
#include "ui/MainWindow.h"
#include "ui/MessageBoxPrompter.h"
#include "ui/ModalDepth.h"
#include "ui/ProgressDialogWindow.h"
#include "ui/RunningProgramFile.h"
#include "ui/SessionEnd.h"

namespace qv::ui {

namespace {

constexpr int kPollMs = 100;  // how often the logic's timers are looked at

// Where drives cannot be reached at all (the privileged helper did not start):
// every open fails, so the window shows no drive instead of failing later.
class ClosedOpener final : public DeviceOpener {
public:
    std::unique_ptr<DeviceHandle> openVolume(std::string_view, OpenMode) override { return nullptr; }
    std::unique_ptr<DeviceHandle> openDevicePath(std::string_view) override { return nullptr; }
};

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
    if (folder && options.emulatorFolder) ::setenv(kEmulatorDirVariable, options.emulatorFolder->c_str(), 1);
    return options;
}

DesktopProgram::DesktopProgram(ProgramOptions options, Config config)
    : options_(std::move(options)), config_(std::move(config)) {
    if (options_.clock == nullptr) {
        steadyClock_ = std::make_unique<SteadyClock>();
        clock_ = steadyClock_.get();
    } else {
        clock_ = options_.clock;
    }
    files_ = std::make_unique<LinuxFileSystem>();
    settings_ = std::make_unique<LinuxSettings>(LinuxSettings::forCurrentUser());
    processes_ = std::make_unique<LinuxProcessTable>();
    diskProbe_ = std::make_unique<LinuxDiskAccessProbe>();
    startupPlatform_ =
        std::make_unique<StartupPlatform>(StartupPlatform{*files_, *settings_, *processes_, *diskProbe_, *clock_});
}

DesktopProgram::~DesktopProgram() {
    poll_.stop();
    // The logic goes before the window it draws on, and the window, hidden on its
    // way out, hands no more events to it.
    if (window_) window_->setEventSink({});
    logic_.reset();
}

void DesktopProgram::buildPlatform() {
    if (options_.emulatorFolder) {
        emulator_ = std::make_unique<EmulatorPlatform>(*options_.emulatorFolder, config_);
        tree_ = &emulator_->tree();
        opener_ = &emulator_->opener();
        locker_ = &emulator_->locker();
        EmulatorDeviceTree& tree = emulator_->emulatedTree();
        loginAttempts_ = makeRuntimeLoginAttempts([&tree](std::string_view name) { return tree.plugKey(name); });
        return;
    }
    loginAttempts_ = makeRuntimeLoginAttempts([](std::string_view name) { return usbPlugKey(name); });
    linuxTree_ = std::make_unique<linuxudev::UdevDeviceTree>();
    tree_ = linuxTree_.get();
    helper_ = options_.helper ? options_.helper
                              : linuxhelper::HelperClient::start(linuxhelper::HelperClient::installedHelperCommand());
    if (helper_) {
        opener_ = helper_.get();
        locker_ = helper_.get();
    } else {
        noOpener_ = std::make_unique<ClosedOpener>();
        opener_ = noOpener_.get();
    }
}

std::optional<int> DesktopProgram::start() {
    const ProcessEntryResult entry = processEntry(*startupPlatform_, options_.arguments);
    if (entry.refused) {
        MessageBoxPrompter(nullptr).ask(entry.instanceMessage, std::string(kProgramCaption), Buttons::Ok);
        return 0;
    }

    window_ = std::make_unique<MainWindow>();
    startup_.FormCreate(*startupPlatform_, options_.arguments, table_, *window_);
    if (startup_.relaunchPending) {
        // The first showing starts the copy and ends this process.
        FormShowHooks hooks;
        hooks.terminate = [this] { ended_ = true; };
        startup_.FormShow(*startupPlatform_, hooks);
        return 0;
    }

    buildPlatform();
    texts_ = std::make_unique<LanguageTexts>(table_);
    window_->setWords([this](MessageKey key) { return texts_->text(key); });
    encoder_ = std::make_unique<CodePagePasswordEncoder>(startup_.codePage);
    // The window waits a few seconds for a drive another program holds; its
    // refresh of the device list waits for none (operations/DriveLocks.h).
    if (locker_ != nullptr) {
        driveLocks_ = std::make_unique<DriveLocks>(*locker_, *clock_, kWindowDriveWait, kRefreshDriveWait);
        waitBox_ = std::make_unique<DriveWaitBox>(window_.get(), *texts_);
        driveLocks_->setNotice(waitBox_.get());
    }
    scanner_ = std::make_unique<DiscoveryScanner>(*tree_, *opener_, *clock_, config_, startup_.directDiskAccess,
                                                  driveLocks_.get());
    prompter_ = std::make_unique<MessageBoxPrompter>(window_.get());
    if (options_.answerer) prompter_->answerWith(options_.answerer);
    prompter_->setButtonWords([this] {
        const std::optional<std::string_view> code = languageCodeForItem(languageItemForCode(startup_.languageCode));
        std::string cancel;
        for (const LanguageInfo& language : kLanguages) {
            if (code && language.code == *code) cancel = std::string(language.cancelWord);
        }
        return MessageBoxPrompter::ButtonWords{texts_->text(msg::KLVS16), cancel};
    });
    DesktopShell::Hooks shellHooks;
    shellHooks.trayClick = [this](TrayClick click) { logic_->OnTrayIcon(click); };
    shellHooks.exitItem = [this] { logic_->PMExitClick(); };
    shellHooks.closeRequest = [this] { closeRequested(); };
    shellHooks.terminate = [this] { endProgram(0); };
    shell_ = std::make_unique<DesktopShell>(*window_, shellHooks);
    dialogs_ = std::make_unique<QtDialogHost>(window_.get());
    dialogs_->setDriveName([this] { return window_->selectedDeviceText(); });
    if (options_.dialogWaiter) dialogs_->setWaiter(options_.dialogWaiter);
    const std::int32_t utcOffsetSeconds = QDateTime::currentDateTime().offsetFromUtc();
    if (options_.placeProgramFile) {
        // Free Areas receive the Windows desktop program, never this Linux one;
        // with none at hand nothing is placed and the dialogs say so.
        const std::optional<std::string> program =
            options_.programFile.empty() ? findWindowsProgramFile() : std::optional<std::string>(options_.programFile);
        if (program) {
            programFile_ = std::make_unique<RunningProgramFile>(*program);
            // Beside it goes the drive configuration it needs to start there.
            if (options_.configFromHelper) {
                // The root-only file cannot be read here: its copy is written from memory.
                configFile_ = driveConfigFileFromMemory(config_, std::time(nullptr));
            } else if (!options_.configFile.empty()) {
                configFile_ = std::make_unique<RunningProgramFile>(options_.configFile);
            }
            // After a Format Disk run the files go onto the Free Area through the
            // same opener that formatted it (the helper's handle on a real drive).
            installer_ = std::make_unique<DeviceProgramInstaller>(*opener_, *clock_, config_, *programFile_,
                                                                  utcOffsetSeconds, configFile_.get());
        }
    }
    services_ = std::make_unique<AppServices>(AppServices{.opener = *opener_,
                                                          .scanner = *scanner_,
                                                          .clock = *clock_,
                                                          .config = config_,
                                                          .texts = *texts_,
                                                          .passwordEncoder = *encoder_,
                                                          .shell = *shell_,
                                                          .dialogs = *dialogs_,
                                                          .clipboard = nullptr,
                                                          .ejector = helper_.get(),
                                                          .programFile = programFile_.get(),
                                                          .configFile = configFile_.get(),
                                                          .installer = installer_.get(),
                                                          .programFileNoteOnCompletion = true,
                                                          .utcOffsetSeconds = utcOffsetSeconds,
                                                          .driveLocks = driveLocks_.get(),
                                                          .loginAttempts = loginAttempts_.get()});
    logic_ = makeInSecretPages<TFm_Main>(*services_, *window_, *prompter_);
    wireWindow();

    DeviceEvents events;
    events.arrival = [this] { deviceEvent(DeviceChange::VolumeArrived); };
    events.removal = [this] { deviceEvent(DeviceChange::VolumeRemoved); };
    if (emulator_) {
        emulatorWatch_ = std::make_unique<EmulatorFolderWatch>(emulator_->folder(), emulator_->emulatedTree(), events);
    } else {
        udevWatch_ = std::make_unique<UdevWatch>(events);
    }
    if (options_.watchSessionEnd) {
        sessionEnd_ = std::make_unique<SessionEnd>([this] { logic_->QueryendSession(); });
        sessionEnd_->onSleep([this] { logic_->PrepareForSleep(); }, [this] { logic_->ResumeFromSleep(); });
    }

    QObject::connect(&poll_, &QTimer::timeout, [this] { pollTimers(); });
    poll_.start(kPollMs);

    window_->show();
    FormShowHooks hooks;
    hooks.terminate = [this] { endProgram(0); };
    hooks.initialUILanguage = [this] { initialUILanguage(table_, *window_, versionText()); };
    hooks.whitenPages = [this] { window_->whitenPages(); };
    hooks.USBDeviceChange = [this] { logic_->USBDeviceChange(); };
    hooks.addTrayIcon = [this] { logic_->addTrayIcon(); };
    startup_.FormShow(*startupPlatform_, hooks);
    return std::nullopt;
}

void DesktopProgram::wireWindow() {
    EventSink sink = logicSink(*logic_);
    sink.languageChanged = [this](int item) { languageChanged(item); };
    sink.closeRequested = [this] { closeButton(); };
    window_->setEventSink(std::move(sink));
}

void DesktopProgram::pollTimers() {
    // A due timer stays due: it runs once the modal loop has ended.
    if (logic_ && modalDepth() == 0) logic_->pollTimers();
}

void DesktopProgram::deviceEvent(DeviceChange event) {
    if (modalDepth() > 0) {
        // A drive is being worked on inside the loop: the event waits for its end.
        QTimer::singleShot(kPollMs, window_.get(), [this, event] { deviceEvent(event); });
        return;
    }
    logic_->OnDeviceChange(event);
}

void DesktopProgram::languageChanged(int item) {
    LanguageSwitchContext context{
        table_, *window_, *files_, *settings_, startup_.languageFolder(), startup_.codePage, versionText()};
    CBLanguageChange(item, startup_.languageCode, context, logic_->selectedDriveFacts());
}

void DesktopProgram::closeButton() {
    // Without a notification area a hidden window could not be brought back:
    // closing the window then leaves through "Lock && Exit".
    if (!shell_->trayAvailable()) return logic_->PMExitClick();
    closeRequested();
}

void DesktopProgram::closeRequested() {
    if (logic_->closeWindow()) endProgram(0);
}

void DesktopProgram::endProgram(int code) {
    ended_ = true;
    poll_.stop();
    if (window_) {
        window_->allowClose();
        window_->hide();
    }
    if (options_.exitLoop) return options_.exitLoop(code);
    QCoreApplication::exit(code);
}

}  // namespace qv::ui
