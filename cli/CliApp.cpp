#include "cli/CliApp.h"

#include <memory>

#include "app/LanguageAdapters.h"
#include "app/TFm_Main.h"
#include "app/WindowTexts.h"
#include "cli/CliLanguage.h"
#include "cli/CliPlatform.h"
#include "cli/CliRun.h"
#include "cli/ExitCodes.h"
#include "cli/SecretInput.h"
#include "lang/Version.h"
#include "platform/ConfigFile.h"
#include "platform/ProgramLocation.h"
#include "platform/SecretMemory.h"
#include "platform/emulator/EmulatorPlatform.h"

namespace qv::cli {

namespace {

// The command line has no window, no tray icon and no clipboard.
class NoShell final : public Shell {
public:
    void addTrayIcon(const std::string&) override {}
    void removeTrayIcon() override {}
    void showWindow() override {}
    void hideWindow() override {}
    void bringToFront() override {}
    std::optional<ScreenPoint> cursorPosition() const override { return std::nullopt; }
    void openTrayMenu(ScreenPoint, const std::string&) override {}
    void requestClose() override {}
    void terminate() override {}
};

// The notice of a wait for a drive another program holds, printed like a
// message box; it goes out even while the drive list is built muted.
class DriveWaitLine final : public DriveLockWaitNotice {
public:
    DriveWaitLine(std::ostream& out, ProgressLine& progress, const TextTable& texts)
        : out_(out), progress_(progress), texts_(texts) {}
    void waiting() override {
        progress_.end();
        out_ << windowCaption(texts_) << ": " << driveWaitText(texts_) << std::endl;
    }
    void waitOver() override {}

private:
    std::ostream& out_;
    ProgressLine& progress_;
    const TextTable& texts_;
};

}  // namespace

namespace {

int dispatch(CliRun& run) {
    switch (run.options.command) {
        case Command::List: return listDrives(run);
        case Command::Status: return showStatus(run);
        case Command::Unlock: return unlockDrive(run);
        case Command::Lock: return lockDrive(run);
        case Command::Passwd: return changePassword(run);
        case Command::Hint: return showHint(run);
        case Command::Setup: return setupDrive(run);
        case Command::Format: return formatDrive(run);
        case Command::Language: return chooseLanguage(run);
        case Command::LockAll: return lockAllDrives(run);
    }
    return kExitUsage;
}

// The selected drive no longer opens: it was pulled out during the command.
bool selectedDriveWentAway(CliRun& run) {
    const DriveRecord* drive = run.main.selectedDrive();
    return drive != nullptr && run.main.driveGone(drive->device);
}

}  // namespace

int runCommand(CliRun& run) {
    const int code = dispatch(run);
    const bool oneDrive = run.options.command != Command::List && run.options.command != Command::LockAll &&
                          run.options.command != Command::Language;
    // A device error that was the drive being pulled out is told as such.
    if (code == kExitDeviceError && oneDrive && selectedDriveWentAway(run)) {
        run.err << "quenvault-cli: the drive went away\n";
        return kExitNoDrive;
    }
    return code;
}

int runCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const ParseOutcome parsed = parseCommandLine(args);
    if (!parsed.options) {
        (parsed.toStderr ? err : out) << parsed.output;
        return parsed.exitCode;
    }
    const CliOptions& options = *parsed.options;

    const ConfigLoadResult loaded = loadConfig();
    if (!loaded.config) {
        err << "quenvault-cli: " << loaded.error << '\n';
        return kExitConfiguration;
    }
    const Config& config = *loaded.config;

    CliLanguage language;
    SteadyClock clock;
    // The Windows desktop program, which every Free Area receives (none at hand: nothing is placed, and setup
    // and format say so).
    const std::optional<std::string> programFile = findWindowsProgramFile();
    std::unique_ptr<CliPlatform> platform;
    if (const std::optional<std::string> folder = emulatorFolder(options.emulatorDir)) {
        platform = makeEmulatorPlatform(*folder, config, clock, programFile, localUtcOffsetSeconds());
    } else if (options.command != Command::Language) {
        std::string error;
        platform = makeSystemPlatform(config, clock, error, programFile, localUtcOffsetSeconds());
        if (!platform) {
            err << "quenvault-cli: " << error << '\n';
            return kExitDeviceError;
        }
    } else {
        platform = makeDrivelessPlatform();  // the language needs no drive, nor the helper
    }

    std::ostream& messages = options.json ? err : out;
    ProgressLine progress(messages, !options.json && standardOutputIsTerminal());
    CliPrompter prompter(messages, options.yes,
                         hasTerminal() ? CliPrompter::Confirm(confirmOnTerminal) : CliPrompter::Confirm());
    prompter.setBeforePrint([&progress] { progress.end(); });
    LanguageTexts texts(language.table);
    CodePagePasswordEncoder encoder(language.codePage);
    NoShell shell;
    DriveWaitLine waitLine(messages, progress, texts);
    if (DriveLocks* locks = platform->driveLocks()) {
        locks->setNotice(&waitLine);
        if (options.waitSeconds) locks->setGiveUpAfterMs(*options.waitSeconds * 1000);
    }
    ProgressDialogHost dialogs(progress, clock);
    std::unique_ptr<ProgramFileOnDisk> programSource;
    if (programFile) programSource = std::make_unique<ProgramFileOnDisk>(*programFile);
    const AppServices services{.opener = platform->opener(),
                               .scanner = platform->scanner(),
                               .clock = clock,
                               .config = config,
                               .texts = texts,
                               .passwordEncoder = encoder,
                               .shell = shell,
                               .dialogs = dialogs,
                               .clipboard = nullptr,
                               .ejector = platform->ejector(),
                               .programFile = programSource.get(),
                               .installer = platform->installer(),
                               .utcOffsetSeconds = localUtcOffsetSeconds(),
                               .driveLocks = platform->driveLocks()};
    CliView view;
    initialUILanguage(language.table, view, versionText());
    // The drive records hold the security block and the hint for the whole run.
    const SecretPtr<TFm_Main> logic = makeInSecretPages<TFm_Main>(services, view, prompter);
    TFm_Main& main = *logic;

    CliRun run{options, *platform, main, view, prompter, language, progress, out, err};
    return runCommand(run);
}

}  // namespace qv::cli
