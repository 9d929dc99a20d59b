// quenvault-emu: makes and inspects emulated drives for tests and the demo.
#include <iostream>
#include <string>
#include <vector>

#include "emulator/Cli.h"
#include "platform/ConfigFile.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        return qv::emu::runCli({}, qv::Config{}, std::cout, std::cout) == 2 ? 0 : 1;
    }
    qv::Config config = qv::loadConfigOrExit();
    return qv::emu::runCli(args, config, std::cout, std::cerr);
}
