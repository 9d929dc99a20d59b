// The helper's pipe protocol: requests and replies survive the round trip,
// and anything outside the protocol's limits is refused.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include "platform/linux/HelperProtocol.h"
#include "util/Bytes.h"

namespace qv::helperproto {
namespace {

// Passes requests, outcomes and frames through the encoders and decoders, checking that valid
// values come back unchanged and that bytes just outside a limit are refused. executeRequest()
// builds a valid Execute whose sixteen CDB bytes, 0xF0 to 0xFF, all differ, so a shifted copy
// shows; data is attached only towards the device. Tests encode it as it is or damage its bytes
// afterwards. Outcomes are decoded into a caller's buffer whose size is the size expected. Frames
// need a socket pair, because successive reads share one stream.
Request executeRequest(DataDirection direction, std::uint32_t length) {
    Request req;
    req.op = Op::Execute;
    req.handle = 7;
    req.cdbLength = 16;
    for (std::uint8_t i = 0; i < 16; ++i) req.cdb[i] = static_cast<std::uint8_t>(0xF0 + i);
    req.direction = direction;
    req.timeoutSeconds = 10;
    req.transferLength = length;
    if (direction == DataDirection::ToDevice) req.data.assign(length, 0xA5);
    return req;
}

TEST(HelperProtocol, RequestsRoundTrip) {
    Request open;
    open.op = Op::Open;
    open.kind = OpenKind::DevicePath;
    open.name = "/dev/sdb";
    Request query;
    query.op = Op::Query;
    query.handle = 3;
    query.query = QueryKind::Length;
    Request eject;
    eject.op = Op::Eject;
    // Four different bytes with the top bit set, so a wrong byte order or a sign extension would
    // show.
    eject.parentInstance = 0xDEADBEEF;
    Request lockDrive;
    lockDrive.op = Op::LockDrive;
    lockDrive.kind = OpenKind::Volume;
    lockDrive.name = "sdc";
    Request releaseDrive;
    releaseDrive.op = Op::ReleaseDrive;
    releaseDrive.handle = 5;
    Request readConfig;
    readConfig.op = Op::ReadConfig;
    // The Execute cases cover all three directions, and kMaxTransfer shows that the limit itself
    // is still allowed.
    const Request cases[] = {open,
                             readConfig,
                             query,
                             eject,
                             lockDrive,
                             releaseDrive,
                             executeRequest(DataDirection::ToDevice, kMaxTransfer),
                             executeRequest(DataDirection::FromDevice, 134),
                             executeRequest(DataDirection::None, 0)};
    for (const auto& req : cases) {
        SCOPED_TRACE(static_cast<int>(req.op));
        const auto decoded = decodeRequest(encodeRequest(req));
        ASSERT_TRUE(decoded);
        // The same fields are compared for every operation; one that an operation does not carry
        // has to come back at its default, such as the empty name of a Query.
        EXPECT_EQ(decoded->op, req.op);
        EXPECT_EQ(decoded->handle, req.handle);
        EXPECT_EQ(decoded->kind, req.kind);
        EXPECT_EQ(decoded->name, req.name);
        EXPECT_EQ(decoded->cdb, req.cdb);
        EXPECT_EQ(decoded->direction, req.direction);
        EXPECT_EQ(decoded->transferLength, req.transferLength);
        EXPECT_EQ(decoded->data, req.data);
        EXPECT_EQ(decoded->query, req.query);
        EXPECT_EQ(decoded->parentInstance, req.parentInstance);
    }
}

TEST(HelperProtocol, MalformedRequestsAreRefused) {
    // Works on a copy, so exec stays valid for the next case.
    auto withByte = [](std::vector<std::uint8_t> bytes, std::size_t at, std::uint8_t value) {
        bytes.at(at) = value;
        return bytes;
    };
    // Valid as encoded, which makes each later change the only reason for a refusal.
    const auto exec = encodeRequest(executeRequest(DataDirection::FromDevice, 16));
    // Execute layout: op, handle(4), cdbLength at 5, cdb 6..21, direction 22, timeout 23..26, length 27..30.
    auto oversizedTransfer = exec;
    put_be32(oversizedTransfer, 27, kMaxTransfer + 1);
    auto longTimeout = exec;
    put_be32(longTimeout, 23, kMaxTimeoutSeconds + 1);
    auto shortData = encodeRequest(executeRequest(DataDirection::ToDevice, 512));
    // The header still announces 512 bytes, but 511 follow.
    shortData.pop_back();
    auto trailing = exec;
    // A transfer from the device carries no data in the request, so even one byte after the 31 of
    // the header is too many.
    trailing.push_back(0);
    // The announced length of 4 is right; the zero inside is what is refused, since C calls would
    // read the name as "sd".
    const std::vector<std::uint8_t> openNul = {1, 0, 0, 4, 's', 'd', 0, 'b'};
    const std::vector<std::uint8_t> openLong(4 + 256, 'a');
    auto openTooLong = openLong;
    openTooLong[0] = 1;
    openTooLong[1] = 0;
    // The header now announces 256 and exactly 256 letters follow, so the name fails for its
    // length and not for a mismatch.
    put_be16(openTooLong, 2, 256);

    const std::vector<std::vector<std::uint8_t>> bad = {
        {},
        {0},
        {12, 0, 0, 0, 1},             // no such operation
        {11, 0},                      // the configuration asked for with a trailing byte
        {9, 0, 0, 0},                 // a drive lock without a name
        {9, 2, 0, 1, 'a'},            // a drive lock named in no known way
        {10, 0, 0, 0},                // a lock to give back, cut short
        {10, 0, 0, 0, 1, 0},          // ... or with a trailing byte
        {2, 0, 0, 0},                 // handle cut short
        {2, 0, 0, 0, 1, 0},           // trailing byte
        {4, 0, 0, 0, 1, 4},           // unknown query
        {1, 2, 0, 1, 'a'},            // unknown open kind
        {1, 0, 0, 0},                 // empty name
        {1, 0, 0, 5, 's', 'd', 'b'},  // name shorter than announced
        openNul,
        openTooLong,
        withByte(exec, 5, 0),   // CDB length 0
        withByte(exec, 5, 17),  // CDB length 17
        withByte(exec, 22, 3),  // unknown direction
        withByte(exec, 22, 0),  // no direction but a transfer length
        oversizedTransfer,
        longTimeout,
        shortData,
        trailing,
    };
    for (std::size_t i = 0; i < bad.size(); ++i) {
        // The rows have no names; a failure is reported by its index, counted from 0.
        SCOPED_TRACE(i);
        EXPECT_FALSE(decodeRequest(bad[i]));
    }
}

TEST(HelperProtocol, OutcomeCarriesDataOfExactlyTheExpectedSize) {
    ScsiOutcome outcome{ResultCategory::CheckCondition, 0x02, 0, 18, {}};
    outcome.sense[2] = 0x05;
    const std::vector<std::uint8_t> dataIn = {1, 2, 3, 4};
    const auto body = encodeOutcome(outcome, dataIn);

    std::array<std::uint8_t, 4> back{};
    const auto decoded = decodeOutcome(body, back);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->category, ResultCategory::CheckCondition);
    EXPECT_EQ(decoded->senseLength, 18);
    EXPECT_EQ(decoded->sense[2], 0x05);
    EXPECT_EQ(std::vector<std::uint8_t>(back.begin(), back.end()), dataIn);

    std::array<std::uint8_t, 8> tooBig{};
    EXPECT_FALSE(decodeOutcome(body, tooBig));  // the helper sent less than the caller's buffer
    auto badCategory = body;
    // Each damaged body starts from the good one, so the category alone is wrong here.
    badCategory[0] = 9;
    EXPECT_FALSE(decodeOutcome(badCategory, back));
    auto badSense = body;
    // Byte 6 holds the sense length: 18 was accepted above, 33 is refused.
    badSense[6] = 33;
    EXPECT_FALSE(decodeOutcome(badSense, back));
}

TEST(HelperProtocol, RefusedCallLeavesTheCallersBufferAsItWas) {
    const auto body = encodeOutcome(ScsiOutcome::failedCall(5), std::vector<std::uint8_t>(4, 0));
    // The four data bytes passed in are dropped, because a failed call has no data to deliver.
    EXPECT_EQ(body.size(), kOutcomeSize);
    // Nines, since the data passed in was zeros: a decoder that copied or cleared anything would
    // be noticed.
    std::array<std::uint8_t, 4> buffer = {9, 9, 9, 9};
    const auto decoded = decodeOutcome(body, buffer);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->category, ResultCategory::OsError);
    EXPECT_EQ(decoded->osError, 5U);
    EXPECT_EQ(buffer, (std::array<std::uint8_t, 4>{9, 9, 9, 9}));
    auto withData = body;
    // Data after a failed outcome is refused even though the buffer has room for it.
    withData.push_back(0);
    EXPECT_FALSE(decodeOutcome(withData, buffer));
}

TEST(HelperProtocol, FramesTravelAndOversizedPrefixesAreNotRead) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    const std::vector<std::uint8_t> payload = {5, 0, 0, 0, 1};
    ASSERT_TRUE(writeFrame(fds[0], payload));
    std::vector<std::uint8_t> got;
    ASSERT_EQ(readFrame(fds[1], got), FrameStatus::Ok);
    EXPECT_EQ(got, payload);

    // Announces 2147483647 bytes, positive even as a signed 32-bit number, so the size limit has
    // to catch it. No payload follows, and the next prefix starts cleanly after these four bytes.
    const std::uint8_t huge[4] = {0x7F, 0xFF, 0xFF, 0xFF};
    ASSERT_EQ(write(fds[0], huge, 4), 4);
    EXPECT_EQ(readFrame(fds[1], got), FrameStatus::Oversized);

    // Announces nine bytes and delivers two. The writing end must be closed before the read, or
    // the reader would wait for the other seven.
    const std::uint8_t cut[6] = {0, 0, 0, 9, 1, 2};
    ASSERT_EQ(write(fds[0], cut, 6), 6);
    close(fds[0]);
    EXPECT_EQ(readFrame(fds[1], got), FrameStatus::IoError);
    // The first read used up the broken frame; the end now falls between frames, which is Eof and
    // not an error. A reader can thus tell a peer that left from one that was cut off.
    EXPECT_EQ(readFrame(fds[1], got), FrameStatus::Eof);
    close(fds[1]);
}

}  // namespace
}  // namespace qv::helperproto
