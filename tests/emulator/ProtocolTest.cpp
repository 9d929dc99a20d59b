// The controller's command rules as a host meets them through an emulated unit.
#include <gtest/gtest.h>

#include "tests/emulator/EmulatorTestSupport.h"

namespace qv::emu::test {
namespace {

// The members are initialised in this order and depend on it: the image needs the configuration
// and the folder, the handle needs the image, and the host refers to both handle and
// configuration.
class Protocol : public ::testing::Test {
protected:
    Config config = testConfig();
    ScratchDir dir;
    std::string image = makeDrive(dir, config);
    std::unique_ptr<EmulatedHandle> handle = openUnit(image, Unit::Free, config);
    TestHost host{*handle, config};

    // Capacity is asked for with a count of 0; the reply's size is judged by the buffer, and the
    // table below has 8 bytes refused where 12 are accepted.
    ScsiOutcome readCapacity(std::span<std::uint8_t> out) {
        return host.send({0x01, 0, 0, 0}, out, DataDirection::FromDevice);
    }
};

TEST_F(Protocol, RefusesSessionCommandsBeforeTheHandshake) {
    std::array<std::uint8_t, 12> reply{};
    ScsiOutcome refused = readCapacity(reply);
    EXPECT_EQ(refused.category, ResultCategory::CheckCondition);
    EXPECT_EQ(senseKey(refused), 0x05);  // ILLEGAL REQUEST

    ASSERT_TRUE(host.handshake(0x80).good());
    ASSERT_TRUE(readCapacity(reply).good());
    EXPECT_EQ(get_be32(reply, 0), kTestMedium - 1);
    EXPECT_EQ(get_be32(reply, 8), kTestUnit);

    // Closing the session brings back the refusal seen before the handshake.
    ASSERT_TRUE(host.handshake(0x81).good());
    EXPECT_FALSE(readCapacity(reply).good());
}

TEST_F(Protocol, IdentificationReadsNeedNoSession) {
    std::array<std::uint8_t, 134> inquiry{};
    Tag4 inquirySig = config.inquirySignature;
    // Sent with command-set index 0 and the inquiry's own signature, since a host can't know the
    // other indices before it has this reply.
    ASSERT_TRUE(host.send({0x00, 0, 0, 0x80, 0, 0, &inquirySig}, inquiry, DataDirection::FromDevice).good());
    EXPECT_EQ(inquiry[1], 2);  // version 2.0
    EXPECT_EQ(inquiry[2], 0);
    // Byte 5 counts the tags, which start at byte 6 and take 4 bytes each: index 2 is at byte 14,
    // index 4 at byte 22.
    const std::size_t n = inquiry[5];
    ASSERT_EQ(n, 5u);
    // Each tag's position is the command-set index of its commands.
    EXPECT_TRUE(
        std::equal(config.vendorSignature.begin(), config.vendorSignature.end(), inquiry.begin() + 6 + 4 * kVendorSet));
    EXPECT_TRUE(std::equal(config.flashStatusSignature.begin(), config.flashStatusSignature.end(),
                           inquiry.begin() + 6 + 4 * kFlashSet));
    // The model follows the tags and 8 more bytes, as a length byte and then the text. With 5 tags
    // the length is at byte 34 and the text starts at byte 35.
    const std::size_t modelAt = 14 + 4 * n;
    EXPECT_EQ(std::string(inquiry.begin() + modelAt + 1, inquiry.begin() + modelAt + 1 + inquiry[modelAt]), "QM517");

    std::array<std::uint8_t, 16> info{};
    ASSERT_TRUE(host.send({0x07, 0, 0, 0}, info, DataDirection::FromDevice).good());
    EXPECT_EQ(info[3], 2);  // HandshakeLevel

    // Preset to 0xFF, so the clear top bit checked below must come from the reply.
    std::array<std::uint8_t, 4> flash{0xFF, 0xFF, 0xFF, 0xFF};
    Tag4 flashSig = config.flashStatusSignature;
    ASSERT_TRUE(host.send({0xFE, 0, 0, 4, 0, kFlashSet, &flashSig}, flash, DataDirection::FromDevice).good());
    EXPECT_EQ(flash[0] & 0x80, 0);
}

TEST_F(Protocol, RefusesAWrongOrReplayedResponse) {
    std::uint16_t challenge = host.readChallenge();
    // Differs from the true challenge in a single bit, which must be enough for a refusal.
    auto wrong = host.response(static_cast<std::uint16_t>(challenge ^ 0x0100));
    EXPECT_FALSE(host.send({0xFF, 0x80, 0, 12}, wrong, DataDirection::ToDevice).good());

    // The right answer to a challenge already spent is refused as well.
    auto late = host.response(challenge);
    EXPECT_FALSE(host.send({0xFF, 0x80, 0, 12}, late, DataDirection::ToDevice).good());
    std::array<std::uint8_t, 12> reply{};
    // Neither attempt may have opened a session.
    EXPECT_FALSE(readCapacity(reply).good());
}

TEST_F(Protocol, StateChangeNeedsAnAuthenticateJustBefore) {
    ASSERT_TRUE(host.handshake(0x80).good());

    // Without Authenticate.
    auto bare = host.response(host.readChallenge());
    EXPECT_FALSE(host.send({0x06, 3, 0, 12, 3}, bare, DataDirection::ToDevice).good());

    // Authenticate, then another command before the second challenge.
    auto a = host.response(host.readChallenge());
    ASSERT_TRUE(host.send({0x04, 0, 0, 12}, a, DataDirection::ToDevice).good());
    // This query is the command in between. It also shows that Authenticate alone leaves the state
    // at 0.
    EXPECT_EQ(host.areaState(), 0);
    auto s = host.response(host.readChallenge());
    EXPECT_FALSE(host.send({0x06, 3, 0, 12, 3}, s, DataDirection::ToDevice).good());
    EXPECT_EQ(host.areaState(), 0);

    // A wrong response in Authenticate.
    auto wrong = host.response(static_cast<std::uint16_t>(host.readChallenge() + 1));
    // A failed Authenticate must not count as one, so even a correct response to the next
    // challenge is refused below.
    EXPECT_FALSE(host.send({0x04, 0, 0, 12}, wrong, DataDirection::ToDevice).good());
    s = host.response(host.readChallenge());
    EXPECT_FALSE(host.send({0x06, 3, 0, 12, 3}, s, DataDirection::ToDevice).good());

    // The refusals above leave no lasting block: the full sequence still works, in both
    // directions.
    EXPECT_TRUE(host.changeState(3).good());
    EXPECT_EQ(host.areaState(), 3);
    EXPECT_TRUE(host.changeState(0).good());
    EXPECT_EQ(host.areaState(), 0);
}

// A host's storage stack polls its units and reads them on its own while a
// program goes through the exchange: that is no command in between.
TEST_F(Protocol, StateChangeTakesTheHostsStandardCommandsBetween) {
    ASSERT_TRUE(host.handshake(0x80).good());
    std::unique_ptr<EmulatedHandle> secured = openUnit(image, Unit::Secured, config);
    // The outcome is ignored on purpose; what counts is that the poll leaves the exchange
    // undisturbed, whether it succeeds or not.
    const auto poll = [&](DeviceHandle& unit) {
        std::array<std::uint8_t, 6> testUnitReady{};
        unit.execute(ScsiRequest{testUnitReady, {}, DataDirection::None, 3});
    };
    auto a = host.response(host.readChallenge());
    poll(*secured);  // refused: the unit is locked
    ASSERT_TRUE(host.send({0x04, 0, 0, 12}, a, DataDirection::ToDevice).good());
    poll(*handle);
    auto s = host.response(host.readChallenge());
    // READ(10) of one sector at address 0, sent after the second challenge was read and before its
    // answer goes out. It must neither spend the challenge nor cancel the Authenticate.
    const std::array<std::uint8_t, 10> read10{0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0};
    std::array<std::uint8_t, 512> sector{};
    ASSERT_TRUE(handle->execute(ScsiRequest{read10, sector, DataDirection::FromDevice, 3}).good());
    poll(*secured);
    EXPECT_TRUE(host.send({0x06, 3, 0, 12, 3}, s, DataDirection::ToDevice).good());
    EXPECT_EQ(host.areaState(), 3);
}

struct MalformedCase {
    const char* name;
    VendorCdb cdb;
    std::size_t dataBytes;
    DataDirection direction;
    // Additional sense code: 0x20 for an invalid operation code, 0x21 for an address out of range,
    // 0x24 for an invalid field in the command block.
    std::uint8_t expectedAsc;
};

// Takes over the fixture's drive and host, so every case starts from a fresh image.
class MalformedCommand : public Protocol, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedCommand, IsRefusedWithIllegalRequest) {
    const MalformedCase& c = GetParam();
    // With a session open, a refusal can't be put down to the missing handshake.
    ASSERT_TRUE(host.handshake(0x80).good());
    std::vector<std::uint8_t> data(c.dataBytes);
    ScsiOutcome o = host.send(c.cdb, data, c.direction);
    EXPECT_EQ(o.category, ResultCategory::CheckCondition);
    EXPECT_EQ(senseKey(o), 0x05);
    // Byte 12 of fixed-format sense data holds the additional sense code, which tells the cases
    // apart; the sense key is the same for all.
    EXPECT_EQ(o.sense[12], c.expectedAsc);
    EXPECT_EQ(handle->commandLog().back().accepted, false);
}

const Tag4 kForeignSignature{'X', 'X', 'X', 'X'};
// The selectors name areas by type: 7 free, 5 security, 3 protected, 0 the area table. The range
// cases step just over an end: 1020 + 8 passes the 1024 sectors of the security area. In the
// wrapping case 0xFFFFFFFF + 2 is 1 in 32 bits, which would look valid if the sum were not taken
// wider or checked another way.
INSTANTIATE_TEST_SUITE_P(
    Emulator, MalformedCommand,
    ::testing::Values(MalformedCase{"free area end", {0x03, 7, kTestUser - 1, 2}, 1024, In, 0x21},
                      MalformedCase{"security area end", {0x03, 5, kTestUnit - 4, 8}, 4096, In, 0x21},
                      MalformedCase{"protected area absent", {0x00, 3, 0, 1}, 512, Out, 0x21},
                      MalformedCase{"area table sector 1", {0x03, 0, 1, 1}, 512, In, 0x21},
                      MalformedCase{"address wraps", {0x03, 7, 0xFFFFFFFF, 2}, 1024, In, 0x21},
                      MalformedCase{"unknown selector", {0x03, 4, 0, 1}, 512, In, 0x24},
                      MalformedCase{"count and length differ", {0x03, 7, 0, 2}, 512, In, 0x24},
                      MalformedCase{"more than 128 sectors", {0x03, 7, 0, 129}, 129 * 512, In, 0x24},
                      MalformedCase{"write sent as read", {0x00, 7, 0, 1}, 512, In, 0x24},
                      MalformedCase{"short capacity read", {0x01, 0, 0, 0}, 8, In, 0x24},
                      MalformedCase{"wrong command-set index", {0x01, 0, 0, 0, 0, 1}, 12, In, 0x24},
                      MalformedCase{"unknown operation", {0x09, 0, 0, 0}, 0, In, 0x20},
                      MalformedCase{
                          "wrong signature", {0x01, 0, 0, 0, 0, kVendorSet, &kForeignSignature}, 12, In, 0x20},
                      MalformedCase{"unknown state", {0x06, 3, 0, 12, 1}, 12, Out, 0x24},
                      MalformedCase{"layout of wrong length", {0x02, 0, 0, 48}, 32, Out, 0x24}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so "free area end" becomes
        // free_area_end. Case names must still differ after this.
        std::string n = info.param.name;
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

// At handshake level 1 the same commands pass without a session, without a challenge being read
// and with zeros for a response.
TEST(ProtocolLevel, BelowLevelTwoNothingIsChecked) {
    Config config = testConfig();
    ScratchDir dir;
    auto image = makeDrive(dir, config, 1);
    auto handle = openUnit(image, Unit::Free, config);
    TestHost host(*handle, config);
    std::array<std::uint8_t, 12> reply{};
    EXPECT_TRUE(host.send({0x01, 0, 0, 0}, reply, DataDirection::FromDevice).good());
    std::array<std::uint8_t, 12> zeros{};
    EXPECT_TRUE(host.send({0x04, 0, 0, 12}, zeros, DataDirection::ToDevice).good());
    EXPECT_TRUE(host.send({0x06, 3, 0, 12, 3}, zeros, DataDirection::ToDevice).good());
    // The state really changed; the command was not merely accepted and dropped.
    EXPECT_EQ(host.areaState(), 3);
}

}  // namespace
}  // namespace qv::emu::test
