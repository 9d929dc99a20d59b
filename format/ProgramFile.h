#pragma once
// The program's own executable, which the builder copies onto a Free Area.
// Reading the file is the platform's business; the builder sees it through
// this interface.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace qv::format {

struct ProgramFileInfo {
    std::uint64_t sizeBytes = 0;
    std::int64_t lastAccessUnixSeconds = 0;  // as the file system reports it (UTC)
};

class ProgramFileReader {
public:
    virtual ~ProgramFileReader() = default;
    // Fills the front of buffer; returns the bytes read (0 at the end of the
    // file), nullopt on a read error.
    virtual std::optional<std::size_t> read(std::span<std::uint8_t> buffer) = 0;
};

class ProgramFileSource {
public:
    virtual ~ProgramFileSource() = default;
    // Size and last-access time; nullopt when the file cannot be queried.
    virtual std::optional<ProgramFileInfo> query() = 0;
    // nullptr when the file cannot be opened for reading.
    virtual std::unique_ptr<ProgramFileReader> open() = 0;
};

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
