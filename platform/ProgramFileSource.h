#pragma once
// A file the FAT builder copies onto a Free Area (the program's own
// executable, the drive configuration beside it), seen through this
// interface: reading it is the platform's business (ProgramFileOnDisk.h), the
// builder only asks for its size, its last access and its bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace qv {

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

}  // namespace qv
