#pragma once
// The program's own executable, which the builder copies onto a Free Area,
// seen through the platform's interface (platform/ProgramFileSource.h).
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/ProgramFileSource.h"

namespace qv::format {

using qv::ProgramFileInfo;
using qv::ProgramFileReader;
using qv::ProgramFileSource;

// A program file held in memory; its bytes are wiped when it goes (it may
// be the drive configuration).
class MemoryProgramFile final : public ProgramFileSource {
public:
    MemoryProgramFile(std::vector<std::uint8_t> bytes, std::int64_t lastAccessUnixSeconds)
        : bytes_(std::move(bytes)), lastAccess_(lastAccessUnixSeconds) {}
    ~MemoryProgramFile() override;
    MemoryProgramFile(const MemoryProgramFile&) = delete;
    MemoryProgramFile& operator=(const MemoryProgramFile&) = delete;
    std::optional<ProgramFileInfo> query() override;
    std::unique_ptr<ProgramFileReader> open() override;

private:
    std::vector<std::uint8_t> bytes_;
    std::int64_t lastAccess_;
};

}  // namespace qv::format
