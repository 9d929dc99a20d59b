/*
 * Checks the named vendor commands one by one, then the challenge-response sequences built from
 * them. A table runs each command against a device that accepts it and one that keeps failing,
 * which pins its frame, transfer size, timeout and retry path. The sequence tests script the
 * challenge bytes, compare the order of operations sent, and unscramble the recorded payloads to
 * get back the plain response. Drives below level 2 skip the challenge steps, so those tests check
 * that nothing is sent and the caller's buffer is kept.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <vector>

#include "device/ResponseKeystream.h"
#include "device/VendorCommands.h"
#include "tests/device/FakeDevice.h"

namespace qv {
namespace {

using test::Bench;
using Bytes = std::vector<std::uint8_t>;

// Spells out the expected frame byte by byte instead of calling VendorCommand::make, so a mistake
// there cannot cancel itself out. The tag is the vendorSignature from testConfig.
Bytes cdb(std::uint8_t set, std::uint8_t op, std::uint8_t selector, std::uint32_t address, std::uint16_t count,
          std::uint8_t param) {
    return {0xFC,
            set,
            op,
            selector,
            std::uint8_t(address >> 24),
            std::uint8_t(address >> 16),
            std::uint8_t(address >> 8),
            std::uint8_t(address),
            std::uint8_t(count >> 8),
            std::uint8_t(count),
            param,
            0,
            'V',
            'S',
            'I',
            'G'};
}

struct BuilderCase {
    const char* name;
    std::function<bool(CommandContext&)> call;
    Bytes cdb;
    DataDirection direction;
    // Bytes moved to or from the device, not the copy length passed to the call: QueryAreaState is
    // asked to fill 32 bytes but transfers 2.
    std::size_t length;
    std::uint32_t timeout;
    // Shows which path the command takes: 2 goes with the 3 second short path, 20 with the 10
    // second direct path.
    std::size_t attemptsWhenFailing;
    // False only for ReadChallenge, which returns true even when both attempts fail.
    bool failureReported;
};

// These buffers are global because the table's lambdas capture nothing and run after builderCases
// has returned, when its locals would be gone. Their contents do not matter to the table, and read
// commands overwrite them.
std::array<std::uint8_t, 512> g_sector{};
std::array<std::uint8_t, 4096> g_slots{};
std::array<std::uint8_t, 12> g_response{};
std::array<std::uint8_t, 2> g_challenge{};
std::array<std::uint8_t, 48> g_layout{};

std::vector<BuilderCase> builderCases() {
    using D = DataDirection;
    // The count field, the fifth argument of cdb, changes its unit with the command. It is sectors
    // for the area table and security blocks, so 1 means 512 bytes and 8 means 4,096, but bytes
    // for the layout, challenge and response, where it equals the transfer length.
    return {
        {"ReadCapacity", [](auto& c) { return ReadCapacity(c, g_sector, 512, 2); }, cdb(2, 0x01, 0, 0, 0, 0),
         D::FromDevice, 12, 3, 2, true},
        {"ReadAreaTableSector", [](auto& c) { return ReadAreaTableSector(c, g_sector, 512, 2); },
         cdb(2, 0x03, 0, 0, 1, 0), D::FromDevice, 512, 3, 2, true},
        {"QueryAreaState", [](auto& c) { return QueryAreaState(c, g_sector, 32, 2); }, cdb(2, 0x05, 3, 0, 0, 0),
         D::FromDevice, 2, 3, 2, true},
        {"WriteAreaTableSector", [](auto& c) { return WriteAreaTableSector(c, g_sector, 2); }, cdb(2, 0x00, 0, 0, 1, 0),
         D::ToDevice, 512, 3, 2, true},
        {"SetAreaLayout", [](auto& c) { return SetAreaLayout(c, g_layout, 48, 2); }, cdb(2, 0x02, 0, 0, 48, 0),
         D::ToDevice, 48, 3, 2, true},
        {"ReadSecuritySlots", [](auto& c) { return ReadSecuritySlots(c, g_slots, 2); }, cdb(2, 0x03, 5, 0, 8, 0),
         D::FromDevice, 4096, 10, 20, true},
        {"WriteSecurityBlock", [](auto& c) { return WriteSecurityBlock(c, g_sector, 6, 2); }, cdb(2, 0x00, 5, 6, 1, 0),
         D::ToDevice, 512, 10, 20, true},
        {"ReadChallenge", [](auto& c) { return ReadChallenge(c, g_challenge, 2); }, cdb(2, 0x08, 0, 0, 2, 0),
         D::FromDevice, 2, 3, 2, false},
        {"Authenticate", [](auto& c) { return Authenticate(c, g_response, 2); }, cdb(2, 0x04, 0, 0, 12, 0), D::ToDevice,
         12, 10, 20, true},
        {"SetAreaState unlock", [](auto& c) { return SetAreaState(c, g_response, 2, kAreaUnlocked); },
         cdb(2, 0x06, 3, 0, 12, 3), D::ToDevice, 12, 10, 20, true},
        {"SetAreaState lock", [](auto& c) { return SetAreaState(c, g_response, 2, kAreaLocked); },
         cdb(2, 0x06, 3, 0, 12, 0), D::ToDevice, 12, 10, 20, true},
        {"SendHandshake open", [](auto& c) { return SendHandshake(c, g_response, 2, kSessionOpen); },
         cdb(2, 0xFF, 0x80, 0, 12, 0), D::ToDevice, 12, 3, 2, true},
        {"SendHandshake close", [](auto& c) { return SendHandshake(c, g_response, 2, kSessionClose); },
         cdb(2, 0xFF, 0x81, 0, 12, 0), D::ToDevice, 12, 3, 2, true},
    };
}

TEST(VendorBuilders, FrameEveryOperationAndFollowItsPath) {
    for (const auto& c : builderCases()) {
        SCOPED_TRACE(c.name);
        Bench good;
        EXPECT_TRUE(c.call(good.ctx));
        ASSERT_EQ(good.device.sent.size(), 1u);
        const auto& s = good.device.sent[0];
        EXPECT_EQ(s.cdb, c.cdb);
        EXPECT_EQ(s.direction, c.direction);
        EXPECT_EQ(s.length, c.length);
        EXPECT_EQ(s.timeoutSeconds, c.timeout);

        Bench failing;
        // More than the largest limit of 20, so no command in the table can succeed by running the
        // queue empty.
        failing.device.failNext(30, test::checkCondition());
        EXPECT_EQ(c.call(failing.ctx), !c.failureReported);
        EXPECT_EQ(failing.device.sent.size(), c.attemptsWhenFailing);
    }
}

TEST(VendorBuilders, WritesCarryTheCallersBytes) {
    Bench b;
    std::array<std::uint8_t, 512> sector{};
    for (std::size_t i = 0; i < sector.size(); ++i) sector[i] = static_cast<std::uint8_t>(i * 7);
    std::array<std::uint8_t, 12> response{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    ASSERT_TRUE(WriteAreaTableSector(b.ctx, sector, 0));
    ASSERT_TRUE(WriteSecurityBlock(b.ctx, sector, 3, 0));
    ASSERT_TRUE(SetAreaState(b.ctx, response, 0, kAreaUnlocked));
    const Bytes sectorBytes(sector.begin(), sector.end());
    EXPECT_EQ(b.device.sent[0].dataOut, sectorBytes);
    EXPECT_EQ(b.device.sent[1].dataOut, sectorBytes);
    EXPECT_EQ(b.device.sent[2].dataOut, Bytes(response.begin(), response.end()));
}

// Asking for 48 bytes from 32 bytes of records is refused outright. Replies are handled
// differently: a copy length that is too large is cut to the destination.
TEST(VendorBuilders, SetAreaLayoutNeverSendsBeyondTheRecords) {
    Bench b;
    std::array<std::uint8_t, 32> records{};
    EXPECT_FALSE(SetAreaLayout(b.ctx, records, 48, 0));
    EXPECT_TRUE(b.device.sent.empty());
}

TEST(FixedReplies, CopyReplyAndZerosOnlyOnSuccess) {
    // Twelve bytes, the whole transfer of ReadCapacity. With a copy length of 512 the other 500
    // bytes of dest must become zero.
    Bytes capacityReply{0x00, 0xEF, 0xFF, 0xFF, 9, 9, 9, 9, 0x00, 0x00, 0x20, 0x00};
    {
        Bench b;
        b.device.answer(ScsiOutcome::ok(), capacityReply);
        std::array<std::uint8_t, 512> dest;
        dest.fill(0xEE);
        ASSERT_TRUE(ReadCapacity(b.ctx, dest, 512, 1));
        EXPECT_TRUE(std::equal(capacityReply.begin(), capacityReply.end(), dest.begin()));
        EXPECT_TRUE(std::all_of(dest.begin() + 12, dest.end(), [](auto v) { return v == 0; }));
    }
    {
        Bench b;
        // Two failures use up both attempts of the short path; one would let the retry succeed and
        // fill dest.
        b.device.failNext(2, ScsiOutcome::failedCall(EIO));
        std::array<std::uint8_t, 512> dest;
        dest.fill(0xEE);
        EXPECT_FALSE(ReadCapacity(b.ctx, dest, 512, 1));
        EXPECT_TRUE(std::all_of(dest.begin(), dest.end(), [](auto v) { return v == 0xEE; }));
    }
    {
        // The area state comes back as 2 reply bytes and 30 zeros; nothing past copyLength changes.
        Bench b;
        b.device.answer(ScsiOutcome::ok(), {3, 7});
        std::array<std::uint8_t, 64> dest;
        dest.fill(0xEE);
        ASSERT_TRUE(QueryAreaState(b.ctx, dest, 32, 1));
        EXPECT_EQ(dest[0], 3);
        EXPECT_EQ(dest[1], 7);
        EXPECT_TRUE(std::all_of(dest.begin() + 2, dest.begin() + 32, [](auto v) { return v == 0; }));
        EXPECT_EQ(dest[32], 0xEE);
    }
    {
        // A copy length beyond the destination stops at its end.
        Bench b;
        std::array<std::uint8_t, 40> storage;
        storage.fill(0xEE);
        // The queue is empty, so the command succeeds without reply bytes and zeros are copied.
        // storage[31] turning 0 shows the copy reached the end of the span, and storage[32] shows
        // it went no further.
        ASSERT_TRUE(ReadAreaTableSector(b.ctx, std::span(storage).first(32), 512, 1));
        EXPECT_EQ(storage[31], 0);
        EXPECT_EQ(storage[32], 0xEE);
    }
}

// The plain response ("Response-11" and a zero byte).
const Bytes kPlain{'R', 'e', 's', 'p', 'o', 'n', 's', 'e', '-', '1', '1', 0};

// Applying the keystream a second time with the same challenge and taps undoes it, so this
// recovers the plain bytes. It works on a copy and leaves the recorded payload as it was.
Bytes unscrambled(const Bytes& payload, std::uint16_t challenge, const Config& config) {
    Bytes copy = payload;
    ResponseKeystream(copy, challenge, KeystreamTaps{config.keystreamTapA, config.keystreamTapB});
    return copy;
}

// The level is read from byte 3 of DeviceInfo, and 2 is the lowest that uses challenges. Command
// set 2 should reappear in byte 1 of each frame sent for this drive.
DeviceEntry driveWithLevel(std::uint8_t level) {
    DeviceEntry d;
    d.CommandSetIndex = 2;
    d.DeviceInfo[3] = level;
    return d;
}

// Retries appear as repeated entries, so comparing this list checks the order of the steps and the
// number of attempts together.
std::vector<std::uint8_t> operations(const test::FakeDevice& d) {
    std::vector<std::uint8_t> ops;
    for (const auto& s : d.sent) ops.push_back(s.operation());
    return ops;
}

TEST(BuildResponse, ScramblesTheConfiguredResponseWithTheChallenge) {
    const Config config = test::testConfig();
    const auto response = BuildResponse(config, 0x1234);
    const Bytes& plain = kPlain;
    EXPECT_NE(Bytes(response.begin(), response.end()), plain);
    EXPECT_EQ(unscrambled(Bytes(response.begin(), response.end()), 0x1234, config), plain);
    // Challenge 0 scrambles nothing; the failed challenge read tested further down ends in the
    // same plain payload.
    const auto unchanged = BuildResponse(config, 0);
    EXPECT_EQ(Bytes(unchanged.begin(), unchanged.end()), plain);
}

TEST(RunHandshake, BelowLevelTwoSendsNothing) {
    for (std::uint8_t level : {0, 1}) {
        SCOPED_TRACE(int(level));
        Bench b;
        RunHandshake(b.ctx, driveWithLevel(level), kSessionOpen);
        RunHandshake(b.ctx, driveWithLevel(level), kSessionClose);
        std::array<std::uint8_t, 16> response16;
        response16.fill(0xAB);
        PrepareStateChange(b.ctx, driveWithLevel(level), response16);
        EXPECT_TRUE(b.device.sent.empty());
        EXPECT_TRUE(std::all_of(response16.begin(), response16.end(), [](auto v) { return v == 0xAB; }));
    }
}

TEST(RunHandshake, LevelTwoAnswersTheChallengeInTheGivenMode) {
    for (std::uint8_t mode : {kSessionOpen, kSessionClose}) {
        SCOPED_TRACE(int(mode));
        Bench b;
        // The two bytes form a big-endian challenge, 0x4B1D. Reading them the other way round
        // would give 0x1D4B and a payload that does not unscramble below.
        b.device.answer(ScsiOutcome::ok(), {0x4B, 0x1D});
        RunHandshake(b.ctx, driveWithLevel(2), mode);
        ASSERT_EQ(operations(b.device), (Bytes{op::ReadChallenge, op::SessionHandshake}));
        const auto& hs = b.device.sent[1];
        EXPECT_EQ(hs.cdb, cdb(2, 0xFF, mode, 0, 12, 0));
        EXPECT_EQ(unscrambled(hs.dataOut, 0x4B1D, b.config), kPlain);
    }
}

TEST(RunHandshake, FailedChallengeReadSendsTheResponseUnscrambled) {
    Bench b;
    // Both attempts to read the challenge fail, but ReadChallenge still reports success, so the
    // sequence goes on. The handshake then finds the queue empty and is accepted.
    b.device.failNext(2, ScsiOutcome::failedCall(EIO));
    RunHandshake(b.ctx, driveWithLevel(3), kSessionOpen);
    ASSERT_EQ(operations(b.device), (Bytes{op::ReadChallenge, op::ReadChallenge, op::SessionHandshake}));
    EXPECT_EQ(b.device.sent.back().dataOut, kPlain);
}

TEST(RunHandshake, RefusedHandshakeIsNotReported) {
    Bench b;
    b.device.answer(ScsiOutcome::ok(), {0, 1});
    // These two failures come after the challenge answer, so they fall on the two handshake
    // attempts.
    b.device.failNext(2, test::checkCondition());
    RunHandshake(b.ctx, driveWithLevel(2), kSessionOpen);  // returns; nothing else is sent
    EXPECT_EQ(operations(b.device), (Bytes{op::ReadChallenge, op::SessionHandshake, op::SessionHandshake}));
}

// PrepareStateChange uses two challenges: the first scrambles the response sent by Authenticate,
// the second the one it leaves in response16. It does not change the state itself; the caller must
// send SetAreaState next, while that second challenge is the latest one read.
TEST(PrepareStateChange, AuthenticatesWithFirstChallengeAndPreparesSecond) {
    Bench b;
    b.device.answer(ScsiOutcome::ok(), {0x12, 0x34});
    b.device.answer(ScsiOutcome::ok());  // Authenticate
    b.device.answer(ScsiOutcome::ok(), {0x56, 0x78});
    const DeviceEntry drive = driveWithLevel(2);
    std::array<std::uint8_t, 16> response16;
    response16.fill(0xAB);
    PrepareStateChange(b.ctx, drive, response16);
    ASSERT_TRUE(SetAreaState(b.ctx, std::span(response16).first<12>(), drive.CommandSetIndex, kAreaUnlocked));

    ASSERT_EQ(operations(b.device), (Bytes{op::ReadChallenge, op::Authenticate, op::ReadChallenge, op::SetAreaState}));
    const Bytes& plain = kPlain;
    EXPECT_EQ(unscrambled(b.device.sent[1].dataOut, 0x1234, b.config), plain);
    EXPECT_EQ(unscrambled(b.device.sent[3].dataOut, 0x5678, b.config), plain);
    EXPECT_EQ(b.device.sent[3].cdb, cdb(2, 0x06, 3, 0, 12, 3));
    // The tail changes from 0xAB to 0, so the whole 16-byte buffer is rewritten although only its
    // first 12 bytes are sent.
    EXPECT_TRUE(std::all_of(response16.begin() + 12, response16.end(), [](auto v) { return v == 0; }));
}

TEST(PrepareStateChange, LevelBelowTwoSendsTheCallersBufferUnchanged) {
    Bench b;
    const DeviceEntry drive = driveWithLevel(1);
    std::array<std::uint8_t, 16> response16{};  // cleared at device selection
    ASSERT_TRUE(Authenticate(b.ctx, std::span(response16).first<12>(), drive.CommandSetIndex));
    // Sends nothing at level 1 and leaves response16 alone, so the zeros given to Authenticate are
    // also what SetAreaState sends.
    PrepareStateChange(b.ctx, drive, response16);
    ASSERT_TRUE(SetAreaState(b.ctx, std::span(response16).first<12>(), drive.CommandSetIndex, kAreaLocked));
    ASSERT_EQ(operations(b.device), (Bytes{op::Authenticate, op::SetAreaState}));
    EXPECT_EQ(b.device.sent[0].dataOut, Bytes(12, 0));
    EXPECT_EQ(b.device.sent[1].dataOut, Bytes(12, 0));
}

}  // namespace
}  // namespace qv
