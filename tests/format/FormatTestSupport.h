#pragma once
// Sector writers and helpers shared by the builder's tests: an in-memory
// writer that keeps only non-zero sectors (so areas of any size are cheap), a
// sparse image file, and the external checkers.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "format/BootSector.h"
#include "format/SectorWriter.h"

namespace qv::format::testing {

struct WriteCall {
    std::uint32_t sector = 0;
    std::uint32_t count = 0;
    bool allZero = false;
};

// Records every call and the resulting medium. Sectors never written read as
// the fill byte (0 unless told otherwise), like a used medium.
class MemoryWriter : public SectorWriter {
public:
    bool write(std::uint32_t sector, std::span<const std::uint8_t> data) override;

    Sector read(std::uint32_t sector) const;
    bool written(std::uint32_t sector) const { return sectors_.count(sector) != 0 || zeroed(sector); }
    bool zeroed(std::uint32_t sector) const;
    // Calls after the zeroing run (the first call that is not all zero onwards).
    std::vector<WriteCall> structureWrites() const;
    std::uint32_t zeroedPrefix() const;  // sectors cleared from sector 0 on, before other writes

    std::vector<WriteCall> calls;
    std::uint8_t fill = 0;
    int failAtCall = -1;  // the index of the call that fails; -1: none

private:
    std::map<std::uint32_t, Sector> sectors_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> zeroRuns_;  // [first, end)
};

// A sparse image file in a fresh temporary folder; cleared chunks become holes.
class ImageFile {
public:
    explicit ImageFile(std::uint64_t sectors);
    ~ImageFile();
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    const std::string& path() const { return path_; }
    std::string dir() const { return dir_; }
    // Fills [sector, sector + count) with the byte value (to show stale data is cleared).
    void fillSectors(std::uint64_t sector, std::uint32_t count, std::uint8_t value);
    Sector readSector(std::uint64_t sector) const;

    class Writer : public SectorWriter {
    public:
        explicit Writer(int fd) : fd_(fd) {}
        bool write(std::uint32_t sector, std::span<const std::uint8_t> data) override;

    private:
        int fd_;
    };
    Writer writer() const { return Writer(fd_); }

private:
    std::string dir_;
    std::string path_;
    int fd_ = -1;
};

struct ToolRun {
    int status = -1;
    std::string output;  // stdout and stderr
};

// Runs a program with arguments (no shell), with the environment given in
// addition; status is the exit code, -1 when it could not be started.
ToolRun runTool(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {});
// The full path of a program on PATH or in the usual system folders; empty when missing.
std::string findTool(const std::string& name);

}  // namespace qv::format::testing
