#pragma once
// The quenvault-emu command line: create, inspect, area, replug and the test
// hooks, over an emulated drive's files.
#include <iosfwd>
#include <string>
#include <vector>

#include "util/Config.h"

namespace qv::emu {

// Runs one command line (without the program name). Returns the exit status:
// 0 success, 1 failure, 2 usage error.
int runCli(const std::vector<std::string>& args, const Config& config, std::ostream& out, std::ostream& err);

// What the program does, its commands and their options (--help).
void printHelp(std::ostream& out);

// Reads a size as util/SizeText.h does ("8G", "64GiB", "2.5GB", "1000000", "4096s");
// false with the reason in error.
bool parseSize(const std::string& text, std::uint64_t& bytes, std::string& error);

}  // namespace qv::emu
