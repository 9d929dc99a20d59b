#pragma once
// The desktop program's answer to --help and --version, the same on every
// system but for how the program is named and a few closing words.
#include <optional>
#include <string>
#include <vector>

namespace qv {

// How one system's desktop program names itself in its help.
struct DesktopInfoWords {
    const char* command;         // as typed on that system: quenvault, "Dravik Quenvault.exe"
    const char* versionName;     // before the version number
    const char* configNote;      // when QUENVAULT_CONFIG is needed
    const char* closing;         // the last line: where the command line is
    bool slashQuestion = false;  // "/?" asks for the help too
};

// The text that answers the arguments; nullopt when they ask for neither.
std::optional<std::string> desktopInfoText(const std::vector<std::string>& arguments, const DesktopInfoWords& words);

}  // namespace qv
