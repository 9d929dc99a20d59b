#pragma once
// --verbose: every command sent to a drive, and how it ended, as one line on
// standard error, for a person helping a user with a drive. Only the command's
// kind is shown (operation code, command set, operation, selector), its
// direction and length, and the result: never the data, nor the address and
// signature bytes, so no password, key or handshake reply is ever printed.
#include <ostream>
#include <string>

#include "platform/PassThrough.h"

namespace qv::cli {

class VerboseOpener final : public DeviceOpener {
public:
    VerboseOpener(DeviceOpener& inner, std::ostream& log) : inner_(inner), log_(log) {}
    std::unique_ptr<DeviceHandle> openVolume(std::string_view driveName, OpenMode mode) override;
    std::unique_ptr<DeviceHandle> openDevicePath(std::string_view interfacePath) override;

private:
    std::unique_ptr<DeviceHandle> logged(std::unique_ptr<DeviceHandle> handle, std::string_view name);
    DeviceOpener& inner_;
    std::ostream& log_;
};

// The line for one command ("sdb: fc 01 02 03, 512 bytes in: good").
std::string commandLine(std::string_view name, const ScsiRequest& request, const ScsiOutcome& outcome);

}  // namespace qv::cli
