// The program's own command layer talking to an emulated drive: what the host
// sends must be what the strict controller accepts.
#include <gtest/gtest.h>

#include "device/DeviceEntry.h"
#include "device/Transport.h"
#include "device/VendorCommands.h"
#include "platform/Clock.h"
#include "tests/emulator/EmulatorTestSupport.h"

namespace qv::emu::test {
namespace {

// The steps build on each other: identification works without a session, the layout needs one, and
// the protected area must exist before it can be written or unlocked.
TEST(HostConversation, DiscoveryThenSessionLayoutSecurityBlockAndUnlock) {
    Config config = testConfig();
    ScratchDir dir;
    const std::string image = makeDrive(dir, config);
    auto handle = openUnit(image, Unit::Free, config);
    VirtualClock clock;
    CommandContext ctx{*handle, clock, config};

    std::array<std::uint8_t, 134> inquiry{};
    ASSERT_TRUE(VendorInquiry(ctx, inquiry, 134));
    DeviceEntry device;
    // The indices come from the test's constants, not from parsing the inquiry reply.
    device.CommandSetIndex = kVendorSet;
    device.FlashStatusSetIndex = kFlashSet;
    ReadDeviceInfo(ctx, std::span<std::uint8_t, 16>(device.DeviceInfo), device.CommandSetIndex);
    ASSERT_EQ(device.HandshakeLevel(), 2);
    std::array<std::uint8_t, 4> flash{};
    ASSERT_TRUE(ReadFlashStatus(ctx, flash, device.FlashStatusSetIndex));

    RunHandshake(ctx, device, kSessionOpen);
    std::array<std::uint8_t, 512> capacity{};
    ASSERT_TRUE(ReadCapacity(ctx, capacity, 512, device.CommandSetIndex));
    EXPECT_EQ(get_be32(capacity, 0), kTestMedium - 1);

    constexpr std::uint32_t kProtected = 2 * kTestUnit;
    std::array<std::uint8_t, 64> records{};
    // The first 16 bytes carry the last sector address, 65535. Three 16-byte records follow, each
    // with start, size and type at offsets 0, 4 and 8: security at 64512 for 1024 sectors,
    // protected at 62464 for 2048, free at 0 for 62464. The free area's start is the zero already
    // in the array.
    put_be32(records, 0, kTestMedium - 1);
    put_be32(records, 4, 1);
    put_be32(records, 16, kTestUser);
    put_be32(records, 20, kTestUnit);
    records[24] = kSecurityArea;
    put_be32(records, 32, kTestUser - kProtected);
    put_be32(records, 36, kProtected);
    records[40] = kProtectedArea;
    put_be32(records, 52, kTestUser - kProtected);
    records[56] = kFreeArea;
    ASSERT_TRUE(SetAreaLayout(ctx, records, 64, device.CommandSetIndex));

    std::array<std::uint8_t, 512> block{};
    block[0] = 3;
    block[1] = 9;
    ASSERT_TRUE(WriteSecurityBlock(ctx, block, 1, device.CommandSetIndex));
    // Eight slots of 512 bytes; slot 1, just written, begins at byte 512.
    std::array<std::uint8_t, 4096> slots{};
    ASSERT_TRUE(ReadSecuritySlots(ctx, slots, device.CommandSetIndex));
    EXPECT_EQ(slots[512], 3);
    EXPECT_EQ(slots[513], 9);

    // 70,000 bytes need 137 sectors, hence a buffer of 137 * 512 = 70,144. The controller refuses
    // more than 128 sectors at once, so the command layer has to split this write.
    std::vector<std::uint8_t> area(70'144, 0x3C);
    ASSERT_TRUE(WriteSectors(ctx, area, 10, 70'000, device.CommandSetIndex, kProtectedArea));

    std::array<std::uint8_t, 16> response{};
    PrepareStateChange(ctx, device, response);
    // Only the first 12 of the 16 prepared bytes are the response that goes out.
    ASSERT_TRUE(SetAreaState(ctx, std::span<const std::uint8_t, 12>(response.data(), 12), device.CommandSetIndex,
                             kAreaUnlocked));
    std::array<std::uint8_t, 32> state{};
    ASSERT_TRUE(QueryAreaState(ctx, state, 32, device.CommandSetIndex));
    EXPECT_EQ(state[0], kAreaUnlocked);
    RunHandshake(ctx, device, kSessionClose);

    // Every command the host sent was accepted.
    for (const CommandLogEntry& entry : handle->commandLog()) EXPECT_TRUE(entry.accepted) << entry.toLine();
    // Opened after the session was closed: the unlocked state outlasts the session, and the unit
    // is as long as the protected area, 2048 * 512 = 1,048,576 bytes.
    auto secured = openUnit(image, Unit::Secured, config);
    EXPECT_EQ(secured->queryLength(), std::int64_t{kProtected} * 512);
}

}  // namespace
}  // namespace qv::emu::test
