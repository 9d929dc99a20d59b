#pragma once
// Places the program file on a freshly formatted Free Area through the
// drive's own unit: the volume is opened for commands and locked, the file is
// written into the root folder with standard block reads and writes, and the
// volume is dismounted and unlocked again so the system sees the new file.
#include <cstdint>
#include <string>
#include <string_view>

#include "app/AppServices.h"
#include "format/ProgramFile.h"
#include "platform/Clock.h"
#include "platform/PassThrough.h"
#include "util/Config.h"

namespace qv {

class DeviceProgramInstaller final : public ProgramFileInstaller {
public:
    // configFile: the drive configuration placed beside the program as
    // quenvault.conf (none when null).
    DeviceProgramInstaller(DeviceOpener& opener, Clock& clock, const Config& config, format::ProgramFileSource& file,
                           std::int32_t utcOffsetSeconds, format::ProgramFileSource* configFile = nullptr)
        : opener_(opener),
          clock_(clock),
          config_(config),
          file_(file),
          configFile_(configFile),
          utcOffsetSeconds_(utcOffsetSeconds) {}

    // Only the program's own name is written; any other name is refused.
    // Every write is read back; one that differs is written once more, then the copy fails.
    bool copyProgramFile(const std::string& volumeName, std::string_view targetName) override;
    std::optional<WriteFailure> lastWriteFailure() const override { return lastWriteFailure_; }

private:
    DeviceOpener& opener_;
    Clock& clock_;
    const Config& config_;
    format::ProgramFileSource& file_;
    format::ProgramFileSource* configFile_;
    std::int32_t utcOffsetSeconds_;
    std::optional<WriteFailure> lastWriteFailure_;
};

}  // namespace qv
