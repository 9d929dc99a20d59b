#pragma once
// `quenvault --help` and `quenvault --version`: answered on standard output
// before anything else happens (no window, no display, no copy of the
// program, no drive touched).
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace qv::ui {

// The exit code when arguments ask for the help or the version (0, or 74 when
// out could not be written); nullopt otherwise: the program starts.
std::optional<int> answerInfoRequest(const std::vector<std::string>& arguments, std::ostream& out);

}  // namespace qv::ui
