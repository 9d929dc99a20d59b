#include "cli/CliApp.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <sstream>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "app/DriveConfigFile.h"
#include "app/LanguageTexts.h"
#include "app/WindowTexts.h"
#include "cli/CliLanguage.h"
#include "cli/CliPlatform.h"
#include "cli/CliRun.h"
#include "cli/Completion.h"
#include "cli/ExitCodes.h"
#include "cli/FailureText.h"
#include "cli/JsonOutcome.h"
#include "cli/SecretInput.h"
#include "cli/TerminalText.h"
#include "cli/Termination.h"
#include "cli/VerboseOpener.h"
#include "operations/CodePagePasswordEncoder.h"
#include "operations/DriveSession.h"
#include "platform/ConfigFile.h"
#include "platform/ProgramLocation.h"
#include "platform/SecretMemory.h"
#include "platform/emulator/EmulatorPlatform.h"

namespace qv::cli {

namespace {

// The notice of a wait for a drive another program holds, printed like a
// message box.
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

// Output that cannot be written (a full disk, a closed pipe) fails the run.
int finishOutput(std::ostream& out, std::ostream& err, int code) {
    errno = 0;
    out.flush();
    if (out) return code;
    const int error = errno;
    err << "quenvault-cli: cannot write the output" << (error != 0 ? std::string(": ") + std::strerror(error) : "")
        << '\n';
    return kExitOutput;
}

int runCommandOnce(CliRun& run) {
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
    const DriveRecord* drive = selectedDrive(run);
    return drive != nullptr && driveGone(run.services, drive->device);
}

}  // namespace

int runCommand(CliRun& run) {
    const int code = runCommandOnce(run);
    if (terminationRequested()) {
        run.err << "quenvault-cli: stopped as asked; the drive was left in a consistent state\n";
        return kExitInterrupted;
    }
    const bool oneDrive = run.options.command != Command::List && run.options.command != Command::LockAll &&
                          run.options.command != Command::Language;
    // A device error that was the drive being pulled out is told as such.
    if (code == kExitDeviceError && oneDrive && selectedDriveWentAway(run)) {
        if (run.failure) run.failure->kind = Failure::DriveGone;
        run.err << "quenvault-cli: " << failureText(DriveFailure::of(Failure::DriveGone), emulatedDrives(run)) << '\n';
        return kExitNoDrive;
    }
    return code;
}

namespace {

// Writes nowhere: the messages --quiet silences.
class NullBuffer final : public std::streambuf {
protected:
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
};

// result: where the command's result goes (the JSON document being built, with --json).
// failure: the failure the run told last (for the JSON error's detail).
int runParsed(const CliOptions& options, std::ostream& result, std::ostream& err, LastLineKeeper& errorLine,
              std::optional<DriveFailure>& failure) {
    const std::optional<std::string> folder = emulatorFolder(options.emulatorDir);
    ConfigLoadResult loaded = folder ? loadEmulatorConfig() : loadConfig();
    // An installed program cannot read the drive configuration (root's): the
    // helper hands it over as it starts, below.
    const bool configFromHelper = !loaded.config && loaded.installed && loaded.error.empty() && !folder;
    if (!loaded.config && !configFromHelper) {
        err << "quenvault-cli: " << loaded.error << '\n';
        return kExitConfiguration;
    }
    std::optional<Config> config = std::move(loaded.config);

    CliLanguage language;
    SteadyClock clock;
    // The Windows desktop program, which every Free Area receives (none at hand: nothing is placed, and setup
    // and format say so).
    const std::optional<std::string> programFile = findWindowsProgramFile();
    // Beside it goes the drive configuration this run uses.
    const std::string& configFile = loaded.path;
    std::unique_ptr<CliPlatform> platform;
    if (folder) {
        std::error_code error;
        if (!std::filesystem::is_directory(*folder, error)) {
            err << "quenvault-cli: the emulated drives' folder \"" << terminalSafe(*folder)
                << "\" does not exist or is not a folder (make one with quenvault-emu create "
                << "FOLDER/NAME.img --size 8G)\n";
            return kExitNoDrive;
        }
        platform = makeEmulatorPlatform(*folder, *config, clock, programFile, configFile, localUtcOffsetSeconds());
    } else if (options.command != Command::Language) {
        std::string error;
        platform = configFromHelper
                       ? makeInstalledSystemPlatform(config, clock, error, programFile, localUtcOffsetSeconds())
                       : makeSystemPlatform(*config, clock, error, programFile, configFile, localUtcOffsetSeconds());
        if (!platform) {
            err << "quenvault-cli: " << error << '\n';
            return kExitDeviceError;
        }
    } else {
        platform = makeDrivelessPlatform();  // the language needs no drive, nor the helper
        if (!config) config.emplace();       // nor the drive configuration
    }

    NullBuffer nowhere;
    std::ostream silent(&nowhere);
    std::ostream& messages = options.quiet ? silent : options.json ? err : result;
    ProgressLine progress(messages, !options.json && standardOutputIsTerminal());
    CliPrompter prompter(options.json ? err : result, err, options.yes,
                         hasTerminal() ? CliPrompter::Confirm(confirmOnTerminal) : CliPrompter::Confirm());
    prompter.setBeforePrint([&progress] { progress.end(); });
    prompter.setQuiet(options.quiet);
    LanguageTexts texts(language.table);
    prompter.setErrorTexts(errorMessageTexts(texts));
    errorLine.setTitle(windowCaption(texts));
    CodePagePasswordEncoder encoder(language.codePage);
    DriveWaitLine waitLine(messages, progress, texts);
    if (DriveLocks* locks = platform->driveLocks()) {
        locks->setNotice(&waitLine);
        if (options.waitSeconds) locks->setGiveUpAfterMs(*options.waitSeconds * 1000);
    }
    std::unique_ptr<ProgramFileOnDisk> programSource;
    std::unique_ptr<format::ProgramFileSource> configSource;
    if (programFile) {
        programSource = std::make_unique<ProgramFileOnDisk>(*programFile);
        // The root-only file cannot be read here: its copy is written from memory.
        configSource = configFromHelper ? driveConfigFileFromMemory(*config, std::time(nullptr))
                                        : std::make_unique<ProgramFileOnDisk>(configFile);
    }
    std::optional<VerboseOpener> verboseOpener;
    if (options.verbose) verboseOpener.emplace(platform->opener(), err);
    const DriveServices services{
        .opener = verboseOpener ? static_cast<DeviceOpener&>(*verboseOpener) : platform->opener(),
        .scanner = platform->scanner(),
        .clock = clock,
        .config = *config,
        .passwordEncoder = encoder,
        .ejector = platform->ejector(),
        .programFile = programSource.get(),
        .configFile = configSource.get(),
        .installer = platform->installer(),
        .programFileNoteOnCompletion = false,  // the missing program file is a warning of its own
        .utcOffsetSeconds = localUtcOffsetSeconds(),
        .driveLocks = platform->driveLocks(),
        .loginAttempts = platform->loginAttempts(),
        .settings = &language.settings};
    // The drive records hold the security block and the hint for the whole run.
    const SecretPtr<DriveTable> drives = makeInSecretPages<DriveTable>();

    CliRun run{options, *platform, services, texts, *drives, prompter, language, progress, result, err, messages};
    const int code = runCommand(run);
    failure = run.failure;
    return code;
}

// A password option naming a descriptor the program was not given: asked
// before the program opens anything, so that it can never be one of its own.
std::optional<std::string> unusableDescriptor(const CliOptions& options) {
    for (const std::optional<std::string>& file : {options.passwordFile, options.newPasswordFile}) {
        if (!file) continue;
        if (std::optional<std::string> problem = closedDescriptorProblem(*file)) return problem;
    }
    return std::nullopt;
}

bool runsAsAdministrator() {
#ifdef _WIN32
    return false;
#else
    return ::geteuid() == 0;
#endif
}

// quenvault-cli __complete WORD... CURRENT: the candidates for CURRENT, one a
// line, for the shells' completion scripts. "@files" or "@folders" first asks
// the shell for its own file names. The drives' names are read from the
// drives only where no authorisation is asked for: emulated drives, or a run
// as root.
int printCompletion(const std::vector<std::string>& typed, std::ostream& out) {
    const Completion completion = completeCommandLine(typed);
    if (completion.kind == CompletionKind::Files) out << "@files\n";
    if (completion.kind == CompletionKind::Folders) out << "@folders\n";
    for (const std::string& word : completion.words) out << word << '\n';
    if (completion.kind != CompletionKind::Drives) return finishOutput(out, out, kExitDone);
    CliOptions options;
    options.command = Command::List;
    options.quiet = true;
    options.waitSeconds = 0;
    options.completing = true;
    const std::vector<std::string> before(typed.begin(), typed.empty() ? typed.end() : typed.end() - 1);
    if (const std::string folder = emulatorFolderTyped(before); !folder.empty()) options.emulatorDir = folder;
    if (!emulatorFolder(options.emulatorDir) && !runsAsAdministrator()) return kExitDone;
    NullBuffer nowhere;
    LastLineKeeper errorLine(&nowhere, "quenvault-cli");
    std::ostream silent(&errorLine);
    std::optional<DriveFailure> failure;
    runParsed(options, out, silent, errorLine, failure);
    return finishOutput(out, silent, kExitDone);
}

}  // namespace

int runCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (!args.empty() && args.front() == "__complete") return printCompletion({args.begin() + 1, args.end()}, out);
    const bool json = asksForJson(args);
    LastLineKeeper errorLine(err.rdbuf(), "quenvault-cli");
    std::ostream errors(&errorLine);
    std::ostringstream document;
    int code = kExitDone;
    std::optional<DriveFailure> failure;
    const ParseOutcome parsed = parseCommandLine(args);
    if (!parsed.options) {
        (parsed.toStderr ? errors : out) << parsed.output;
        code = parsed.exitCode;
        if (!json || !parsed.toStderr) return finishOutput(out, err, code);
    } else if (const std::optional<std::string> problem = unusableDescriptor(*parsed.options)) {
        errors << "quenvault-cli: " << *problem << '\n';
        code = kExitUsage;
        if (!json) return finishOutput(out, err, code);
    } else {
        code = runParsed(*parsed.options, json ? document : out, errors, errorLine, failure);
    }
    if (json) out << finishJsonDocument(document.str(), code, errorLine.lastLine(), failure ? &*failure : nullptr);
    return finishOutput(out, err, code);
}

}  // namespace qv::cli
