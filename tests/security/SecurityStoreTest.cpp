/*
 * Checks the lookup and the writing of 512-byte security blocks against a drive simulated in
 * memory. The tests fill the drive's eight slots or set its failure switches, call the store
 * through a CommandContext, then compare the returned slot or status with the bytes and writes the
 * drive kept. Reads and writes share one slot array, so a read after a write sees what was really
 * stored. The fixture builds a fresh drive for each test, but within a test the switches stay set
 * until changed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/Clock.h"
#include "security/SecurityStore.h"

namespace qv {
namespace {

// Answers the vendor sector read of the security area with its slot bytes and
// records the sector writes sent to it.
class SecurityAreaDevice final : public DeviceHandle {
public:
    // Eight slots of 512 bytes in a row: slot 2 starts at byte 1024.
    std::array<std::uint8_t, 4096> slots{};
    // While set, a command fails before it is decoded, so it is counted in commands but leaves no
    // entry in writes.
    bool failing = false;
    int lostWrites = 0;  // how many of the next slot writes the drive accepts without storing them
    std::size_t commands = 0;
    // A write is logged before the loss switch is looked at, so lost writes are listed here too.
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> writes;  // sector, bytes

    ScsiOutcome execute(const ScsiRequest& r) override {
        ++commands;
        if (failing) return ScsiOutcome{ResultCategory::CheckCondition, 2, 0, 0, {}};
        const bool securityArea = r.cdb.size() == 16 && r.cdb[0] == 0xFC && r.cdb[3] == 5;
        // The sector number is big-endian in bytes 4 to 7, and in this area it is also the slot
        // number.
        const std::uint32_t sector = (std::uint32_t{r.cdb[4]} << 24) | (std::uint32_t{r.cdb[5]} << 16) |
                                     (std::uint32_t{r.cdb[6]} << 8) | r.cdb[7];
        // The bound on the sector also keeps the size computed below from wrapping: sector 7
        // leaves 4096 - 3584 = 512 bytes.
        if (securityArea && r.cdb[2] == 0x03 && r.direction == DataDirection::FromDevice && sector < 8) {
            const std::size_t n = std::min<std::size_t>(r.data.size(), slots.size() - sector * 512);
            std::copy_n(slots.begin() + sector * 512, n, r.data.begin());
            return ScsiOutcome::ok();
        }
        if (securityArea && r.cdb[2] == 0x00 && r.direction == DataDirection::ToDevice) {
            writes.emplace_back(sector, std::vector<std::uint8_t>(r.data.begin(), r.data.end()));
            if (lostWrites > 0) {
                --lostWrites;  // accepted, and nothing stored
            } else if (sector < 8) {
                // Copies at most one slot, so a longer write cannot run into the next slot or past
                // the end of the array.
                std::copy_n(r.data.begin(), std::min<std::size_t>(r.data.size(), 512), slots.begin() + sector * 512);
            }
            return ScsiOutcome::ok();
        }
        return ScsiOutcome{ResultCategory::CheckCondition, 2, 0, 0, {}};
    }
    // The store's commands all go through execute(); the remaining overrides only satisfy the
    // interface with empty or failed results.
    std::optional<std::uint32_t> queryBusType() override { return std::nullopt; }
    std::optional<std::array<std::uint8_t, 8>> queryScsiAddress() override { return std::nullopt; }
    std::optional<std::uint32_t> queryDeviceNumber() override { return std::nullopt; }
    std::optional<std::int64_t> queryLength() override { return std::nullopt; }
    OpResult lockVolume() override { return OpResult::failure(1); }
    OpResult dismountVolume() override { return OpResult::failure(1); }
    OpResult unlockVolume() override { return OpResult::failure(1); }
};

class SecurityStore : public ::testing::Test {
protected:
    SecurityAreaDevice device;
    VirtualClock clock;
    Config config;
    CommandContext ctx{device, clock, config};
};

// Slots 3 to 7 stay zero and are therefore free, yet the tagged slot must win. The second search
// reuses the destination, which shows that a new match replaces the old content.
TEST_F(SecurityStore, FindsTheTaggedBlockAmongTheSlotsTheDriveReturns) {
    device.slots[0] = 5;
    device.slots[1 * 512 + 1] = 1;  // tag 0 but byte 1 set: not free
    device.slots[2 * 512] = 3;
    device.slots[2 * 512 + 100] = 0x42;
    std::array<std::uint8_t, 512> destination{};
    EXPECT_EQ(FindSecurityBlock(ctx, 3, destination, 1), 2);
    EXPECT_EQ(destination[0], 3);
    EXPECT_EQ(destination[100], 0x42);
    EXPECT_EQ(FindSecurityBlock(ctx, 5, destination, 1), 0);
    EXPECT_EQ(destination[0], 5);
}

TEST_F(SecurityStore, AFailedReadFindsNothingAndKeepsTheDestination) {
    device.failing = true;
    std::array<std::uint8_t, 512> destination;
    // A non-zero fill is needed: with zeros, a search that cleared the destination on failure
    // would go unnoticed.
    destination.fill(0x77);
    EXPECT_EQ(FindSecurityBlock(ctx, 3, destination, 1), kNoSecuritySlot);
    for (std::uint8_t b : destination) ASSERT_EQ(b, 0x77);
}

TEST_F(SecurityStore, WritesOnlyToOneOfTheEightSlots) {
    SecurityRecord record;
    record.securityBlock.fill(0x3C);
    // 8 is the first number past the last slot. A slot number unchecked by the store would address
    // a sector outside the area.
    for (std::uint8_t slot : {std::uint8_t{8}, std::uint8_t{0x80}, kNoSecuritySlot}) {
        SCOPED_TRACE(static_cast<int>(slot));
        record.slotIndex = slot;
        EXPECT_EQ(writeSecurityRecord(ctx, record, 1), BlockWriteStatus::NoSlot);
    }
    // The refusal has to come before any command, a read included.
    EXPECT_EQ(device.commands, 0u);

    record.slotIndex = 7;
    EXPECT_EQ(writeSecurityRecord(ctx, record, 1), BlockWriteStatus::Written);
    ASSERT_EQ(device.writes.size(), 1u);
    EXPECT_EQ(device.writes[0].first, 7u);
    EXPECT_EQ(device.writes[0].second, std::vector<std::uint8_t>(512, 0x3C));

    device.failing = true;
    EXPECT_EQ(writeSecurityRecord(ctx, record, 1), BlockWriteStatus::DeviceError);
}

// The slot is read back after each write: a write the drive accepted but did
// not store is written once more, and a second loss is a device error.
TEST_F(SecurityStore, AWriteIsReadBackAndWrittenOnceMoreWhenLost) {
    SecurityRecord record;
    record.securityBlock.fill(0x3C);
    record.slotIndex = 2;
    // Each case gives the writes to lose, the expected status and the number of writes sent. With
    // one loss the read back finds zeros, the second write is stored, and two writes are logged.
    struct Case {
        int lostWrites;
        BlockWriteStatus status;
        std::size_t writes;
    } cases[] = {
        {0, BlockWriteStatus::Written, 1}, {1, BlockWriteStatus::Written, 2}, {2, BlockWriteStatus::DeviceError, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lostWrites);
        // Without this the slot would still hold 0x3C from the case before, and a lost write would
        // read back as if it had been stored.
        device.slots.fill(0);
        device.writes.clear();
        device.lostWrites = c.lostWrites;
        EXPECT_EQ(writeSecurityRecord(ctx, record, 1), c.status);
        EXPECT_EQ(device.writes.size(), c.writes);
        // Slot 2 covers bytes 1024 to 1535.
        const bool stored = std::all_of(device.slots.begin() + 1024, device.slots.begin() + 1536,
                                        [](std::uint8_t b) { return b == 0x3C; });
        EXPECT_EQ(stored, c.status == BlockWriteStatus::Written);
    }
}

}  // namespace
}  // namespace qv
