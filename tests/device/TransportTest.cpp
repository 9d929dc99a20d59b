/*
 * Checks how commands are framed, sent, retried and split into chunks, using the frames the fake
 * device recorded and the sleeps the virtual clock logged. Two retry policies recur: the direct
 * paths SendDataIn and SendDataOut make up to 20 attempts with a 10 second timeout, while short
 * commands make two with 3 seconds. Table-driven tests build a new Bench for each row, so answers
 * left in one queue cannot reach the next row. Buffer lengths are checked before the first command
 * goes out, which is why the refusal tests expect an empty record.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <numeric>
#include <vector>

#include "device/Transport.h"
#include "tests/device/FakeDevice.h"
#include "util/Bytes.h"

namespace qv {
namespace {

using test::Bench;

// Gives a well-formed 16-byte request that each test then alters. The request only borrows the
// buffer, so the caller's array must outlive the send.
PassThroughRequest requestWith(std::uint8_t* buffer, std::uint32_t length) {
    PassThroughRequest r;
    r.cdbLength = 16;
    r.cdb = VendorCommand::make(1, 0x03, 5, 0, 1, 0, test::tag("VSIG")).bytes;
    r.transferLength = length;
    r.buffer = buffer;
    return r;
}

// The frame is opcode 0xFC, command set, operation, selector, four address bytes, two count bytes,
// a parameter, a zero and the four-byte tag. Address 0x01020304 must appear as 01 02 03 04 and
// count 0x0A0B as 0A 0B, so a swapped byte order would show.
TEST(VendorCommandFrame, PlacesEveryFieldBigEndian) {
    const auto c = VendorCommand::make(0x02, 0x06, 0x03, 0x01020304, 0x0A0B, 0x07, test::tag("ABCD"));
    const std::array<std::uint8_t, 16> expected{0xFC, 0x02, 0x06, 0x03, 0x01, 0x02, 0x03, 0x04,
                                                0x0A, 0x0B, 0x07, 0x00, 'A',  'B',  'C',  'D'};
    EXPECT_EQ(c.bytes, expected);
}

// Together the rows pin two rules: a CDB has 1 to 16 bytes, and a transfer with a length above
// zero needs a buffer.
struct RefusalCase {
    const char* name;
    std::uint8_t cdbLength;
    std::uint32_t transferLength;
    bool withBuffer;
};

TEST(SendData, RefusesMalformedRequestsWithoutSending) {
    const RefusalCase cases[] = {
        {"cdb length 0", 0, 0, false},
        {"cdb length 17", 17, 0, false},
        {"transfer without buffer", 16, 512, false},
    };
    for (const auto& c : cases) {
        for (bool in : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (in ? " in" : " out"));
            Bench b;
            std::array<std::uint8_t, 512> buf{};
            auto r = requestWith(c.withBuffer ? buf.data() : nullptr, c.transferLength);
            r.cdbLength = c.cdbLength;
            // A stale value, so the check for 0 below proves that a refusal resets lastError
            // instead of leaving it alone.
            r.lastError = 77;
            EXPECT_FALSE(in ? SendDataIn(b.ctx, r) : SendDataOut(b.ctx, r));
            EXPECT_EQ(r.status, kRequestRefused);
            EXPECT_EQ(r.lastError, 0u);
            EXPECT_TRUE(b.device.sent.empty());
            // SendDataIn waits even after a successful attempt, so an empty list shows the request
            // was turned down before the attempt loop began.
            EXPECT_TRUE(b.clock.sleeps().empty());
        }
    }
}

TEST(SendData, ForcesVendorOpcodeAndSendsOnlyCdbLengthBytes) {
    Bench b;
    std::array<std::uint8_t, 4> buf{1, 2, 3, 4};
    auto r = requestWith(buf.data(), 4);
    // 0x28 is the standard READ(10) opcode. The frame must still leave with 0xFC, whatever the
    // caller put in byte 0, while the bytes after it pass through unchanged.
    r.cdb[0] = 0x28;
    // With 12 bytes the frame ends just before the tag in bytes 12 to 15, so the signature is not
    // sent.
    r.cdbLength = 12;
    r.status = 9;
    ASSERT_TRUE(SendDataOut(b.ctx, r));
    EXPECT_EQ(r.status, kRequestTaken);
    ASSERT_EQ(b.device.sent.size(), 1u);
    const auto& s = b.device.sent[0];
    ASSERT_EQ(s.cdb.size(), 12u);
    EXPECT_EQ(s.cdb[0], 0xFC);
    EXPECT_TRUE(std::equal(s.cdb.begin() + 1, s.cdb.end(), r.cdb.begin() + 1));
    EXPECT_EQ(s.direction, DataDirection::ToDevice);
    EXPECT_EQ(s.timeoutSeconds, 10u);
    EXPECT_EQ(s.dataOut, std::vector<std::uint8_t>({1, 2, 3, 4}));
}

// Attempt counts, waits and lastError on both direct paths. A command the
// device answers with CHECK CONDITION or another status, or that the transport
// fails, is a failed attempt like a refused call.
struct RetryCase {
    const char* name;
    bool dataIn;
    // Number of failing answers queued; attempts after those meet an empty queue and succeed.
    std::size_t failures;
    ScsiOutcome failure;
    bool ok;
    std::size_t attempts;
    // The two paths wait differently: data-in sleeps after each attempt, the successful one
    // included, and data-out only after a failed one. Two failures followed by a success therefore
    // give three sleeps for data-in and two for data-out.
    std::vector<std::uint32_t> sleeps;
    // Holds the error of the last failed attempt and is not cleared by a later success: a call
    // that succeeds at the third attempt still leaves EIO here. A SCSI status is combined with
    // kErrorScsiStatusBase, and a failed call with code 0 becomes kErrorUnknownOs, so a failure is
    // never reported as 0.
    std::uint32_t lastError;
};

// The parentheses matter: waits(3) is {100, 100, 100}, whereas braces would ask for a list holding
// n and 100.
std::vector<std::uint32_t> waits(std::size_t n) { return std::vector<std::uint32_t>(n, 100); }

TEST(SendData, RetriesWaitsAndReportsLastError) {
    const RetryCase cases[] = {
        {"in ok at once: still waits", true, 0, ScsiOutcome::ok(), true, 1, waits(1), 0},
        {"out ok at once: no wait", false, 0, ScsiOutcome::ok(), true, 1, {}, 0},
        {"in ok at third", true, 2, ScsiOutcome::failedCall(EIO), true, 3, waits(3), EIO},
        {"out ok at third", false, 2, ScsiOutcome::failedCall(EIO), true, 3, waits(2), EIO},
        {"out check condition retried", false, 1, test::checkCondition(), true, 2, waits(1),
         kErrorScsiStatusBase | 0x02},
        {"in 20 OS failures", true, 20, ScsiOutcome::failedCall(ENODEV), false, 20, waits(20), ENODEV},
        {"out 20 check conditions", false, 20, test::checkCondition(), false, 20, waits(20),
         kErrorScsiStatusBase | 0x02},
        {"in 20 busy", true, 20, test::busyStatus(), false, 20, waits(20), kErrorScsiStatusBase | 0x08},
        {"out 20 transport failures", false, 20, test::transportFailure(), false, 20, waits(20), kErrorTransport},
        {"in failure without code", true, 20, ScsiOutcome::failedCall(0), false, 20, waits(20), kErrorUnknownOs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bench b;
        b.device.failNext(c.failures, c.failure);
        std::array<std::uint8_t, 2> buf{};
        auto r = requestWith(buf.data(), 2);
        const bool ok = c.dataIn ? SendDataIn(b.ctx, r) : SendDataOut(b.ctx, r);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(b.device.sent.size(), c.attempts);
        EXPECT_EQ(b.clock.sleeps(), c.sleeps);
        EXPECT_EQ(r.lastError, c.lastError);
        // Taken means the request passed the checks, not that it succeeded; the rows with 20
        // failures end with this status as well.
        EXPECT_EQ(r.status, kRequestTaken);
    }
}

TEST(ShortCommand, TwoAttemptsThreeSecondsWaitOnlyAfterFailure) {
    const auto cmd = VendorCommand::make(1, 0x01, 0, 0, 0, 0, test::tag("VSIG"));
    std::array<std::uint8_t, 12> buf{};
    {
        Bench b;
        EXPECT_TRUE(SendShortCommand(b.ctx, cmd, DataDirection::FromDevice, buf));
        ASSERT_EQ(b.device.sent.size(), 1u);
        EXPECT_EQ(b.device.sent[0].timeoutSeconds, 3u);
        EXPECT_EQ(b.device.sent[0].cdb.size(), 16u);
        EXPECT_TRUE(b.clock.sleeps().empty());
    }
    {
        Bench b;
        b.device.failNext(1, test::checkCondition());
        EXPECT_TRUE(SendShortCommand(b.ctx, cmd, DataDirection::FromDevice, buf));
        EXPECT_EQ(b.device.sent.size(), 2u);
        EXPECT_EQ(b.clock.sleeps(), waits(1));
    }
    {
        Bench b;
        // Five failures are queued but only two are used, which proves the attempt limit. The
        // second failure is followed by a wait too, although no third attempt comes.
        b.device.failNext(5, test::transportFailure());
        EXPECT_FALSE(SendShortCommand(b.ctx, cmd, DataDirection::FromDevice, buf));
        EXPECT_EQ(b.device.sent.size(), 2u);
        EXPECT_EQ(b.clock.sleeps(), waits(2));
    }
}

// One command as the device saw it: address and count in sectors, taken from the frame, and length
// in bytes, taken from the data buffer. Comparing all three catches a frame that disagrees with
// its buffer.
struct Chunk {
    std::uint32_t address;
    std::uint16_t count;
    std::size_t length;
    bool operator==(const Chunk&) const = default;
};

// start is a sector address, but length is in bytes and need not be a multiple of 512.
struct ChunkCase {
    std::uint32_t start;
    std::uint32_t length;
    std::vector<Chunk> chunks;
};

std::vector<Chunk> chunksSent(const test::FakeDevice& d) {
    std::vector<Chunk> out;
    for (const auto& s : d.sent) {
        out.push_back({get_be32(s.cdb, 4), get_be16(s.cdb, 8), s.length});
    }
    return out;
}

// For 70,000 bytes from sector 10, the first chunk takes 128 sectors or 65,536 bytes. The
// remaining 4,464 bytes round up to 9 sectors, 4,608 bytes, at sector 10 + 128 = 138. A length of
// 0 still sends one command, with count 0 and no data.
TEST(ChunkedTransfer, SplitsIntoChunksOfAtMost128Sectors) {
    const ChunkCase cases[] = {
        {10, 70'000, {{10, 128, 65'536}, {138, 9, 4'608}}},
        {0, 65'536, {{0, 128, 65'536}}},
        {7, 0, {{7, 0, 0}}},
        {0, 1, {{0, 1, 512}}},
        {100, 3 * 65'536, {{100, 128, 65'536}, {228, 128, 65'536}, {356, 128, 65'536}}},
    };
    for (const auto& c : cases) {
        for (bool read : {true, false}) {
            SCOPED_TRACE(std::to_string(c.length) + (read ? " read" : " write"));
            Bench b;
            // Rounds up to whole sectors, because the last chunk transfers full ones: 1 byte needs
            // 512 and 70,000 bytes need 70,144.
            std::vector<std::uint8_t> buf((c.length + 511) / 512 * 512);
            std::iota(buf.begin(), buf.end(), std::uint8_t{0});
            const bool ok = read ? ReadSectors(b.ctx, buf, c.start, c.length, 2, 7)
                                 : WriteSectors(b.ctx, buf, c.start, c.length, 2, 7);
            ASSERT_TRUE(ok);
            EXPECT_EQ(chunksSent(b.device), c.chunks);
            std::size_t position = 0;
            for (const auto& s : b.device.sent) {
                EXPECT_EQ(s.cdb[0], 0xFC);
                EXPECT_EQ(s.cdb[1], 2);
                EXPECT_EQ(s.cdb[2], read ? 0x03 : 0x00);
                EXPECT_EQ(s.cdb[3], 7);
                EXPECT_EQ(s.cdb[10], 0);
                EXPECT_TRUE(std::equal(s.cdb.begin() + 12, s.cdb.end(), b.config.vendorSignature.begin()));
                if (!read) {
                    // Stops the test before the comparison below could read past the end of buf.
                    ASSERT_LE(position + s.length, buf.size());
                    EXPECT_TRUE(std::equal(s.dataOut.begin(), s.dataOut.end(), buf.begin() + position));
                }
                // Stepping by a full chunk is right even though the last may be shorter, since
                // nothing follows it.
                position += 65'536;
            }
        }
    }
}

TEST(ChunkedTransfer, ReadLandsEachChunkAtItsPosition) {
    Bench b;
    b.device.answer(ScsiOutcome::ok(), std::vector<std::uint8_t>(65'536, 0xAA));
    b.device.answer(ScsiOutcome::ok(), std::vector<std::uint8_t>(4'608, 0xBB));
    // Exactly 65,536 + 4,608 bytes. The checks below look at both sides of the chunk boundary and
    // at the very last byte.
    std::vector<std::uint8_t> buf(70'144, 0);
    ASSERT_TRUE(ReadSectors(b.ctx, buf, 10, 70'000, 1, 3));
    EXPECT_EQ(buf[65'535], 0xAA);
    EXPECT_EQ(buf[65'536], 0xBB);
    EXPECT_EQ(buf[70'143], 0xBB);
}

// The buffer covers the requested length but not its last full sector. The first chunk alone would
// fit, yet it is not sent either, so a short buffer never leads to a partial transfer.
TEST(ChunkedTransfer, BufferShorterThanRoundedLengthFailsWithoutSending) {
    Bench b;
    std::vector<std::uint8_t> buf(70'000);  // the last chunk needs 70,144
    EXPECT_FALSE(ReadSectors(b.ctx, buf, 10, 70'000, 1, 3));
    EXPECT_FALSE(WriteSectors(b.ctx, buf, 10, 70'000, 1, 3));
    EXPECT_TRUE(b.device.sent.empty());
}

TEST(ChunkedTransfer, FirstFailingChunkEndsTheCall) {
    Bench b;
    b.device.answer(ScsiOutcome::ok());
    // The first chunk uses the good answer and the second uses up all 20 attempts, giving 21
    // commands. The third chunk, at sector 256, is never tried, so the last recorded address is
    // 128. The first chunk has already been written by then; a failed call is not undone.
    b.device.failNext(20, test::checkCondition());
    std::vector<std::uint8_t> buf(3 * 65'536);
    EXPECT_FALSE(WriteSectors(b.ctx, buf, 0, 3 * 65'536, 1, 7));
    ASSERT_EQ(b.device.sent.size(), 21u);
    EXPECT_EQ(get_be32(b.device.sent.back().cdb, 4), 128u);
}

// This is the standard ten-byte WRITE(10) frame with no vendor opcode or tag: the block address is
// in bytes 2 to 5 and the block count in bytes 7 and 8, both big-endian. It shares the limit of 20
// attempts but has its own timeout of 9 seconds.
TEST(WriteBlocks, SendsWrite10WithItsRetryPolicy) {
    Bench b;
    b.device.failNext(1, ScsiOutcome::failedCall(EIO));
    std::vector<std::uint8_t> buf(3 * 512, 0x5C);
    ASSERT_TRUE(WriteBlocks(b.ctx, buf, 0x00123456, 3));
    ASSERT_EQ(b.device.sent.size(), 2u);
    // Looks at the second attempt on purpose, to show that a retry repeats the complete frame and
    // its data.
    const auto& s = b.device.sent[1];
    EXPECT_EQ(s.cdb, std::vector<std::uint8_t>({0x2A, 0, 0x00, 0x12, 0x34, 0x56, 0, 0x00, 0x03, 0}));
    EXPECT_EQ(s.direction, DataDirection::ToDevice);
    EXPECT_EQ(s.timeoutSeconds, 9u);
    EXPECT_EQ(s.dataOut, buf);
    EXPECT_EQ(b.clock.sleeps(), waits(1));

    Bench failing;
    failing.device.failNext(25, test::transportFailure());
    EXPECT_FALSE(WriteBlocks(failing.ctx, buf, 0, 3));
    EXPECT_EQ(failing.device.sent.size(), 20u);
}

TEST(WriteBlocks, ShortBufferFailsWithoutSending) {
    Bench b;
    // Two blocks need 1,024 bytes, so this is one byte short.
    std::vector<std::uint8_t> buf(1023);
    EXPECT_FALSE(WriteBlocks(b.ctx, buf, 0, 2));
    EXPECT_TRUE(b.device.sent.empty());
}

TEST(VendorInquiry, OneAttemptWithInquiryFrame) {
    Bench b;
    std::vector<std::uint8_t> reply(134);
    // Counting from 1 keeps the first four bytes nonzero; a reply that starts with four zero bytes
    // is treated as a failure.
    std::iota(reply.begin(), reply.end(), std::uint8_t{1});
    b.device.answer(ScsiOutcome::ok(), reply);
    std::array<std::uint8_t, 134> dest{};
    ASSERT_TRUE(VendorInquiry(b.ctx, dest, 134));
    EXPECT_TRUE(std::equal(dest.begin(), dest.end(), reply.begin()));
    ASSERT_EQ(b.device.sent.size(), 1u);
    const auto& s = b.device.sent[0];
    // Unlike the other vendor commands this one carries the inquiry tag. Byte 9 stays 0x80
    // although 134 bytes are transferred, so the transfer length comes from the argument and not
    // from the frame.
    EXPECT_EQ(s.cdb, std::vector<std::uint8_t>({0xFC, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 'I', 'S', 'I', 'G'}));
    EXPECT_EQ(s.direction, DataDirection::FromDevice);
    EXPECT_EQ(s.length, 134u);
    EXPECT_EQ(s.timeoutSeconds, 3u);
    EXPECT_TRUE(b.clock.sleeps().empty());
}

// A good status is not enough: a reply starting with four zero bytes also fails, which covers a
// device that wrote nothing. In the check condition row the fake fills the request buffer with
// 0x44 while dest keeps 0xEE, so the reply has to land in a separate buffer and be copied only on
// success.
TEST(VendorInquiry, FailuresLeaveDestinationUntouched) {
    std::vector<std::uint8_t> zeroStart(134, 0x33);
    std::fill_n(zeroStart.begin(), 4, 0);
    const test::Answer answers[] = {
        {ScsiOutcome::ok(), zeroStart},
        {ScsiOutcome::ok(), {}},  // the device wrote nothing
        {test::checkCondition(), std::vector<std::uint8_t>(134, 0x44)},
        {ScsiOutcome::failedCall(EIO), {}},
    };
    for (const auto& a : answers) {
        SCOPED_TRACE(a.reply.size());
        Bench b;
        b.device.answers.push_back(a);  // each attempt fails the same way
        b.device.answers.push_back(a);
        std::array<std::uint8_t, 134> dest;
        dest.fill(0xEE);
        EXPECT_FALSE(VendorInquiry(b.ctx, dest, 134));
        EXPECT_EQ(b.device.sent.size(), 2u);  // two attempts, like every fixed-size command
        EXPECT_EQ(b.clock.sleeps(), (std::vector<std::uint32_t>{100, 100}));
        EXPECT_TRUE(std::all_of(dest.begin(), dest.end(), [](auto v) { return v == 0xEE; }));
    }
}

TEST(VendorInquiry, OneGlitchIsRetried) {
    std::vector<std::uint8_t> reply(134, 0x5A);
    std::vector<std::uint8_t> zeroStart(134, 0x33);
    std::fill_n(zeroStart.begin(), 4, 0);
    // Both kinds of failure, a failed call and a good status with a zero start, cost one attempt
    // and one wait before the second attempt succeeds.
    for (const test::Answer& glitch :
         {test::Answer{ScsiOutcome::failedCall(EIO), {}}, test::Answer{ScsiOutcome::ok(), zeroStart}}) {
        Bench b;
        b.device.answers.push_back(glitch);
        b.device.answer(ScsiOutcome::ok(), reply);
        std::array<std::uint8_t, 134> dest{};
        ASSERT_TRUE(VendorInquiry(b.ctx, dest, 134));
        EXPECT_TRUE(std::equal(dest.begin(), dest.end(), reply.begin()));
        EXPECT_EQ(b.device.sent.size(), 2u);
        EXPECT_EQ(b.clock.sleeps(), (std::vector<std::uint32_t>{100}));
    }
}

TEST(VendorInquiry, NeverCopiesBeyondTheDestination) {
    Bench b;
    b.device.answer(ScsiOutcome::ok(), std::vector<std::uint8_t>(200, 0x11));
    // Larger than the 134-byte span passed in, so a copy that ran too far would change
    // storage[134], which the test can check. The device is still asked for all 200 bytes; only
    // the copy is cut short.
    std::array<std::uint8_t, 140> storage;
    storage.fill(0);
    ASSERT_TRUE(VendorInquiry(b.ctx, std::span(storage).first(134), 200));
    EXPECT_EQ(storage[133], 0x11);
    EXPECT_EQ(storage[134], 0x00);
    EXPECT_EQ(b.device.sent[0].length, 200u);
}

TEST(ReadDeviceInfo, ReportsSuccessWhateverHappenedAndKeepsUnwrittenBytes) {
    Bench b;
    b.device.failNext(2, ScsiOutcome::failedCall(EIO));
    std::array<std::uint8_t, 16> info;
    info.fill(0x21);
    // The result is true even though both attempts failed, so a caller can notice a failure only
    // from the buffer. It has to fill the buffer with known values beforehand.
    EXPECT_TRUE(ReadDeviceInfo(b.ctx, info, 4));
    EXPECT_TRUE(std::all_of(info.begin(), info.end(), [](auto v) { return v == 0x21; }));
    ASSERT_EQ(b.device.sent.size(), 2u);
    const auto& s = b.device.sent[0];
    EXPECT_EQ(s.cdb, std::vector<std::uint8_t>({0xFC, 4, 0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'V', 'S', 'I', 'G'}));
    EXPECT_EQ(s.length, 16u);
    EXPECT_EQ(s.timeoutSeconds, 3u);

    Bench good;
    good.device.answer(ScsiOutcome::ok(), {0, 0, 0, 2});
    EXPECT_TRUE(ReadDeviceInfo(good.ctx, info, 4));
    EXPECT_EQ(info[3], 2);
    // Still 0x21 from the fill above: a short reply replaces only the bytes it carries and the
    // rest is not cleared.
    EXPECT_EQ(info[4], 0x21);
}

TEST(ReadFlashStatus, SignedWithFlashStatusTagOnTheDataInPath) {
    Bench b;
    b.device.failNext(3, test::checkCondition());
    b.device.answer(ScsiOutcome::ok(), {0x80, 1, 2, 3});
    std::array<std::uint8_t, 4> status{};
    ASSERT_TRUE(ReadFlashStatus(b.ctx, status, 6));
    EXPECT_EQ(status, (std::array<std::uint8_t, 4>{0x80, 1, 2, 3}));
    ASSERT_EQ(b.device.sent.size(), 4u);
    EXPECT_EQ(b.device.sent[0].cdb,
              std::vector<std::uint8_t>({0xFC, 6, 0xFE, 0, 0, 0, 0, 0, 0, 4, 0, 0, 'F', 'S', 'I', 'G'}));
    EXPECT_EQ(b.device.sent[0].timeoutSeconds, 10u);
    // Three failures and the final success make four waits, because the data-in path also sleeps
    // after succeeding. Reaching a fourth attempt shows that the two-attempt limit of the short
    // commands does not apply here.
    EXPECT_EQ(b.clock.sleeps(), waits(4));
}

}  // namespace
}  // namespace qv
