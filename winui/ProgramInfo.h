#pragma once
// "Dravik Quenvault.exe" --help and --version: answered before anything else
// happens (no configuration looked up, no window, no copy of the program, no
// drive touched). The text goes to the standard output the program was given,
// else to the console of the program that started it, else into a message box.
#include <optional>
#include <string>
#include <vector>

namespace qv::win {

// The text that answers the arguments; nullopt when they ask for neither.
std::optional<std::string> infoRequestText(const std::vector<std::string>& arguments);

// Shows the answer and returns the exit code (0, or 74 when the text could
// not be written); nullopt when the arguments ask for neither: the program starts.
std::optional<int> answerInfoRequest(const std::vector<std::string>& arguments);

}  // namespace qv::win
