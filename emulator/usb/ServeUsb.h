#pragma once
// quenvault-emu serve-usb: the emulated drive as a USB mass-storage device
// for a virtual machine. Waits for a usbredir peer at the listen address;
// each connection is a plug (the drive powers on, so its Protected Area is
// locked), its end an unplug. Ends at SIGTERM or SIGINT, or after the first
// connection with --once.
#include <iosfwd>
#include <string>
#include <vector>

#include "util/Config.h"

namespace qv::emu::usb {

inline constexpr const char* kServeUsbUsage =
    "quenvault-emu serve-usb IMAGE --listen unix:PATH|HOST:PORT [--manufacturer TEXT] [--product TEXT]\n"
    "                        [--once] [--trace]";

// Runs the command line after "serve-usb". Exit status: 0 stopped, 1
// failure, 2 usage error.
int runServeUsb(const std::vector<std::string>& args, const Config& config, std::ostream& out, std::ostream& err);

}  // namespace qv::emu::usb
