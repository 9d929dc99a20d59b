#pragma once
// quenvault-cli as a whole: parses the arguments, builds the platform and the
// window logic, runs one command and returns its exit code.
#include <ostream>
#include <string>
#include <vector>

namespace qv::cli {

int runCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace qv::cli
