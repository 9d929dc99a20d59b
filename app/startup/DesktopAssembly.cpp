/*
 * Builds the running program in stages, then routes its closing and language events. start lets
 * processEntry refuse a second instance, makes the window and runs FormCreate; only a run that is
 * not being relaunched goes on to choose its drives, window pieces, scanner and services, and last
 * the logic. Later stages hold plain pointers and references into earlier ones, so the order of
 * construction matters here as the member order does in the header. After a full start, the
 * terminate callbacks and an accepted close meet in end, whose ended_ and exitCode_ also tell
 * start whether the first showing already finished the program.
 */
#include "app/startup/DesktopAssembly.h"

#include <ctime>

#include "app/DeviceProgramInstaller.h"
#include "app/DriveConfigFile.h"
#include "app/LogicSink.h"
#include "app/WindowTexts.h"
#include "lang/Languages.h"
#include "lang/Version.h"
#include "operations/DiscoveryScanner.h"
#include "operations/DriveLocks.h"
#include "platform/LocalZone.h"
#include "platform/ProgramFileOnDisk.h"
#include "platform/emulator/EmulatorPlatform.h"

namespace qv {

namespace {

// Where drives cannot be reached at all (the system gave no way to them):
// every open fails, so the window shows no drive instead of failing later.
class ClosedOpener final : public DeviceOpener {
public:
    std::unique_ptr<DeviceHandle> openVolume(std::string_view, OpenMode) override { return nullptr; }
    std::unique_ptr<DeviceHandle> openDevicePath(std::string_view) override { return nullptr; }
};

}  // namespace

// With "--emulator", "/d", "x" the folder becomes "/d" and arguments holds only "x". When the
// option is repeated, the last folder wins.
DesktopOptions parseDesktopCommandLine(const std::vector<std::string>& commandLine) {
    DesktopOptions options;
    std::optional<std::string> folder;
    for (std::size_t i = 0; i < commandLine.size(); ++i) {
        const std::string& argument = commandLine[i];
        // A trailing "--emulator" with no value after it fails the bounds test and passes through
        // as an ordinary argument.
        if (argument == "--emulator" && i + 1 < commandLine.size()) {
            // The increment consumes the value, whatever it looks like, so the loop does not also
            // store it as an argument.
            folder = commandLine[++i];
        } else if (argument.starts_with("--emulator=")) {
            folder = argument.substr(std::string_view("--emulator=").size());
        } else {
            options.arguments.push_back(argument);
        }
    }
    options.emulatorFolder = emulatorFolder(folder ? std::optional<std::string_view>(*folder) : std::nullopt);
    // Only a folder from the command line needs passing on; one that came from the environment is
    // there already.
    if (folder && options.emulatorFolder) passEmulatorFolderOn(*options.emulatorFolder);
    return options;
}

DesktopAssembly::DesktopAssembly(DesktopOptions options, Config config, DesktopSystem system)
    : options_(std::move(options)), config_(std::move(config)), system_(std::move(system)) {
    if (options_.clock == nullptr) {
        steadyClock_ = std::make_unique<SteadyClock>();
        clock_ = steadyClock_.get();
    } else {
        clock_ = options_.clock;
    }
    // The struct is filled by dereferencing, so all four pieces of system must be non-null, and
    // clock_ has to be chosen before this point.
    startupPlatform_ = std::make_unique<StartupPlatform>(
        StartupPlatform{*system_.files, *system_.settings, *system_.processes, *system_.diskProbe, *clock_});
}

// Defined here because the header only forward-declares several of the owned classes, and
// unique_ptr needs the complete type to delete them.
DesktopAssembly::~DesktopAssembly() = default;

// Fills the raw drive pointers from one of two sources. In the emulator case ejector_ and
// systemDrives_ keep their null defaults, so the services later get no ejector, mounter or folder
// opener.
void DesktopAssembly::buildPlatform() {
    if (options_.emulatorFolder) {
        emulator_ = std::make_unique<EmulatorPlatform>(*options_.emulatorFolder, config_);
        tree_ = &emulator_->tree();
        opener_ = &emulator_->opener();
        locker_ = &emulator_->locker();
        EmulatorDeviceTree& tree = emulator_->emulatedTree();
        // The callback keeps a reference to the tree inside emulator_; loginAttempts_ is declared
        // after emulator_ and so is destroyed before it.
        loginAttempts_ = toolkit_->sharedLoginAttempts([&tree](std::string_view name) { return tree.plugKey(name); });
        return;
    }
    systemDrives_ = toolkit_->systemDrives();
    tree_ = systemDrives_.tree;
    opener_ = systemDrives_.opener;
    locker_ = systemDrives_.locker;
    ejector_ = systemDrives_.ejector;
    // start dereferences both opener_ and tree_, but only a missing opener gets a substitute here,
    // so the toolkit must supply a tree even when drives cannot be opened.
    if (opener_ == nullptr) {
        auto closed = std::make_shared<ClosedOpener>();
        opener_ = closed.get();
        // The raw pointer was taken before the move. The shared_ptr<void> still remembers how to
        // delete a ClosedOpener, so opener_ stays valid as long as this owner is kept.
        systemDrives_.owner = std::shared_ptr<void>(std::move(closed));
    }
    loginAttempts_ = toolkit_->sharedLoginAttempts(systemDrives_.plugKey);
}

std::optional<int> DesktopAssembly::start(DesktopToolkit& toolkit) {
    toolkit_ = &toolkit;
    const ProcessEntryResult entry = processEntry(*startupPlatform_, options_.arguments);
    if (entry.refused) {
        toolkit.tellAnotherInstance(entry.instanceMessage, kProgramCaption);
        return 0;
    }

    window_ = toolkit.makeWindow();
    if (!window_) return 1;
    startup_.FormCreate(*startupPlatform_, options_.arguments, table_, *window_);
    if (startup_.relaunchPending) {
        // The first showing starts the copy and ends this process.
        FormShowHooks hooks;
        // No event loop is running yet, so this only sets the flag instead of going through end,
        // which would call endLoop.
        hooks.terminate = [this] { ended_ = true; };
        startup_.FormShow(*startupPlatform_, hooks);
        return 0;
    }

    // Comes after the relaunch check, so a process that is about to be replaced never sets up its
    // drives.
    buildPlatform();
    texts_ = std::make_unique<LanguageTexts>(table_);
    toolkit.textsLoaded(*texts_);
    encoder_ = std::make_unique<CodePagePasswordEncoder>(startup_.codePage);
    ShellActions actions;
    // logic_ is still null when these callbacks are made; they look it up when called, so the
    // toolkit must not fire them before the logic is created below.
    actions.trayClick = [this](TrayClick click) { logic_->OnTrayIcon(click); };
    actions.exitItem = [this] { logic_->PMExitClick(); };
    actions.closeRequest = [this] { closeRequested(); };
    actions.terminate = [this] { end(0); };
    WindowPieces pieces = toolkit.makeWindowPieces(*texts_, locker_ != nullptr, std::move(actions));
    waitBox_ = std::move(pieces.driveWaitBox);
    prompter_ = std::move(pieces.prompter);
    shell_ = std::move(pieces.shell);
    dialogs_ = std::move(pieces.dialogs);
    // The window waits a few seconds for a drive another program holds; its
    // refresh of the device list waits for none (operations/DriveLocks.h).
    if (locker_ != nullptr) {
        // Must precede the scanner, which receives this pointer. Without a locker it stays null,
        // and both the scanner and the services are given null.
        driveLocks_ = std::make_unique<DriveLocks>(*locker_, *clock_, kWindowDriveWait, kRefreshDriveWait);
        driveLocks_->setNotice(waitBox_.get());
    }
    scanner_ = std::make_unique<DiscoveryScanner>(*tree_, *opener_, *clock_, config_, startup_.directDiskAccess,
                                                  driveLocks_.get());
    const std::int32_t utcOffsetSeconds = localUtcOffsetSeconds();
    if (options_.placeProgramFile) {
        const std::optional<std::string> program = options_.programFile.empty()
                                                       ? toolkit.programFileToPlace()
                                                       : std::optional<std::string>(options_.programFile);
        // With none at hand nothing is placed and the dialogs say so.
        if (program) {
            programFile_ = std::make_unique<ProgramFileOnDisk>(*program);
            // Beside it goes the drive configuration it needs to start there.
            if (options_.configFromHelper) {
                // The root-only file cannot be read here: its copy is written from memory.
                configFile_ = driveConfigFileFromMemory(config_, std::time(nullptr));
            } else if (!options_.configFile.empty()) {
                configFile_ = std::make_unique<ProgramFileOnDisk>(options_.configFile);
            }
            // After a Format Disk run the files go onto the Free Area through the
            // same opener that formatted it (the helper's handle on a real drive).
            installer_ = std::make_unique<DeviceProgramInstaller>(*opener_, *clock_, config_, *programFile_,
                                                                  utcOffsetSeconds, configFile_.get());
        }
    }
    // Required pieces go in as references and optional ones as pointers that may be null, for
    // example programFile and installer when nothing is to be placed.
    services_ = std::make_unique<AppServices>(AppServices{.opener = *opener_,
                                                          .scanner = *scanner_,
                                                          .clock = *clock_,
                                                          .config = config_,
                                                          .texts = *texts_,
                                                          .passwordEncoder = *encoder_,
                                                          .shell = *shell_,
                                                          .dialogs = *dialogs_,
                                                          .clipboard = nullptr,
                                                          .ejector = ejector_,
                                                          .programFile = programFile_.get(),
                                                          .configFile = configFile_.get(),
                                                          .installer = installer_.get(),
                                                          .programFileNoteOnCompletion = true,
                                                          .utcOffsetSeconds = utcOffsetSeconds,
                                                          .driveLocks = driveLocks_.get(),
                                                          .loginAttempts = loginAttempts_.get(),
                                                          .mounter = systemDrives_.mounter,
                                                          .folderOpener = systemDrives_.folderOpener,
                                                          .settings = system_.settings.get()});
    logic_ = makeInSecretPages<TFm_Main>(*services_, *window_, *prompter_);
    // The sink is connected before watching starts and the window shows, so early events already
    // find the logic.
    wireWindow();
    toolkit.startWatching();

    toolkit.showWindow();
    FormShowHooks hooks;
    hooks.terminate = [this] { end(0); };
    hooks.initialUILanguage = [this] { initialUILanguage(table_, *window_, versionText()); };
    hooks.whitenPages = [&toolkit] { toolkit.whitenPages(); };
    hooks.USBDeviceChange = [this] { logic_->USBDeviceChange(); };
    hooks.addTrayIcon = [this] { logic_->addTrayIcon(); };
    startup_.FormShow(*startupPlatform_, hooks);
    // A hook may have called end during FormShow; the caller then gets the exit code and should
    // not enter the event loop.
    if (ended_) return exitCode_;
    return std::nullopt;
}

void DesktopAssembly::wireWindow() {
    // Starts from the logic's own sink and replaces just two handlers, since language changes and
    // the close button need state that is held here.
    EventSink sink = logicSink(*logic_);
    sink.languageChanged = [this](int item) { languageChanged(item); };
    sink.closeRequested = [this] { closeButton(); };
    toolkit_->setEventSink(std::move(sink));
}

void DesktopAssembly::languageChanged(int item) {
    LanguageSwitchContext context{
        table_,       *window_, *system_.files, *system_.settings, startup_.languageFolder(), startup_.codePage,
        versionText()};
    // languageCode is passed by reference, so the switch updates the start-up state itself, while
    // the context lives only for this call.
    CBLanguageChange(item, startup_.languageCode, context, logic_->selectedDriveFacts());
}

void DesktopAssembly::closeButton() {
    if (!toolkit_->trayAvailable()) return logic_->PMExitClick();
    closeRequested();
}

void DesktopAssembly::closeRequested() {
    // When closeWindow returns false the program keeps running.
    if (logic_->closeWindow()) end(0);
}

void DesktopAssembly::end(int code) {
    // The first call wins: end(0) followed by end(1) leaves the exit code at 0 and calls endLoop
    // once.
    if (ended_) return;
    ended_ = true;
    exitCode_ = code;
    if (toolkit_ != nullptr) toolkit_->endLoop(code);
}

}  // namespace qv
