// quenvault-emu: makes and inspects emulated drives for tests and the demo,
// and serves one as a USB device to a virtual machine.
#include <iostream>
#include <string>
#include <vector>

#include "emulator/Cli.h"
#include "platform/ConfigFile.h"
#ifdef QV_HAVE_USB_SERVER
#include "emulator/usb/ServeUsb.h"
#endif

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "--version") {
        std::cout << "quenvault-emu " << QV_PROJECT_VERSION << '\n';
        return std::cout.flush() ? 0 : 1;
    }
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        qv::emu::printHelp(std::cout);
        return std::cout.flush() ? 0 : 1;
    }
    qv::Config config = qv::loadEmulatorConfigOrExit();
#ifdef QV_HAVE_USB_SERVER
    if (!args.empty() && args[0] == "serve-usb")
        return qv::emu::usb::runServeUsb({args.begin() + 1, args.end()}, config, std::cout, std::cerr);
#endif
    return qv::emu::runCli(args, config, std::cout, std::cerr);
}
