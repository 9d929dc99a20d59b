#pragma once
// The drive configuration as the quenvault.conf that goes beside the program
// on every Free Area, written from the configuration held in memory: an
// installed program cannot read the root-only file it came from, and the
// copy keeps the file's own form, so the program opens the drive on Windows.
#include <cstdint>
#include <memory>

#include "format/ProgramFile.h"
#include "util/Config.h"

namespace qv {

std::unique_ptr<format::ProgramFileSource> driveConfigFileFromMemory(const Config& config,
                                                                     std::int64_t lastAccessUnixSeconds);

}  // namespace qv
