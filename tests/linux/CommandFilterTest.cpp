// The helper's command filter against the program's own command builders:
// every command the program sends passes, and a vendor command that differs
// from them in its operation, direction, transfer length or signature does not.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <set>
#include <vector>

#include "device/DeviceEntry.h"
#include "device/VendorCommands.h"
#include "helper/CommandFilter.h"
#include "tests/device/FakeDevice.h"

namespace qv::helper {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Judges a recorded command by the four things the filter sees: command block, direction, transfer
// length and configuration. A null config stands for a helper that has none.
bool permitted(const test::SentCommand& c, const Config* config) {
    return isPermittedCommand(c.cdb, c.direction, static_cast<std::uint32_t>(c.length), config);
}

// Runs every command builder the program has, on a device that answers GOOD
// (and a handshake level that makes the session commands go out).
std::vector<test::SentCommand> everyCommandTheProgramSends(test::Bench& bench) {
    CommandContext& c = bench.ctx;
    std::array<std::uint8_t, 512> sector{};
    std::array<std::uint8_t, 4096> slots{};
    std::array<std::uint8_t, 12> response{};
    std::array<std::uint8_t, 16> response16{};
    std::array<std::uint8_t, 2> two{};
    std::array<std::uint8_t, 16> info{};
    std::array<std::uint8_t, 4> flash{};
    std::array<std::uint8_t, kInquiryReplySize> inquiry{};
    // Three whole chunks and three sectors more, so a transfer of the full buffer is larger than
    // one chunk and does not end on a chunk boundary.
    std::vector<std::uint8_t> big(3 * kChunkBytes + 3 * kSectorBytes);
    std::vector<std::uint8_t> layout(48);
    DeviceEntry device;
    device.CommandSetIndex = 2;
    device.DeviceInfo[3] = 2;  // a controller that wants the session handshake

    ReadCapacity(c, sector, 12, 2);
    ReadAreaTableSector(c, sector, 512, 2);
    QueryAreaState(c, two, 2, 2);
    WriteAreaTableSector(c, sector, 2);
    SetAreaLayout(c, layout, static_cast<std::uint16_t>(layout.size()), 2);
    ReadSecuritySlots(c, slots, 2);
    WriteSecurityBlock(c, sector, 3, 2);
    ReadChallenge(c, two, 2);
    Authenticate(c, response, 2);
    SetAreaState(c, response, 2, kAreaUnlocked);
    SendHandshake(c, response, 2, kSessionOpen);
    RunHandshake(c, device, kSessionClose);
    PrepareStateChange(c, device, response16);
    // The length stops 100 bytes short of the buffer, and the free area read below asks for a
    // single byte, so lengths that are not whole sectors are tried along with the full-size write.
    ReadSectors(c, big, 40, static_cast<std::uint32_t>(big.size()) - 100, 2, kProtectedArea);
    WriteSectors(c, big, 40, static_cast<std::uint32_t>(big.size()), 2, kFreeArea);
    ReadSectors(c, big, 0, 1, 2, kFreeArea);
    VendorInquiry(c, inquiry, static_cast<std::uint16_t>(kInquiryReplySize));
    ReadDeviceInfo(c, info, 2);
    ReadFlashStatus(c, flash, 1);
    ReadBlocks(c, big, 0, 128);
    WriteBlocks(c, big, 7, 3);
    ReadUnitCapacity(c);
    SynchronizeUnitCache(c);
    // Returned by value, in the order sent, so callers can search the list and change copies
    // without touching the device's own record. A new command builder belongs in the calls above;
    // otherwise the tests below do not cover it.
    return bench.device.sent;
}

// Guards against a filter that is too strict. The loop alone would also pass on a short or empty
// list, so the operation codes seen are collected and compared with the full set at the end: a
// builder that stops sending its operation fails there.
TEST(HelperCommandFilter, EveryCommandTheProgramSendsPasses) {
    test::Bench bench;
    const auto sent = everyCommandTheProgramSends(bench);
    std::set<std::uint8_t> operations;
    for (const auto& c : sent) {
        SCOPED_TRACE(::testing::Message()
                     << "opcode " << int(c.cdb[0]) << " operation " << int(c.operation()) << " length " << c.length);
        EXPECT_TRUE(permitted(c, &bench.config));
        // Byte 2 means an operation only under the vendor opcode; in other commands it is ordinary
        // command data and would spoil the set.
        if (c.cdb[0] == kVendorOperation) operations.insert(c.operation());
    }
    // Every vendor operation the program has was tried.
    EXPECT_EQ(operations, (std::set<std::uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 0xFE, 0xFF}));
}

// One command of each vendor operation as the program sends it, then the
// same command with one thing changed.
TEST(HelperCommandFilter, VendorCommandsPassOnlyInTheProgramsShape) {
    test::Bench bench;
    const auto sent = everyCommandTheProgramSends(bench);
    // Finds the first recorded command with this operation and direction. The direction is part of
    // the key because operation 0x00 serves both the sector write (to the device) and the inquiry
    // (from it). A miss is recorded as a non-fatal failure, since the lambda has to return a
    // command either way.
    auto first = [&](std::uint8_t operation, DataDirection direction) {
        for (const auto& c : sent) {
            if (c.cdb[0] == kVendorOperation && c.operation() == operation && c.direction == direction) return c;
        }
        ADD_FAILURE() << "the program sent no operation " << int(operation);
        return test::SentCommand{};
    };
    using D = DataDirection;
    // The base is a command known to pass, and the change edits a copy of it, so a row shows which
    // single departure gets a command refused.
    struct Case {
        const char* name;
        test::SentCommand base;
        std::function<void(test::SentCommand&)> change;
    };
    // These helpers build the edits for the table. The returned lambdas capture by value because
    // they run later, in the loop, when the helper's arguments are gone.
    auto setByte = [](std::size_t at, std::uint8_t v) { return [=](test::SentCommand& c) { c.cdb[at] = v; }; };
    auto setLength = [](std::size_t n) { return [=](test::SentCommand& c) { c.length = n; }; };
    auto setDirection = [](D d) { return [=](test::SentCommand& c) { c.direction = d; }; };
    // The sector count sits in bytes 8 and 9, high byte first: 129 is stored as 0x00, 0x81. This
    // leaves the transfer length alone, so a row that wants the two to agree must set the length
    // as well.
    auto setCount = [](std::uint16_t n) {
        return [=](test::SentCommand& c) {
            c.cdb[8] = std::uint8_t(n >> 8);
            c.cdb[9] = std::uint8_t(n);
        };
    };
    const auto write = first(0x00, D::ToDevice);
    const auto inquiry = first(0x00, D::FromDevice);
    const auto capacity = first(0x01, D::FromDevice);
    const auto layout = first(0x02, D::ToDevice);
    const auto read = first(0x03, D::FromDevice);
    const auto authenticate = first(0x04, D::ToDevice);
    const auto state = first(0x05, D::FromDevice);
    const auto setState = first(0x06, D::ToDevice);
    const auto info = first(0x07, D::FromDevice);
    const auto challenge = first(0x08, D::FromDevice);
    const auto flash = first(0xFE, D::FromDevice);
    const auto handshake = first(0xFF, D::ToDevice);
    // Bytes 12 to 15 carry the signature, and the configuration holds two, one for the inquiry and
    // one for vendor commands; the swapped rows show that a valid signature on the wrong operation
    // is refused. In the rows with 0 and 129 sectors the length matches the count (129 * 512 =
    // 66048), so the refusal has to come from the count itself. Elsewhere only one side moves,
    // such as a length 512 bytes beyond the count, or 13 bytes where the handshake has 12.
    const Case cases[] = {
        {"operation 0x09", capacity, setByte(2, 0x09)},
        {"operation 0x10", capacity, setByte(2, 0x10)},
        {"operation 0x80", capacity, setByte(2, 0x80)},
        {"operation 0xFD", flash, setByte(2, 0xFD)},
        {"read capacity with another signature", capacity, setByte(15, 'X')},
        {"read capacity signed as the inquiry", capacity,
         [&](test::SentCommand& c) { std::copy_n(bench.config.inquirySignature.begin(), 4, c.cdb.begin() + 12); }},
        {"sector write signed as the inquiry", write,
         [&](test::SentCommand& c) { std::copy_n(bench.config.inquirySignature.begin(), 4, c.cdb.begin() + 12); }},
        {"inquiry signed as a vendor command", inquiry,
         [&](test::SentCommand& c) { std::copy_n(bench.config.vendorSignature.begin(), 4, c.cdb.begin() + 12); }},
        {"flash status signed as a vendor command", flash,
         [&](test::SentCommand& c) { std::copy_n(bench.config.vendorSignature.begin(), 4, c.cdb.begin() + 12); }},
        {"handshake with another signature", handshake, setByte(12, 0)},
        {"sector write reading", write, setDirection(D::FromDevice)},
        {"sector write without data", write, [](auto& c) { c.direction = D::None, c.length = 0; }},
        {"sector write longer than its count", write, setLength(write.length + 512)},
        {"sector write of a part sector", write, setLength(write.length - 1)},
        {"sector write of no sectors", write, [&](auto& c) { setCount(0)(c), c.length = 0; }},
        {"sector write of 129 sectors", write, [&](auto& c) { setCount(129)(c), c.length = 129 * 512; }},
        {"sector read writing", read, setDirection(D::ToDevice)},
        {"sector read longer than its count", read, setLength(read.length + 512)},
        {"inquiry writing", inquiry, setDirection(D::ToDevice)},
        {"inquiry of another length", inquiry, setLength(512)},
        {"read capacity writing", capacity, setDirection(D::ToDevice)},
        {"read capacity of another length", capacity, setLength(512)},
        {"area layout reading", layout, setDirection(D::FromDevice)},
        {"area layout longer than its count", layout, setLength(layout.length + 1)},
        {"authenticate reading", authenticate, setDirection(D::FromDevice)},
        {"authenticate of another length", authenticate, setLength(16)},
        {"area state query of another length", state, setLength(512)},
        {"area state change reading", setState, setDirection(D::FromDevice)},
        {"area state change of another length", setState, setLength(512)},
        {"device information writing", info, setDirection(D::ToDevice)},
        {"challenge of another length", challenge, setLength(512)},
        {"flash status writing", flash, setDirection(D::ToDevice)},
        {"flash status of another length", flash, setLength(512)},
        {"handshake reading", handshake, setDirection(D::FromDevice)},
        {"handshake of another length", handshake, setLength(13)},
        {"a block of 12 bytes", capacity, [](auto& c) { c.cdb.resize(12); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Checked before any edit runs, because the edits write as far as byte 15 of the block.
        ASSERT_EQ(c.base.cdb.size(), 16U);
        // The unchanged command has to pass first. Without this, a row could succeed because its
        // base was already refused for some other reason.
        EXPECT_TRUE(permitted(c.base, &bench.config));
        auto changed = c.base;
        c.change(changed);
        EXPECT_FALSE(permitted(changed, &bench.config));
    }
}

// The signatures come from the configuration, so without one no vendor command can be matched. The
// other commands in the same list must still pass, which the comparison with the opcode checks in
// both directions.
TEST(HelperCommandFilter, NoVendorCommandPassesWithoutAConfiguration) {
    test::Bench bench;
    for (const auto& c : everyCommandTheProgramSends(bench)) {
        SCOPED_TRACE(int(c.operation()));
        EXPECT_EQ(permitted(c, nullptr), c.cdb[0] != kVendorOperation);
    }
}

TEST(HelperCommandFilter, StandardCommandsPassOnlyWithTheirDirection) {
    using D = DataDirection;
    struct Case {
        const char* name;
        std::uint8_t opcode;
        std::size_t length;
        D direction;
        bool permitted;
    };
    // A ten-byte command must arrive in a ten-byte block and with the direction its opcode
    // implies: READ(10) is refused as 16 bytes, when writing and when it moves no data. The later
    // rows are opcodes refused outright. The 0xFD there is the opcode in byte 0, not the operation
    // code in byte 2 tried above.
    const Case cases[] = {
        {"read(10)", kRead10, 10, D::FromDevice, true},
        {"read(10) writing", kRead10, 10, D::ToDevice, false},
        {"read(10) without data", kRead10, 10, D::None, false},
        {"write(10)", kWrite10, 10, D::ToDevice, true},
        {"write(10) reading", kWrite10, 10, D::FromDevice, false},
        {"read capacity(10) writing", kReadCapacity10, 10, D::ToDevice, false},
        {"synchronize cache(10) with data", kSynchronizeCache10, 10, D::ToDevice, false},
        {"read(10) as 16 bytes", kRead10, 16, D::FromDevice, false},
        {"test unit ready", 0x00, 6, D::None, false},
        {"format unit", 0x04, 6, D::None, false},
        {"write buffer (firmware)", 0x3B, 10, D::ToDevice, false},
        {"ata pass-through", 0x85, 16, D::ToDevice, false},
        {"other vendor code", 0xFD, 16, D::FromDevice, false},
    };
    // A full configuration is passed, so no refusal here can be put down to a missing one.
    const Config config = test::testConfig();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Everything after the opcode stays zero, so the rows differ only in opcode, block size
        // and direction.
        Bytes cdb(c.length, 0);
        cdb[0] = c.opcode;
        // A command without data goes with length 0 and the others with 512, which keeps length
        // and direction consistent in every row.
        EXPECT_EQ(isPermittedCommand(cdb, c.direction, c.direction == D::None ? 0 : 512, &config), c.permitted);
    }
}

}  // namespace
}  // namespace qv::helper
