/*
 * Turns the in-memory configuration into a file source that holds its text as bytes.
 */
#include "app/DriveConfigFile.h"

#include <string>
#include <vector>

#include "util/Secret.h"

namespace qv {

std::unique_ptr<format::ProgramFileSource> driveConfigFileFromMemory(const Config& config,
                                                                     std::int64_t lastAccessUnixSeconds) {
    std::string text = configFileText(config);
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    // The bytes are a copy by now, so wiping the string leaves the returned source whole.
    secureWipe(text);
    return std::make_unique<format::MemoryProgramFile>(std::move(bytes), lastAccessUnixSeconds);
}

}  // namespace qv
