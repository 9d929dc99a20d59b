#pragma once
// The command line of quenvault-cli: one command and its options. Passwords
// never appear here, only the files they are read from.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::cli {

enum class Command { List, Status, Unlock, Lock, Passwd, Hint, Setup, Format, Language, LockAll };

struct CliOptions {
    Command command = Command::Status;
    std::optional<std::string> drive;        // id, label or unit name; needed when several drives are listed
    std::optional<std::string> emulatorDir;  // emulated drives instead of the system's
    bool json = false;
    bool quiet = false;                          // only results and errors
    bool verbose = false;                        // also each drive command and its outcome, on standard error
    bool yes = false;                            // answer OK to every confirmation
    std::optional<std::uint32_t> waitSeconds;    // for a drive another program holds; the default otherwise
    std::optional<std::string> passwordFile;     // current password; "-" is standard input
    std::optional<std::string> newPasswordFile;  // new password (first line); "-" is standard input
    std::optional<std::string> hint;
    std::optional<std::string> protectedSize;  // setup: size of the Protected Area ("2G", "512MiB")
    std::optional<std::string> freeSize;       // setup: size of the Free Area
    std::optional<std::string> languageCode;   // language: the code to switch to
    bool mount = false;                        // unlock: mount the opened Protected Area for the user
    bool completing = false;                   // list: only the drives' labels and unit names, for completion
};

struct ParseOutcome {
    std::optional<CliOptions> options;  // nullopt: exit with exitCode (help shown or an error)
    int exitCode = 0;
    std::string output;  // help or error text for the caller to print
    bool toStderr = false;
};

// args: the arguments after the program name.
ParseOutcome parseCommandLine(const std::vector<std::string>& args);

// The commands, as they are typed.
const std::vector<std::string>& commandNames();
std::optional<Command> commandFromName(std::string_view name);

// The options a command takes (short and long names, --help included), or,
// with no command, those that may come before it.
std::vector<std::string> optionNames(std::optional<Command> command);

// What an option's value is called ("NAME", "SIZE"); nullopt for a flag or
// an unknown option.
std::optional<std::string> optionValueName(std::string_view option);

// Whether --json is among args, read before anything else so that even a
// refused command line answers in JSON.
bool asksForJson(const std::vector<std::string>& args);

}  // namespace qv::cli
