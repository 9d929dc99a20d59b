/*
 * Turns the argument words into a CliOptions, or into a text and an exit code when the run should
 * end there. Two constant tables hold the commands and the options; the CLI11 parser, the name
 * lookups and the suggestions are all built from them. CLI11 writes the values straight into the
 * options. Only when it refuses the line does firstFault walk the same words a second time, to
 * find a plainer message.
 */
#include "cli/CliOptions.h"

#include <algorithm>
#include <charconv>
#include <sstream>

#include <CLI/CLI.hpp>

#include "cli/ExitCodes.h"
#include "util/CommandSuggestion.h"

namespace qv::cli {

namespace {

using CommandSet = std::uint32_t;

// One bit for each command, at its place in the enum: Status is 1, so its bit is 2. A CommandSet
// has room for 32 commands.
constexpr CommandSet bit(Command c) { return CommandSet{1} << static_cast<unsigned>(c); }
// LockAll is 9, so its bit is 512, doubled 1024, less one 1023: the ten low bits. This holds only
// while LockAll is the last enumerator; a command put after it would be left out of the set.
constexpr CommandSet kEveryCommand = (bit(Command::LockAll) << 1) - 1;
// The commands that talk to drives: all but language.
constexpr CommandSet kDriveCommands = kEveryCommand & ~bit(Command::Language);
// The commands that work on one drive, which --drive names.
constexpr CommandSet kOneDrive = bit(Command::Status) | bit(Command::Unlock) | bit(Command::Lock) |
                                 bit(Command::Passwd) | bit(Command::Hint) | bit(Command::Setup) | bit(Command::Format);
// The commands that ask before they act.
constexpr CommandSet kAsking = bit(Command::Lock) | bit(Command::Passwd) | bit(Command::Setup) | bit(Command::Format);

// The help text of --wait in kOptions and the message of secondsValidator both tell this limit,
// but only the message follows a change here.
constexpr std::uint32_t kMaxWaitSeconds = 3600;

struct CommandInfo {
    Command command;
    const char* name;
    const char* help;
};

// The order of the rows is the order in commandNames and in which subcommands are added. A Command
// without a row could not be typed at all, since buildParser works from this table alone.
constexpr CommandInfo kCommands[] = {
    {Command::List, "list", "List the supported drives"},
    {Command::Status, "status", "Show the sizes, password and Protected Area state"},
    {Command::Unlock, "unlock", "Open the Protected Area with the password"},
    {Command::Lock, "lock", "Close the Protected Area"},
    {Command::Passwd, "passwd", "Set the password, or change it when one is set"},
    {Command::Hint, "hint", "Show the stored password hint"},
    {Command::Setup, "setup", "Divide the drive anew (erases data and password)"},
    {Command::Format, "format", "Format the Free Area (and an open Protected Area)"},
    {Command::Language, "language", "Show or set the language of the texts"},
    {Command::LockAll, "lock-all", "Close the Protected Area of every listed drive"},
};

enum class Field {
    Drive,
    Emulator,
    Json,
    Quiet,
    Verbose,
    Yes,
    Wait,
    PasswordFile,
    NewPasswordFile,
    Hint,
    Protected,
    Free,
    Mount
};

// Every option: where it applies, and whether it may come before the command
// too (a common option, which applies to the whole run). An option that
// applies to several commands with different meanings has a row for each.
struct OptionInfo {
    // Selects the variable in addOption; rows with the same field write the same variable.
    Field field;
    const char* shortName;  // "" when there is none
    const char* longName;
    const char* valueName;  // nullptr: a flag
    const char* help;
    // Governs only the place after the command: "list --drive X" is refused, while "--drive X
    // list" parses because --drive is common.
    CommandSet commands;
    bool common;
};

// Two rows may share a name only when their command sets do not overlap, as with --password-file
// for unlock and passwd. Otherwise one subcommand would get the name twice, which CLI11 answers
// with an exception.
constexpr OptionInfo kOptions[] = {
    {Field::Drive, "", "--drive", "NAME", "The drive: its id, label or unit name", kOneDrive, true},
    {Field::Emulator, "", "--emulator", "DIR", "Use the emulated drives in DIR, not the system's", kDriveCommands,
     true},
    {Field::Json, "", "--json", nullptr, "Print one JSON object, errors included", kEveryCommand, true},
    {Field::Quiet, "-q", "--quiet", nullptr, "Print only results and errors", kEveryCommand, true},
    {Field::Verbose, "-v", "--verbose", nullptr, "Also print each drive command and its outcome", kDriveCommands, true},
    {Field::Yes, "-y", "--yes", nullptr, "Answer OK to every confirmation", kAsking, true},
    {Field::Wait, "", "--wait", "SECONDS", "Wait for a drive in use (default 60, at most 3600)", kDriveCommands, true},
    {Field::PasswordFile, "", "--password-file", "FILE", "Passwords from FILE, one attempt a line (-: stdin)",
     bit(Command::Unlock), false},
    {Field::PasswordFile, "", "--password-file", "FILE", "The current password from FILE (-: stdin)",
     bit(Command::Passwd), false},
    {Field::NewPasswordFile, "", "--new-password-file", "FILE", "The new password from FILE (-: stdin)",
     bit(Command::Passwd), false},
    {Field::Hint, "", "--hint", "TEXT", "The password hint (not secret)", bit(Command::Passwd), false},
    {Field::Protected, "", "--protected", "SIZE", "Size of the Protected Area, e.g. 2G or 512MiB", bit(Command::Setup),
     false},
    {Field::Free, "", "--free", "SIZE", "Size of the Free Area, e.g. 6G", bit(Command::Setup), false},
    {Field::Mount, "", "--mount", nullptr, "Mount the opened Protected Area and print where", bit(Command::Unlock),
     false},
};

// Shown below the options of setup. The sizes are stored as typed, so the units described here are
// not checked while parsing.
constexpr const char* kSizeUnits =
    "SIZE: a number and a unit. K, M, G, T and KiB, MiB, GiB, TiB count 1024s;\n"
    "KB, MB, GB, TB count 1000s; s counts sectors of 512 bytes; no unit, bytes.\n"
    "Examples: 2G, 2.5GiB, 512MiB, 6144MB. The nearest split the drive allows is\n"
    "told before the question.";

std::string commandName(Command command) {
    for (const CommandInfo& info : kCommands) {
        if (info.command == command) return info.name;
    }
    return {};
}

// Matches whole names with their case: "Lock" and "loc" both give nullopt.
std::optional<Command> commandNamed(std::string_view name) {
    for (const CommandInfo& info : kCommands) {
        if (name == info.name) return info.command;
    }
    return std::nullopt;
}

// The option row a typed name ("--drive", "-y") stands for, for one command or,
// with no command, as a common option before it.
const OptionInfo* optionNamed(std::string_view name, std::optional<Command> command) {
    for (const OptionInfo& info : kOptions) {
        if (name != info.longName && name != info.shortName) continue;
        // The name alone does not settle the row: --password-file with Passwd passes over the
        // unlock row and stops at the second. Without a command only common rows count, so --mount
        // finds nothing.
        if (command ? (info.commands & bit(*command)) != 0 : info.common) return &info;
    }
    return nullptr;
}

// Ignores where an option applies, which lets firstFault tell a misplaced option from an unknown
// one. Of two rows with one name the first is returned, so both must agree on whether they take a
// value.
const OptionInfo* anyOptionNamed(std::string_view name) {
    for (const OptionInfo& info : kOptions) {
        // Without the test for an empty short name, an empty argument would match the first row
        // that has none.
        if (name == info.longName || (*info.shortName != '\0' && name == info.shortName)) return &info;
    }
    return nullptr;
}

// --wait: a whole number of seconds, 0 to 3600, said so when it is not one.
CLI::Validator secondsValidator() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            std::uint32_t seconds = 0;
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
            // The number must fill the whole text, so "60s" fails although 60 was read. "-1" and
            // numbers too large for 32 bits fail through ec, and 3601 through the limit. An empty
            // answer tells CLI11 that the value is good.
            if (ec == std::errc{} && end == text.data() + text.size() && seconds <= kMaxWaitSeconds) return {};
            return "\"" + text + "\" is not a number of seconds from 0 to " + std::to_string(kMaxWaitSeconds);
        },
        "", "seconds");
}

// Binds the option to its variable in o by reference, so o must stay in place until parsing is
// over. A common option is bound on the program and again on each command that takes it, to the
// same variable, so either place has the same effect.
CLI::Option* addOption(CLI::App& app, const OptionInfo& info, CliOptions& o) {
    std::string names = info.longName;
    // CLI11 takes both names as one text, here "-q,--quiet".
    if (*info.shortName != '\0') names = std::string(info.shortName) + "," + names;
    CLI::Option* option = nullptr;
    switch (info.field) {
        case Field::Drive: option = app.add_option(names, o.drive, info.help); break;
        case Field::Emulator: option = app.add_option(names, o.emulatorDir, info.help); break;
        case Field::Json: option = app.add_flag(names, o.json, info.help); break;
        case Field::Quiet: option = app.add_flag(names, o.quiet, info.help); break;
        case Field::Verbose: option = app.add_flag(names, o.verbose, info.help); break;
        case Field::Yes: option = app.add_flag(names, o.yes, info.help); break;
        // Without --wait the variable stays nullopt; the default named in the help is not filled
        // in here.
        case Field::Wait: option = app.add_option(names, o.waitSeconds, info.help)->check(secondsValidator()); break;
        case Field::PasswordFile: option = app.add_option(names, o.passwordFile, info.help); break;
        case Field::NewPasswordFile: option = app.add_option(names, o.newPasswordFile, info.help); break;
        case Field::Hint: option = app.add_option(names, o.hint, info.help); break;
        case Field::Protected: option = app.add_option(names, o.protectedSize, info.help); break;
        case Field::Free: option = app.add_option(names, o.freeSize, info.help); break;
        case Field::Mount: option = app.add_flag(names, o.mount, info.help); break;
    }
    if (info.valueName != nullptr) option->type_name(info.valueName);
    return option;
}

struct Parser {
    CLI::App app{
        "Dravik Quenvault on the command line: list, unlock, lock and set up\n"
        "password-protected drives."};
    // The subcommands belong to app, so these pointers are good only as long as it lives. They are
    // read after parsing to learn which command was given.
    std::vector<std::pair<CLI::App*, Command>> commands;
};

void buildParser(Parser& p, CliOptions& o) {
    CLI::App& app = p.app;
    app.name("quenvault-cli");
    // Exactly one command is required; with none, CLI11 throws the RequiredError that
    // argumentError looks for.
    app.require_subcommand(1);
    app.get_formatter()->label("SUBCOMMAND", "COMMAND");
    app.get_formatter()->label("Positionals", "Arguments");
    app.get_formatter()->column_width(28);
    app.footer(
        "Run \"quenvault-cli COMMAND --help\" for the options of a command. The options\n"
        "above may come before the command, for the whole run, or after it where\n"
        "they apply.");
    app.set_version_flag("--version", std::string("quenvault-cli ") + QV_PROJECT_VERSION, "Print the version and exit");
    for (const OptionInfo& info : kOptions) {
        // These are added to the commands again below, because CLI11 by default does not hand an
        // option it meets after a subcommand back to the program.
        if (info.common) addOption(app, info, o);
    }
    for (const CommandInfo& command : kCommands) {
        CLI::App* sub = app.add_subcommand(command.name, command.help);
        sub->group("Commands");
        // A subcommand inherits the program's footer when it is added; clearing it keeps the
        // general advice out of the help of each command.
        sub->footer("");
        for (const OptionInfo& info : kOptions) {
            if ((info.commands & bit(command.command)) != 0) addOption(*sub, info, o);
        }
        if (command.command == Command::Language) {
            // A name without dashes makes this a positional argument. It may be left out, and any
            // word is accepted at this point.
            sub->add_option("CODE", o.languageCode, "0409 English, 0404 and 0804 Chinese, 0411 Japanese")
                ->type_name("");
        }
        if (command.command == Command::Setup) {
            sub->footer(kSizeUnits);
            // Runs after the options of setup are stored, so both sizes can be judged together:
            // exactly one must be given. The exception takes the same way out as any other parse
            // error.
            sub->callback([&o] {
                if (!o.protectedSize && !o.freeSize) {
                    throw CLI::ValidationError("setup", "give --protected SIZE or --free SIZE");
                }
                if (o.protectedSize && o.freeSize) {
                    throw CLI::ValidationError("setup", "give --protected SIZE or --free SIZE, not both");
                }
            });
        }
        p.commands.emplace_back(sub, command.command);
    }
}

// The text of an option as typed, without a value given with "=".
std::string_view optionName(std::string_view arg) {
    // "--wait=5" gives "--wait". Without "=" find returns npos, and substr then keeps the whole
    // word.
    if (arg.starts_with("--")) return arg.substr(0, arg.find('='));
    return arg;
}

// Whether the word after arg is its value.
bool takesSeparateValue(std::string_view arg) {
    // "--drive=X" carries its value in the same word, so the next word must not be skipped; after
    // "--drive" alone it must.
    if (!arg.starts_with("-") || arg.find('=') != std::string_view::npos) return false;
    const OptionInfo* info = anyOptionNamed(arg);
    return info != nullptr && info->valueName != nullptr;
}

// The command line's first fault, told more plainly than CLI11 does: an
// option unknown or out of its place (with the option meant, when one is
// close), a word in the command's place that is no command, a word the command
// does not take. Empty when none is found.
std::string firstFault(const std::vector<std::string>& args) {
    std::optional<Command> command;
    std::size_t words = 0;  // after the command
    std::string stray;      // the first word no command takes
    // Follows the words in typed order and skips option values, so in "--drive lock unlock" lock
    // is the name of a drive and unlock the command.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Words after "--" are no longer options by convention, so the search ends there.
        if (arg == "--") break;
        const std::string where = command ? commandName(*command) : std::string();
        const std::string help = command ? "Run quenvault-cli " + where + " --help for its options.\n"
                                         : std::string("Run quenvault-cli --help for the options.\n");
        // A lone "-" is handled as a plain word. As the value of --password-file it does not get
        // here, because values are stepped over below.
        if (arg.size() > 1 && arg.front() == '-') {
            const std::string name(optionName(arg));
            const bool known = name == "-h" || name == "--help" || (!command && name == "--version") ||
                               optionNamed(name, command) != nullptr;
            if (known) {
                // The increment steps over the value. When that reaches the end, the value is
                // missing: "unlock --drive" is told that --drive needs a value (NAME).
                // optionValueName cannot be empty here, since takesSeparateValue has just found a
                // value name for the same option.
                if (takesSeparateValue(arg) && ++i == args.size()) {
                    return "quenvault-cli: " + name + " needs a value (" + *optionValueName(name) + ")\n" + help;
                }
                continue;
            }
            // The option exists but not in this place: "--mount unlock" is told to put it after
            // the command, "lock --mount" that lock takes none.
            if (anyOptionNamed(name) != nullptr) {
                if (!command) return "quenvault-cli: " + name + " belongs after the command it is for\n" + help;
                return "quenvault-cli: " + where + " takes no " + name + " option\n" + help;
            }
            std::string text = "quenvault-cli: unknown option \"" + name + "\"";
            // Only options allowed in this place are offered, so a suggestion does not lead to the
            // next refusal.
            if (const std::optional<std::string> meant = closestCommand(name, optionNames(command))) {
                text += "; did you mean \"" + *meant + "\"?";
            }
            return text + "\n" + help;
        }
        if (!command) {
            command = commandNamed(arg);
            if (command) continue;
            std::string text = "quenvault-cli: \"" + arg + "\" is not a command";
            if (const std::optional<std::string> meant = closestCommand(arg, commandNames())) {
                text += "; did you mean \"" + *meant + "\"?";
            }
            return text + "\nRun quenvault-cli --help for the commands.\n";
        }
        const std::size_t allowed = *command == Command::Language ? 1 : 0;  // language's CODE
        // Only the first surplus word is kept, and the walk goes on: "lock foo --bogus" is told
        // about --bogus, not foo. For language the first word is its code and the second is
        // surplus.
        if (++words > allowed && stray.empty()) {
            stray = "quenvault-cli: " + where + " takes no argument \"" + arg + "\"\n" + help;
        }
    }
    return stray;  // told after every option was found right
}

// An argument error: the program's name first, then what is wrong, and where to read more.
std::string argumentError(const std::vector<std::string>& args, const CLI::ParseError& error,
                          const std::string& parserText) {
    // Needs the words in typed order, not the reversed copy that the parser consumes.
    const std::string fault = firstFault(args);
    if (!fault.empty()) return fault;
    if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr &&
        parserText.find("subcommand") != std::string::npos) {
        return "quenvault-cli: give a command\nRun quenvault-cli --help for the commands.\n";
    }
    // What is left are mostly faults in a value, such as "--wait 4000", where the parser's text
    // already names the option and the reason.
    return "quenvault-cli: " + parserText;
}

}  // namespace

const std::vector<std::string>& commandNames() {
    // Filled at the first call and kept, so the returned reference stays good between calls.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        for (const CommandInfo& info : kCommands) list.emplace_back(info.name);
        return list;
    }();
    return names;
}

std::vector<std::string> optionNames(std::optional<Command> command) {
    std::vector<std::string> names;
    for (const OptionInfo& info : kOptions) {
        // Looking the name up again keeps a row only when it is the one that applies here. For
        // passwd this drops the unlock row of --password-file, and the name is listed once.
        if (optionNamed(info.longName, command) != &info) continue;
        if (*info.shortName != '\0') names.emplace_back(info.shortName);
        names.emplace_back(info.longName);
    }
    names.emplace_back("--help");
    if (!command) names.emplace_back("--version");
    return names;
}

std::optional<Command> commandFromName(std::string_view name) { return commandNamed(name); }

std::optional<std::string> optionValueName(std::string_view option) {
    const OptionInfo* info = anyOptionNamed(option);
    if (info == nullptr || info->valueName == nullptr) return std::nullopt;
    return std::string(info->valueName);
}

bool asksForJson(const std::vector<std::string>& args) {
    return std::find(args.begin(), args.end(), "--json") != args.end();
}

ParseOutcome parseCommandLine(const std::vector<std::string>& args) {
    // Declared before parser, which holds references to its fields, so that it outlives them.
    CliOptions options;
    Parser parser;
    buildParser(parser, options);
    // This form of parse takes its words from the back of the vector, so the first argument must
    // come last.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    ParseOutcome outcome;
    try {
        parser.app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        std::ostringstream out;
        std::ostringstream err;
        // Requests for help and the version also arrive as exceptions, with code 0. exit writes
        // their text to out and the text of real errors to err.
        const int code = parser.app.exit(e, out, err);
        // The various error codes of CLI11 are folded into one usage code.
        outcome.exitCode = code == 0 ? kExitDone : kExitUsage;
        if (code == 0) {
            outcome.output = out.str();
        } else {
            std::string text = err.str();
            const std::string more = "Run with --help for more information.\n";
            // Cuts off CLI11's closing advice, since argumentError supplies its own.
            if (const std::size_t at = text.find(more); at != std::string::npos) text.erase(at);
            outcome.output = argumentError(args, e, text);
        }
        outcome.toStderr = code != 0;
        return outcome;
    }
    // Tested on the stored values, so it also catches "--quiet list --verbose", where one option
    // stands before the command and the other after it.
    if (options.quiet && options.verbose) {
        outcome.exitCode = kExitUsage;
        outcome.output = "quenvault-cli: --quiet and --verbose exclude each other\n";
        outcome.toStderr = true;
        return outcome;
    }
    // Exactly one subcommand was parsed at this point, so the default command is replaced once.
    for (const auto& [app, command] : parser.commands) {
        if (app->parsed()) options.command = command;
    }
    outcome.options = std::move(options);
    return outcome;
}

}  // namespace qv::cli
