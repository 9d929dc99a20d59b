#include "cli/CliOptions.h"

#include <algorithm>
#include <sstream>

#include <CLI/CLI.hpp>

#include "cli/CommandSuggestion.h"
#include "cli/ExitCodes.h"

namespace qv::cli {

namespace {

struct Subcommands {
    CLI::App* list;
    CLI::App* status;
    CLI::App* unlock;
    CLI::App* lock;
    CLI::App* passwd;
    CLI::App* hint;
    CLI::App* setup;
    CLI::App* format;
    CLI::App* language;
    CLI::App* lockAll;
};

Subcommands addSubcommands(CLI::App& app, CliOptions& o) {
    Subcommands s{};
    s.list = app.add_subcommand("list", "List the supported drives");
    s.status = app.add_subcommand("status", "Show the sizes, the password and the Protected Area's state");
    s.unlock = app.add_subcommand("unlock", "Open the Protected Area with the password");
    s.unlock->add_option("--password-file", o.passwordFile,
                         "Read the password from FILE (\"-\": standard input); one attempt per line");
    s.lock = app.add_subcommand("lock", "Close the Protected Area");
    s.passwd = app.add_subcommand("passwd", "Set the password, or change it when one is set");
    s.passwd->add_option("--password-file", o.passwordFile, "Read the current password from FILE (\"-\": stdin)");
    s.passwd->add_option("--new-password-file", o.newPasswordFile,
                         "Read the new password from the first line of FILE (\"-\": stdin)");
    s.passwd->add_option("--hint", o.hint, "The password hint (not secret)");
    s.hint = app.add_subcommand("hint", "Show the stored password hint");
    s.setup = app.add_subcommand("setup", "Divide the drive anew (erases all data and the password)");
    auto* prot = s.setup->add_option("--protected", o.protectedSize, "Size of the Protected Area, e.g. 2G or 512MiB");
    auto* free = s.setup->add_option("--free", o.freeSize, "Size of the Free Area, e.g. 6G");
    prot->excludes(free);
    s.format = app.add_subcommand("format", "Format the Free Area, and the Protected Area while it is open");
    s.language = app.add_subcommand("language", "Show or set the language of the program's texts");
    s.language->add_option("code", o.languageCode, "0409 English, 0404 and 0804 Chinese, 0411 Japanese");
    s.lockAll = app.add_subcommand("lock-all", "Close the Protected Area of every listed drive");
    return s;
}

Command chosen(const Subcommands& s) {
    const std::pair<CLI::App*, Command> table[] = {
        {s.list, Command::List},       {s.status, Command::Status}, {s.unlock, Command::Unlock},
        {s.lock, Command::Lock},       {s.passwd, Command::Passwd}, {s.hint, Command::Hint},
        {s.setup, Command::Setup},     {s.format, Command::Format}, {s.language, Command::Language},
        {s.lockAll, Command::LockAll},
    };
    for (const auto& [app, command] : table) {
        if (app->parsed()) return command;
    }
    return Command::Status;
}

// The options that take a value: the word after one is that value, not a command.
bool takesValue(const std::string& arg) {
    static const std::vector<std::string> options = {
        "--drive", "--emulator", "--wait", "--password-file", "--new-password-file", "--hint", "--protected", "--free"};
    return std::find(options.begin(), options.end(), arg) != options.end();
}

// The word in the command's place, when it names no command.
std::optional<std::string> unknownCommand(const std::vector<std::string>& args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i].empty() || args[i].front() == '-') {
            if (takesValue(args[i])) ++i;
            continue;
        }
        const auto& names = commandNames();
        if (std::find(names.begin(), names.end(), args[i]) != names.end()) return std::nullopt;
        return args[i];
    }
    return std::nullopt;
}

// An argument error: the program's name first, then what CLI11 says, and where to read more.
std::string argumentError(const std::vector<std::string>& args, const std::string& parserText) {
    if (const std::optional<std::string> typed = unknownCommand(args)) {
        std::string text = "quenvault-cli: \"" + *typed + "\" is not a command";
        if (const std::optional<std::string> meant = closestCommand(*typed, commandNames())) {
            text += "; did you mean \"" + *meant + "\"?";
        }
        return text + "\nRun quenvault-cli --help for the commands.\n";
    }
    return "quenvault-cli: " + parserText;
}

}  // namespace

const std::vector<std::string>& commandNames() {
    static const std::vector<std::string> names = {"list", "status", "unlock", "lock",     "passwd",
                                                   "hint", "setup",  "format", "language", "lock-all"};
    return names;
}

bool asksForJson(const std::vector<std::string>& args) {
    return std::find(args.begin(), args.end(), "--json") != args.end();
}

ParseOutcome parseCommandLine(const std::vector<std::string>& args) {
    CliOptions options;
    CLI::App app{"Dravik Quenvault on the command line: list, unlock, lock and set up password-protected drives."};
    app.name("quenvault-cli");
    app.fallthrough();
    app.require_subcommand(1);
    app.add_option("--drive", options.drive, "The drive by its label or unit name (default: the first listed)");
    app.add_option("--emulator", options.emulatorDir, "Use the emulated drives in DIR instead of the system's");
    app.add_flag("--json", options.json, "Machine-readable output: one JSON object, errors included");
    app.add_flag("-q,--quiet", options.quiet, "Print only results and errors");
    app.add_flag("-v,--verbose", options.verbose, "Also print each drive command and its outcome on standard error");
    app.set_version_flag("--version", std::string("quenvault-cli ") + QV_PROJECT_VERSION);
    app.add_flag("-y,--yes", options.yes, "Answer OK to every confirmation");
    app.add_option("--wait", options.waitSeconds,
                   "Wait at most SECONDS for a drive another program is using (default 60; 0: do not wait)")
        ->check(CLI::Range(0, 3600));
    const Subcommands subcommands = addSubcommands(app, options);
    subcommands.setup->callback([&] {
        if (!options.protectedSize && !options.freeSize) {
            throw CLI::ValidationError("setup", "give --protected SIZE or --free SIZE");
        }
    });

    std::vector<std::string> reversed(args.rbegin(), args.rend());
    ParseOutcome outcome;
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        std::ostringstream out;
        std::ostringstream err;
        const int code = app.exit(e, out, err);
        outcome.exitCode = code == 0 ? kExitDone : kExitUsage;
        outcome.output = code == 0 ? out.str() : argumentError(args, err.str());
        outcome.toStderr = code != 0;
        return outcome;
    }
    if (options.quiet && options.verbose) {
        outcome.exitCode = kExitUsage;
        outcome.output = "quenvault-cli: --quiet and --verbose exclude each other\n";
        outcome.toStderr = true;
        return outcome;
    }
    options.command = chosen(subcommands);
    outcome.options = std::move(options);
    return outcome;
}

}  // namespace qv::cli
