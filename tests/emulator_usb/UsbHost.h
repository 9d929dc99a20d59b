#pragma once
// A USB host for the emulated drive's USB device in tests: frames commands in
// Command Block Wrappers, moves the data stage in packets of a chosen size
// and reads the status wrapper, as a host's mass-storage driver does.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "emulator/usb/CommandTarget.h"
#include "emulator/usb/DriveUsbIdentity.h"
#include "emulator/usb/UsbMassStorageDevice.h"
#include "tests/emulator/EmulatorTestSupport.h"
#include "util/Bytes.h"

namespace qv::emu::usb::test {

// A fresh emulated drive and its USB device, as the tests plug it in.
struct PluggedDrive {
    Config config = emu::test::testConfig();
    emu::test::ScratchDir dir;
    std::string image = emu::test::makeDrive(dir, config);
    std::unique_ptr<ImageDrive> drive = ImageDrive::open(image, config, nullptr);
    ImageDriveTarget target{*drive};
    UsbMassStorageDevice device{identityOf(*drive->snapshot(), {}), target, 1};
};

inline std::vector<std::uint8_t> cbwBytes(std::uint32_t tag, std::uint32_t length, bool in, std::uint8_t lun,
                                          const std::vector<std::uint8_t>& cdb) {
    std::vector<std::uint8_t> w(kCbwBytes, 0);
    put_le32(w, 0, 0x43425355);
    put_le32(w, 4, tag);
    put_le32(w, 8, length);
    w[12] = in ? 0x80 : 0x00;
    w[13] = lun;
    w[14] = static_cast<std::uint8_t>(cdb.size());
    std::copy(cdb.begin(), cdb.end(), w.begin() + 15);
    return w;
}

struct Status {
    std::uint32_t tag = 0;
    std::uint32_t residue = 0;
    std::uint8_t status = 0xFF;  // 0 passed, 1 failed, 2 phase error
};

struct Exchange {
    BulkStatus commandStage = BulkStatus::Done;
    BulkStatus dataStage = BulkStatus::Done;
    std::vector<std::uint8_t> data;  // data in
    std::optional<Status> status;    // nullopt when the status stage stalled or was short
};

class UsbHost {
public:
    explicit UsbHost(UsbMassStorageDevice& device, std::size_t packet = 512) : device_(device), packet_(packet) {}

    // One command: the wrapper, the data stage (host's length and direction), the status.
    Exchange command(std::uint8_t lun, const std::vector<std::uint8_t>& cdb, std::uint32_t length, bool in,
                     std::vector<std::uint8_t> out = {}) {
        Exchange e;
        e.commandStage = device_.bulkOut(kBulkOutEndpoint, cbwBytes(++tag_, length, in, lun, cdb));
        if (e.commandStage != BulkStatus::Done) return e;
        if (length > 0 && in) {
            while (e.data.size() < length) {
                const std::size_t ask = std::min<std::size_t>(packet_, length - e.data.size());
                BulkInReply r = device_.bulkIn(kBulkInEndpoint, ask);
                e.dataStage = r.status;
                if (r.status != BulkStatus::Done) break;
                e.data.insert(e.data.end(), r.data.begin(), r.data.end());
                if (r.data.size() < ask) break;  // a short packet ends the data stage
            }
        } else if (length > 0) {
            out.resize(length);
            for (std::size_t at = 0; at < length && e.dataStage == BulkStatus::Done; at += packet_) {
                const std::size_t n = std::min(packet_, length - at);
                e.dataStage = device_.bulkOut(kBulkOutEndpoint, std::span(out).subspan(at, n));
            }
        }
        if (e.dataStage == BulkStatus::Unplug) return e;
        e.status = readStatus();
        return e;
    }

    std::optional<Status> readStatus() {
        BulkInReply r = device_.bulkIn(kBulkInEndpoint, kCswBytes);
        if (r.status != BulkStatus::Done || r.data.size() != kCswBytes) return std::nullopt;
        EXPECT_EQ(get_le32(r.data, 0), 0x53425355u);
        return Status{get_le32(r.data, 4), get_le32(r.data, 8), r.data[12]};
    }

    ControlReply control(std::uint8_t type, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                         std::uint16_t length) {
        return device_.control(SetupPacket{type, request, value, index, length}, {});
    }

    // Reset recovery: Bulk-Only Mass Storage Reset, then clear both halts.
    void resetRecovery() {
        EXPECT_FALSE(control(0x21, 0xFF, 0, 0, 0).stall);
        EXPECT_FALSE(control(0x02, 0x01, 0, kBulkInEndpoint, 0).stall);
        EXPECT_FALSE(control(0x02, 0x01, 0, kBulkOutEndpoint, 0).stall);
    }

    std::uint32_t lastTag() const { return tag_; }

private:
    UsbMassStorageDevice& device_;
    std::size_t packet_;
    std::uint32_t tag_ = 0x100;
};

}  // namespace qv::emu::usb::test
