// The emulated drive as a USB mass-storage device, driven packet by packet as
// a host's driver drives it: enumeration, the two units, the Bulk-Only
// stages with their residues and phase errors, reset recovery, and the
// unplug when the drive vanishes.
#include <gtest/gtest.h>

#include "tests/emulator_usb/UsbHost.h"

namespace qv::emu::usb::test {
namespace {

// The base class PluggedDrive is built before the member host, so the reference that host takes to
// device is valid. SetUp selects configuration 1 because the bulk endpoints stall until then.
class UsbDevice : public ::testing::Test, protected PluggedDrive {
protected:
    UsbHost host{device};

    void SetUp() override { ASSERT_TRUE(device.setConfiguration(1)); }

    // SCSI numbers are big-endian, unlike those of the wrapper around them: read10(100, 8) gives
    // 28 00 00 00 00 64 00 00 08 00.
    static std::vector<std::uint8_t> read10(std::uint32_t lba, std::uint16_t count) {
        std::vector<std::uint8_t> cdb{0x28, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        put_be32(cdb, 2, lba);
        put_be16(cdb, 7, count);
        return cdb;
    }
};

TEST_F(UsbDevice, DescribesItselfWithTheDrivesIdsAndStrings) {
    const DriveState state = *drive->snapshot();
    ControlReply d = host.control(0x80, 6, 0x0100, 0, 64);
    ASSERT_FALSE(d.stall);
    ASSERT_EQ(d.data.size(), 18u);
    // The drive's state holds the ids as hexadecimal text, hence base 16.
    EXPECT_EQ(get_le16(d.data, 8), std::stoi(state.usbVendorId, nullptr, 16));
    EXPECT_EQ(get_le16(d.data, 10), std::stoi(state.usbProductId, nullptr, 16));
    EXPECT_EQ(get_le16(d.data, 12), 0x0200) << "version 2.0";

    EXPECT_EQ(host.control(0x80, 6, 0x0200, 0, 9).data.size(), 9u) << "the first nine bytes when asked for nine";
    ControlReply c = host.control(0x80, 6, 0x0200, 0, 255);
    // The 32 bytes are the configuration (9), one interface (9) and two endpoints of 7 each. The
    // interface starts at byte 9 and its class is its byte 5, which is byte 14 of the whole.
    ASSERT_EQ(c.data.size(), 32u);
    EXPECT_EQ(c.data[14], 0x08);
    EXPECT_EQ(c.data[15], 0x06);
    EXPECT_EQ(c.data[16], 0x50) << "mass storage, SCSI, Bulk-Only";

    // A string descriptor has two bytes of header and then UTF-16LE. Keeping the low byte of each
    // pair is enough for ASCII text only.
    auto text = [&](std::uint8_t index) {
        ControlReply s = host.control(0x80, 6, static_cast<std::uint16_t>(0x0300 | index), 0x0409, 255);
        std::string out;
        for (std::size_t i = 2; i + 1 < s.data.size(); i += 2) out += static_cast<char>(s.data[i]);
        return out;
    };
    EXPECT_EQ(text(1), "Parvelin");
    EXPECT_EQ(text(2), state.model);
    EXPECT_EQ(text(3), state.serial);
    EXPECT_TRUE(host.control(0x80, 6, 0x0304, 0x0409, 255).stall);

    // The answer to Get Max LUN is the highest unit number, not a count, so 1 means units 0 and 1.
    EXPECT_EQ(host.control(0xA1, 0xFE, 0, 0, 1).data, std::vector<std::uint8_t>{1}) << "two units";
    EXPECT_TRUE(host.control(0xC0, 0x01, 0, 0, 4).stall) << "no vendor requests";
    EXPECT_TRUE(device.control(SetupPacket{0x21, 0xFF, 0, 0, 4}, std::vector<std::uint8_t>(4)).stall)
        << "the reset carries no data";
}

TEST_F(UsbDevice, AForeignDiskHasOneUnit) {
    CreateOptions o;
    o.sizeBytes = 4 << 20;
    o.kind = DriveKind::Foreign;
    const std::string foreign = dir.file("foreign.img");
    ASSERT_TRUE(createDrive(foreign, o, config).ok);
    auto other = ImageDrive::open(foreign, config, nullptr);
    ImageDriveTarget otherTarget(*other);
    // The last argument is 0 here, where PluggedDrive passes 1 for its drive with two units.
    UsbMassStorageDevice disk(identityOf(*other->snapshot(), {}), otherTarget, 0);
    ASSERT_TRUE(disk.setConfiguration(1));
    UsbHost diskHost(disk);
    EXPECT_EQ(diskHost.control(0xA1, 0xFE, 0, 0, 1).data, std::vector<std::uint8_t>{0});
    // Unit 1 lies above the highest unit of this disk, so the exchange ends with no status wrapper
    // at all, rather than with a failed one.
    const Exchange e = diskHost.command(1, {0x00, 0, 0, 0, 0, 0}, 0, false);
    EXPECT_FALSE(e.status) << "a wrapper for a unit it does not have is not meaningful";
}

TEST_F(UsbDevice, DataInEndsWithAShortPacketAndTheResidue) {
    // The host asks for 96 bytes and the INQUIRY data is 36, so the residue is 96 - 36 = 60. The
    // 36 bytes are fewer than the packet asked for, which is how the host knows that the data
    // stage is over.
    const Exchange e = host.command(0, {0x12, 0, 0, 0, 96, 0}, 96, true);
    ASSERT_TRUE(e.status);
    EXPECT_EQ(e.status->tag, host.lastTag());
    EXPECT_EQ(e.status->status, 0);
    EXPECT_EQ(e.status->residue, 60u);
    ASSERT_EQ(e.data.size(), 36u);
    EXPECT_EQ(std::string(e.data.begin() + 8, e.data.begin() + 16), "Parvelin");

    const Exchange secured = host.command(1, {0x12, 0, 0, 0, 36, 0}, 36, true);
    ASSERT_TRUE(secured.status);
    EXPECT_EQ(secured.status->residue, 0u);
    // In INQUIRY data the vendor is at bytes 8 to 15 and the product starts at byte 16. The name
    // checked has 13 characters, so the range ends at 29.
    EXPECT_EQ(std::string(secured.data.begin() + 16, secured.data.begin() + 29), "Secured Drive");
}

TEST_F(UsbDevice, WritesAndReadsSectorsAcrossPackets) {
    std::vector<std::uint8_t> sectors(4096);
    for (std::size_t i = 0; i < sectors.size(); ++i) sectors[i] = static_cast<std::uint8_t>(i * 7 + 3);
    std::vector<std::uint8_t> write{0x2A, 0, 0, 0, 0, 100, 0, 0, 8, 0};
    const Exchange w = host.command(0, write, 4096, false, sectors);
    ASSERT_TRUE(w.status);
    EXPECT_EQ(w.status->status, 0);
    EXPECT_EQ(w.status->residue, 0u);

    // The data was written in packets of 512 and is read back in packets of 64, so the device has
    // to keep its place inside a sector over 64 transfers.
    UsbHost smallPackets(device, 64);
    const Exchange r = smallPackets.command(0, read10(100, 8), 4096, true);
    ASSERT_TRUE(r.status);
    EXPECT_EQ(r.status->status, 0);
    EXPECT_EQ(r.data, sectors);
}

// TEST UNIT READY fails on unit 1 and the reason stays with the device until REQUEST SENSE, which
// itself passes, fetches it. Byte 2 is the sense key (2, not ready) and byte 12 the additional
// code (0x3A, medium not present).
TEST_F(UsbDevice, ARefusedCommandFailsAndRequestSenseGivesItsSense) {
    const Exchange tur = host.command(1, {0x00, 0, 0, 0, 0, 0}, 0, false);
    ASSERT_TRUE(tur.status);
    EXPECT_EQ(tur.status->status, 1);
    const Exchange sense = host.command(1, {0x03, 0, 0, 0, 18, 0}, 18, true);
    ASSERT_TRUE(sense.status);
    EXPECT_EQ(sense.status->status, 0);
    ASSERT_EQ(sense.data.size(), 18u);
    EXPECT_EQ(sense.data[2], 0x02);
    EXPECT_EQ(sense.data[12], 0x3A);

    // None of the 512 bytes the host expected are moved, so the whole length comes back as the
    // residue. The sense code 0x20 afterwards stands for an invalid operation code.
    const Exchange unknown = host.command(0, {0xE7, 0, 0, 0, 0, 0}, 512, true);
    ASSERT_TRUE(unknown.status);
    EXPECT_EQ(unknown.status->status, 1);
    EXPECT_EQ(unknown.status->residue, 512u);
    EXPECT_TRUE(unknown.data.empty()) << "a zero-length packet ends the data stage";
    EXPECT_EQ(host.command(0, {0x03, 0, 0, 0, 18, 0}, 18, true).data[12], 0x20);
}

// The fields length and in are what the host declares in the wrapper, whatever the command itself
// would move. The residue is not compared when status is 2. The name becomes part of the test's
// name, so it may hold only letters, digits and underscores.
struct CaseOfThirteen {
    const char* name;
    std::vector<std::uint8_t> cdb;
    std::uint32_t length;
    bool in;
    std::uint8_t status;
    std::uint32_t residue;
};

// Deriving from the fixture gives each case its own freshly configured drive, so a phase error in
// one cannot reach the next.
class HostAndDeviceDisagree : public UsbDevice, public ::testing::WithParamInterface<CaseOfThirteen> {};

// The cases of the Bulk-Only transport where the host's data stage and the
// command's differ: the device's status and residue.
TEST_P(HostAndDeviceDisagree, StatusAndResidue) {
    const CaseOfThirteen& c = GetParam();
    const Exchange e = host.command(0, c.cdb, c.length, c.in);
    ASSERT_TRUE(e.status);
    EXPECT_EQ(e.status->status, c.status);
    // After a phase error the host has to run the reset recovery before it sends another command,
    // and the residue means nothing.
    if (c.status == 2) {
        host.resetRecovery();
    } else {
        EXPECT_EQ(e.status->residue, c.residue);
    }
    const Exchange after = host.command(0, {0x00, 0, 0, 0, 0, 0}, 0, false);
    ASSERT_TRUE(after.status) << "the device serves the next command";
    EXPECT_EQ(after.status->status, 0);
}

// A command that moves less than the host declared passes with a residue: 255 - 36 = 219 for
// INQUIRY. One that would move more, or in the other direction, is a phase error: two blocks are
// 1024 bytes against the 512 declared.
INSTANTIATE_TEST_SUITE_P(
    Emulator, HostAndDeviceDisagree,
    ::testing::Values(CaseOfThirteen{"host_none_device_in", {0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 0, true, 2, 0},
                      CaseOfThirteen{"host_none_device_out", {0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 0, false, 2, 0},
                      CaseOfThirteen{"host_in_device_none", {0x00, 0, 0, 0, 0, 0}, 512, true, 0, 512},
                      CaseOfThirteen{"host_in_more", {0x12, 0, 0, 0, 255, 0}, 255, true, 0, 219},
                      CaseOfThirteen{"host_in_less", {0x12, 0, 0, 0, 36, 0}, 16, true, 2, 0},
                      CaseOfThirteen{"host_in_device_out", {0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 512, true, 2, 0},
                      CaseOfThirteen{"host_out_device_none", {0x00, 0, 0, 0, 0, 0}, 512, false, 0, 512},
                      CaseOfThirteen{"host_out_device_in", {0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 512, false, 2, 0},
                      CaseOfThirteen{"host_out_less", {0x2A, 0, 0, 0, 0, 0, 0, 0, 2, 0}, 512, false, 2, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UsbDevice, AnInvalidWrapperStallsBothEndpointsUntilResetRecovery) {
    std::vector<std::uint8_t> bad = cbwBytes(7, 0, false, 0, {0x00, 0, 0, 0, 0, 0});
    bad[0] ^= 0xFF;  // signature
    // The packet itself is taken, and the refusal shows only from the next transfer on.
    EXPECT_EQ(device.bulkOut(kBulkOutEndpoint, bad), BulkStatus::Done);
    EXPECT_EQ(device.bulkIn(kBulkInEndpoint, kCswBytes).status, BulkStatus::Stall);
    EXPECT_EQ(host.control(0x82, 0, 0, kBulkInEndpoint, 2).data, (std::vector<std::uint8_t>{1, 0})) << "halted";

    // Clearing the halts alone does not do.
    EXPECT_FALSE(host.control(0x02, 0x01, 0, kBulkInEndpoint, 0).stall);
    EXPECT_FALSE(host.control(0x02, 0x01, 0, kBulkOutEndpoint, 0).stall);
    // The stall now comes at the command stage: with both halts cleared, the device still refuses
    // wrappers until the class reset arrives, which resetRecovery sends first.
    EXPECT_EQ(host.command(0, {0x00, 0, 0, 0, 0, 0}, 0, false).commandStage, BulkStatus::Stall);

    host.resetRecovery();
    const Exchange e = host.command(0, {0x00, 0, 0, 0, 0, 0}, 0, false);
    ASSERT_TRUE(e.status);
    EXPECT_EQ(e.status->status, 0);
}

TEST_F(UsbDevice, NothingMovesBeforeTheDeviceIsConfigured) {
    // Configuration 0 takes the device back to the unconfigured state. Value 1 is accepted and 2
    // is refused.
    ASSERT_TRUE(device.setConfiguration(0));
    EXPECT_EQ(host.command(0, {0x00, 0, 0, 0, 0, 0}, 0, false).commandStage, BulkStatus::Stall);
    EXPECT_FALSE(device.setConfiguration(2));
    ASSERT_TRUE(device.setConfiguration(1));
    EXPECT_TRUE(host.command(0, {0x00, 0, 0, 0, 0, 0}, 0, false).status);
}

TEST_F(UsbDevice, TheDriveVanishingUnplugsWithoutAnAnswer) {
    ASSERT_TRUE(drive
                    ->update([](DriveState& s) {
                        s.faults.vanishOperationActive = true;
                        s.faults.vanishOperation = static_cast<std::uint8_t>(Operation::Read10);
                        // The countdown includes the command that triggers the fault: with 2, the
                        // first Read10 is served and the second makes the drive vanish.
                        s.faults.vanishCountdown = 2;
                    })
                    .ok);
    EXPECT_TRUE(host.command(0, read10(0, 1), 512, true).status) << "the first read still works";
    const Exchange e = host.command(0, read10(0, 1), 512, true);
    // The unplug is the answer to the wrapper itself, so the exchange has neither data nor status,
    // and the later status read reports the unplug too.
    EXPECT_EQ(e.commandStage, BulkStatus::Unplug);
    EXPECT_EQ(device.bulkIn(kBulkInEndpoint, kCswBytes).status, BulkStatus::Unplug);
    ASSERT_TRUE(drive->replug().ok);
    EXPECT_FALSE(drive->snapshot()->faults.vanished) << "plugged again, it answers";
}

}  // namespace
}  // namespace qv::emu::usb::test
