/*
 * Decides from the arguments alone whether the program should just print a text, and builds that
 * text from the words its caller supplies. desktopInfoText looks for the options with has and lets
 * helpText assemble the usage page. Nothing is printed here: the caller gets a string, or nullopt
 * to carry on.
 */
#include "app/startup/DesktopInfo.h"

#include <algorithm>

namespace qv {

namespace {

// Matches whole arguments by content at any position, so "--help=1" does not count.
bool has(const std::vector<std::string>& arguments, const char* option) {
    return std::find(arguments.begin(), arguments.end(), option) != arguments.end();
}

std::string helpText(const DesktopInfoWords& words) {
    // Made a std::string because two plain character pointers cannot be joined with +.
    const std::string command = words.command;
    return "Usage: " + command +
           " [--emulator DIR]\n"
           "       " +
           command +
           " --help | --version\n"
           "\n"
           "Dravik Quenvault: the desktop program for password-protected USB drives. It lists the\n"
           "supported drives, divides them into a Free Area and a Protected Area, sets and changes\n"
           "the password, and locks and unlocks the Protected Area. It stays in the notification\n"
           "area while it runs; one instance runs at a time.\n"
           "\n"
           "Options:\n"
           "  --emulator DIR  work on the emulated drives in DIR (made with quenvault-emu)\n"
           "                  instead of the drives plugged into this computer\n"
           "  --help          print this text and exit\n"
           "  --version       print the version and exit\n"
           "\n"
           "Environment:\n"
           "  QUENVAULT_EMULATOR_DIR  as --emulator DIR\n"
           "  QUENVAULT_CONFIG        the drive configuration file, " +
           words.configNote +
           "\n"
           "\n" +
           words.closing + "\n";
}

}  // namespace

std::optional<std::string> desktopInfoText(const std::vector<std::string>& arguments, const DesktopInfoWords& words) {
    // Help is tested first, so "--version" together with "-h" gives the help text.
    if (has(arguments, "--help") || has(arguments, "-h") || (words.slashQuestion && has(arguments, "/?"))) {
        return helpText(words);
    }
    if (has(arguments, "--version")) return std::string(words.versionName) + " " + QV_PROJECT_VERSION + "\n";
    return std::nullopt;
}

}  // namespace qv
