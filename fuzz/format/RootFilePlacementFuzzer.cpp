// Placing the program file on a volume whose sectors come from the input: any
// boot sector, FSInfo, FAT and root folder must either be refused or take the
// file, without reading or writing outside the unit or the buffers.
// Input: 4 bytes unit size in sectors (little-endian, capped), 2 bytes file
// size, then the unit's first sectors (the rest reads as zeros).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <span>
#include <vector>

#include "format/BootSector.h"
#include "format/RootFilePlacement.h"
#include "util/Bytes.h"

namespace {

constexpr std::uint64_t kMaxUnitSectors = 1u << 22;

class FuzzUnit final : public qv::format::BlockDevice {
public:
    FuzzUnit(std::span<const std::uint8_t> image, std::uint64_t sectors) : image_(image), sectors_(sectors) {}

    std::optional<std::uint64_t> blockCount() override { return sectors_; }
    bool readBlocks(std::uint32_t lba, std::span<std::uint8_t> data) override {
        if (!fits(lba, data.size())) std::abort();
        for (std::size_t i = 0; i < data.size() / 512; ++i)
            readOne(lba + static_cast<std::uint32_t>(i), data.subspan(i * 512, 512));
        return true;
    }
    bool writeBlocks(std::uint32_t lba, std::span<const std::uint8_t> data) override {
        if (!fits(lba, data.size())) std::abort();
        for (std::size_t i = 0; i < data.size() / 512; ++i) {
            qv::format::Sector& s = written_[lba + static_cast<std::uint32_t>(i)];
            std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(i * 512), 512, s.begin());
        }
        return true;
    }

private:
    bool fits(std::uint32_t lba, std::size_t bytes) const {
        return bytes != 0 && bytes % 512 == 0 && bytes <= 128 * 512 && std::uint64_t{lba} + bytes / 512 <= sectors_;
    }
    void readOne(std::uint32_t lba, std::span<std::uint8_t> out) const {
        if (const auto w = written_.find(lba); w != written_.end()) {
            std::copy(w->second.begin(), w->second.end(), out.begin());
            return;
        }
        std::fill(out.begin(), out.end(), 0);
        const std::uint64_t at = std::uint64_t{lba} * 512;
        if (at < image_.size()) {
            const std::size_t n = std::min<std::size_t>(512, image_.size() - static_cast<std::size_t>(at));
            std::copy_n(image_.begin() + static_cast<std::ptrdiff_t>(at), n, out.begin());
        }
    }

    std::span<const std::uint8_t> image_;
    std::uint64_t sectors_;
    std::map<std::uint32_t, qv::format::Sector> written_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 6) return 0;
    const std::span<const std::uint8_t> bytes(data, size);
    const std::uint64_t sectors = qv::get_le32(bytes, 0) % kMaxUnitSectors;
    const std::size_t fileBytes = qv::get_le16(bytes, 4);
    FuzzUnit unit(bytes.subspan(6), sectors);
    qv::format::MemoryProgramFile file(std::vector<std::uint8_t>(fileBytes, 0x5A), 0);
    (void)qv::format::placeProgramFileInRoot(unit, file, qv::format::calendarTime(0, 0));
    return 0;
}
