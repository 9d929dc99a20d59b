// The standard commands a host's storage stack sends to the emulated drive on
// its own: sense kept for REQUEST SENSE, mode pages, cache flush, removal,
// inquiry pages, and the transfer account a USB transport reads.
#include <gtest/gtest.h>

#include "emulator/Controller.h"
#include "tests/emulator/EmulatorTestSupport.h"

namespace qv::emu::test {
namespace {

// Drives the ImageDrive directly instead of through a handle, because the tests need the
// CommandResult with its byte count and phase flag, not just the outcome.
class StandardCommands : public ::testing::Test {
protected:
    Config config = testConfig();
    ScratchDir dir;
    std::string image = makeDrive(dir, config);
    std::unique_ptr<ImageDrive> drive = ImageDrive::open(image, config, nullptr);

    // The command block is taken by value so that tests can write it as a braced list; it lives
    // until the call returns, as the request only views it.
    CommandResult run(Unit unit, std::vector<std::uint8_t> cdb, std::span<std::uint8_t> data,
                      DataDirection direction = DataDirection::FromDevice) {
        return drive->run(unit, ScsiRequest{cdb, data, data.empty() ? DataDirection::None : direction, 5});
    }

    std::array<std::uint8_t, 18> requestSense(Unit unit) {
        std::array<std::uint8_t, 18> sense{};
        // Byte 4 is the allocation length and matches the 18 bytes of fixed-format sense data.
        EXPECT_TRUE(run(unit, {0x03, 0, 0, 0, 18, 0}, sense).outcome.good());
        return sense;
    }
};

TEST_F(StandardCommands, RequestSenseReportsTheLastRefusalOnceThenTheUnitsCondition) {
    std::array<std::uint8_t, 8> none{};
    ASSERT_EQ(run(Unit::Free, {0xE7, 0, 0, 0, 0, 0}, {}).outcome.category, ResultCategory::CheckCondition);
    // Asking for the sense also uses it up, so the reply is kept for the three checks.
    auto sense = requestSense(Unit::Free);
    EXPECT_EQ(sense[0], 0x70);
    EXPECT_EQ(sense[2], 0x05);
    EXPECT_EQ(sense[12], 0x20) << "invalid command operation code";
    EXPECT_EQ(requestSense(Unit::Free)[2], 0x00) << "reported once";

    // A good command in between clears the sense of the refusal before it.
    ASSERT_FALSE(run(Unit::Free, {0xE7, 0, 0, 0, 0, 0}, {}).outcome.good());
    ASSERT_TRUE(run(Unit::Free, {0x00, 0, 0, 0, 0, 0}, {}).outcome.good());
    EXPECT_EQ(requestSense(Unit::Free)[2], 0x00);

    // The locked secured unit says why it cannot serve, whatever came before.
    sense = requestSense(Unit::Secured);
    // Key 0x02 is NOT READY. No command was refused on this unit before, so the answer comes from
    // its present condition.
    EXPECT_EQ(sense[2], 0x02);
    EXPECT_EQ(sense[12], 0x3A) << "medium not present";
    // Each unit keeps its own.
    ASSERT_FALSE(run(Unit::Free, {0x28, 0, 0xFF, 0xFF, 0xFF, 0xF0, 0, 0, 1, 0}, none).outcome.good());
    EXPECT_EQ(requestSense(Unit::Secured)[12], 0x3A);
    // The address 0xFFFFFFF0 is beyond the drive too, yet the code is 0x24 and not 0x21: the
    // length of the transfer is checked before the range.
    EXPECT_EQ(requestSense(Unit::Free)[12], 0x24) << "the free unit's read of 8 bytes for a sector";
}

TEST_F(StandardCommands, RequestSenseForgetsAtPowerOn) {
    ASSERT_FALSE(run(Unit::Free, {0xE7, 0, 0, 0, 0, 0}, {}).outcome.good());
    // Replugging stands for a power cycle, and the kept sense must not survive it.
    ASSERT_TRUE(drive->replug().ok);
    EXPECT_EQ(requestSense(Unit::Free)[2], 0x00);
}

TEST_F(StandardCommands, ModeSenseOffersTheCachingPageWithTheWriteCacheOff) {
    // 0x08 asks for the caching page, 0x3F for all pages; both must give the same reply, as there
    // is no other page.
    for (std::uint8_t page : {std::uint8_t{0x08}, std::uint8_t{0x3F}}) {
        SCOPED_TRACE(int(page));
        std::array<std::uint8_t, 192> six{};
        CommandResult r = run(Unit::Free, {0x1A, 0, page, 0, 192, 0}, six);
        ASSERT_TRUE(r.outcome.good());
        // A 4-byte header and a 20-byte page, which is 2 bytes of page header plus the 0x12 = 18
        // it announces. The mode data length leaves out its own byte, hence 23.
        EXPECT_EQ(r.transferred, 24u);
        EXPECT_EQ(six[0], 23) << "mode data length";
        EXPECT_EQ(six[2] & 0x80, 0) << "not write-protected";
        EXPECT_EQ(six[3], 0) << "no block descriptor";
        EXPECT_EQ(six[4], 0x08);
        EXPECT_EQ(six[5], 0x12);
        // Bit 2 of the page's third byte is the write cache enable bit.
        EXPECT_EQ(six[6] & 0x04, 0) << "write cache off";

        std::array<std::uint8_t, 28> ten{};
        r = run(Unit::Free, {0x5A, 0, page, 0, 0, 0, 0, 0, 28, 0}, ten);
        ASSERT_TRUE(r.outcome.good());
        // The 10-byte form has an 8-byte header: 8 + 20 = 28, less the two bytes of the length
        // field itself, is 26. The page therefore starts at byte 8.
        EXPECT_EQ(get_be16(ten, 0), 26);
        EXPECT_EQ(ten[8], 0x08);
    }
    std::array<std::uint8_t, 64> reply{};
    EXPECT_EQ(run(Unit::Free, {0x1A, 0, 0x1C, 0, 64, 0}, reply).outcome.sense[12], 0x24) << "no such page";
    // 0xC8 is page 0x08 with the top two bits set, which ask for saved values.
    EXPECT_EQ(run(Unit::Free, {0x1A, 0, 0xC8, 0, 64, 0}, reply).outcome.sense[12], 0x39) << "no saved values";
}

TEST_F(StandardCommands, InquiryHasNoVitalProductDataPages) {
    std::array<std::uint8_t, 96> reply{};
    CommandResult r = run(Unit::Free, {0x12, 0, 0, 0, 96, 0}, reply);
    ASSERT_TRUE(r.outcome.good());
    EXPECT_EQ(r.transferred, 36u) << "the reply is 36 bytes; the rest of the transfer is residue";
    // Bit 0 of byte 1 asks for a vital product data page, here 0x80, and is refused as an invalid
    // field.
    EXPECT_EQ(run(Unit::Free, {0x12, 1, 0x80, 0, 96, 0}, reply).outcome.sense[12], 0x24);
}

TEST_F(StandardCommands, FlushRemovalAndStartStopNeedNoData) {
    EXPECT_TRUE(run(Unit::Free, {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {}).outcome.good());
    EXPECT_TRUE(run(Unit::Free, {0x1E, 0, 0, 0, 1, 0}, {}).outcome.good());
    // Byte 4 holds 2, the eject bit without the start bit. The free unit goes on answering
    // afterwards: the last flush below is refused for its range, not for a missing medium.
    EXPECT_TRUE(run(Unit::Free, {0x1B, 0, 0, 0, 2, 0}, {}).outcome.good());
    EXPECT_EQ(run(Unit::Secured, {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {}).outcome.sense[12], 0x3A)
        << "a locked unit has nothing to flush";
    // A flush that names blocks has its range checked like a read or a write.
    EXPECT_EQ(run(Unit::Free, {0x35, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 1, 0}, {}).outcome.sense[12], 0x21);
}

struct PhaseCase {
    const char* name;
    std::vector<std::uint8_t> cdb;
    std::size_t bytes;
    DataDirection direction;
    bool good;
    // Set when the host's transfer contradicts the command block, which is separate from a
    // refusal: a command can fail with this clear.
    bool phaseMismatch;
    std::size_t transferred;
};

class TransferAccount : public StandardCommands, public ::testing::WithParamInterface<PhaseCase> {};

// How each command accounts for the host's transfer: the bytes it moved, and
// whether the transfer contradicts the command block.
TEST_P(TransferAccount, MatchesWhatTheCommandMoves) {
    const PhaseCase& c = GetParam();
    std::vector<std::uint8_t> data(c.bytes);
    CommandResult r = run(Unit::Free, c.cdb, data, c.direction);
    EXPECT_EQ(r.outcome.good(), c.good);
    EXPECT_EQ(r.phaseMismatch, c.phaseMismatch);
    EXPECT_EQ(r.transferred, c.transferred);
}

// The inquiry cases show the rule. Room for 36 bytes promised but only 8 given is a mismatch and
// moves nothing, while 255 bytes for a 36-byte reply is a good command that moves 36. Data offered
// to a command that takes none moves 0 bytes without a mismatch, and the same holds for an unknown
// command, which is simply refused.
INSTANTIATE_TEST_SUITE_P(
    Emulator, TransferAccount,
    ::testing::Values(PhaseCase{"read_exact", {0x28, 0, 0, 0, 0, 0, 0, 0, 2, 0}, 1024, In, true, false, 1024},
                      PhaseCase{"read_without_data", {0x28, 0, 0, 0, 0, 0, 0, 0, 2, 0}, 0, In, false, true, 0},
                      PhaseCase{"read_sent_as_write", {0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 512, Out, false, true, 0},
                      PhaseCase{"write_exact", {0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 512, Out, true, false, 512},
                      PhaseCase{"inquiry_shorter_than_reply", {0x12, 0, 0, 0, 36, 0}, 8, In, false, true, 0},
                      PhaseCase{"inquiry_longer_than_reply", {0x12, 0, 0, 0, 255, 0}, 255, In, true, false, 36},
                      PhaseCase{"unit_ready_with_data", {0x00, 0, 0, 0, 0, 0}, 512, In, true, false, 0},
                      PhaseCase{"unknown_with_data", {0xE7, 0, 0, 0, 0, 0}, 512, Out, false, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qv::emu::test
