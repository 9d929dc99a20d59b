// quenvault-cli: Dravik Quenvault drives from the command line.
#include <iostream>

#include "cli/CliApp.h"
#include "platform/SecretMemory.h"

int main(int argc, char** argv) {
    qv::protectProcessMemory();  // before any password or drive data is in memory
    std::vector<std::string> args(argv + 1, argv + argc);
    return qv::cli::runCli(args, std::cout, std::cerr);
}
