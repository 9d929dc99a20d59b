#include "ui/ProgramInfo.h"

#include <algorithm>

namespace qv::ui {

namespace {

constexpr const char* kHelp =
    "Usage: quenvault [--emulator DIR]\n"
    "       quenvault --help | --version\n"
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
    "  QUENVAULT_CONFIG        the drive configuration file, for a program that is not installed\n"
    "\n"
    "The command line quenvault-cli does the same from a terminal; see quenvault-cli(1).\n";

bool has(const std::vector<std::string>& arguments, const char* option) {
    return std::find(arguments.begin(), arguments.end(), option) != arguments.end();
}

}  // namespace

std::optional<int> answerInfoRequest(const std::vector<std::string>& arguments, std::ostream& out) {
    if (has(arguments, "--help") || has(arguments, "-h")) {
        out << kHelp;
    } else if (has(arguments, "--version")) {
        out << "quenvault " << QV_PROJECT_VERSION << '\n';
    } else {
        return std::nullopt;
    }
    out.flush();
    return out ? 0 : 74;
}

}  // namespace qv::ui
