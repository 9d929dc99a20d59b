/*
 * Serves bytes held in memory through the ProgramFileSource interface. Each reader keeps its own
 * position but only views the bytes, so it must not outlive the MemoryProgramFile that opened it.
 */
#include "format/ProgramFile.h"

#include <algorithm>

#include "util/Secret.h"

namespace qv::format {
namespace {

class MemoryReader final : public ProgramFileReader {
public:
    explicit MemoryReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::optional<std::size_t> read(std::span<std::uint8_t> buffer) override {
        // offset_ never passes the size, so the subtraction cannot wrap. At the end n is 0, which
        // copyFileData takes as the end of the file.
        const std::size_t n = std::min(buffer.size(), bytes_.size() - offset_);
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset_), n, buffer.begin());
        offset_ += n;
        return n;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t offset_ = 0;
};

}  // namespace

MemoryProgramFile::~MemoryProgramFile() { secureWipe(bytes_); }

std::optional<ProgramFileInfo> MemoryProgramFile::query() { return ProgramFileInfo{bytes_.size(), lastAccess_}; }

std::unique_ptr<ProgramFileReader> MemoryProgramFile::open() { return std::make_unique<MemoryReader>(bytes_); }

}  // namespace qv::format
