#pragma once
// Where the builder's sectors go. The builder only writes; every call carries
// whole sectors, at most 128 of them (65,536 bytes). The two bindings to a
// drive (the area binding and the volume binding) live with the dialogs that
// use them (setup/SectorWriters.h).
#include <cstdint>
#include <span>
#include <vector>

#include "format/BlockDevice.h"

namespace qv::format {

inline constexpr std::uint32_t kMaxWriteSectors = 128;

class SectorWriter {
public:
    virtual ~SectorWriter() = default;
    // Writes data (a whole number of sectors) from the given sector on.
    virtual bool write(std::uint32_t sector, std::span<const std::uint8_t> data) = 0;
};

// Reads whole sectors back from where a SectorWriter wrote them.
class SectorReader {
public:
    virtual ~SectorReader() = default;
    // Fills data (a whole number of sectors, at most 128) from the given sector on.
    virtual bool read(std::uint32_t sector, std::span<std::uint8_t> data) = 0;
};

// Checks every write before the build goes on: the sectors are read back in
// the same large transfer and compared; what differs is written once more and
// read again, and a write that still does not read back fails. Drives that
// acknowledge writes they do not keep (worn cells, a capacity they do not
// have) are told apart this way from a volume that only looks formatted.
class VerifiedSectorWriter final : public SectorWriter {
public:
    VerifiedSectorWriter(SectorWriter& writer, SectorReader& reader) : writer_(writer), reader_(reader) {}
    bool write(std::uint32_t sector, std::span<const std::uint8_t> data) override;
    // A write was taken but did not read back, even after the second write.
    bool mismatched() const { return mismatched_; }
    // A write was read back differing and written once more (and then read back right).
    unsigned rewrites() const { return rewrites_; }

private:
    bool readsBack(std::uint32_t sector, std::span<const std::uint8_t> data);

    SectorWriter& writer_;
    SectorReader& reader_;
    std::vector<std::uint8_t> back_;
    bool mismatched_ = false;
    unsigned rewrites_ = 0;
};

// Block access to a formatted volume whose every write is read back as
// VerifiedSectorWriter does: written once more when it differs, then a failed
// write. Reads and the size pass straight through.
class VerifiedBlockDevice final : public BlockDevice {
public:
    explicit VerifiedBlockDevice(BlockDevice& device)
        : device_(device), writer_(device_), reader_(device_), verified_(writer_, reader_) {}
    std::optional<std::uint64_t> blockCount() override { return device_.blockCount(); }
    bool readBlocks(std::uint32_t lba, std::span<std::uint8_t> data) override { return device_.readBlocks(lba, data); }
    bool writeBlocks(std::uint32_t lba, std::span<const std::uint8_t> data) override {
        return verified_.write(lba, data);
    }
    // A write was taken but did not read back, even after the second write.
    bool mismatched() const { return verified_.mismatched(); }
    unsigned rewrites() const { return verified_.rewrites(); }

private:
    struct Writer final : SectorWriter {
        explicit Writer(BlockDevice& device) : device(device) {}
        bool write(std::uint32_t sector, std::span<const std::uint8_t> data) override {
            return device.writeBlocks(sector, data);
        }
        BlockDevice& device;
    };
    struct Reader final : SectorReader {
        explicit Reader(BlockDevice& device) : device(device) {}
        bool read(std::uint32_t sector, std::span<std::uint8_t> data) override {
            return device.readBlocks(sector, data);
        }
        BlockDevice& device;
    };
    BlockDevice& device_;
    Writer writer_;
    Reader reader_;
    VerifiedSectorWriter verified_;
};

}  // namespace qv::format
