// SG_IO as a real kernel gives it, on the two units of a drive behind the USB
// mass-storage stack: the test machine of ./run vmtest runs this as root with
// QV_SGIO_FREE_UNIT and QV_SGIO_SECURED_UNIT naming the units ("sda", "sdb"),
// the Protected Area locked. Skipped elsewhere. What it shows: the data
// direction and length reach the device as sent, a refusal comes back as
// CHECK CONDITION with the device's own sense (collected by the USB driver
// with REQUEST SENSE), and a transfer the device calls a phase error is a
// transport failure the unit recovers from.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>

#include "platform/ConfigFile.h"
#include "platform/linux/BlockDeviceHandle.h"

namespace qv::linuxblk {
namespace {

class SgIoDevice : public ::testing::Test {
protected:
    void SetUp() override {
        const char* free = std::getenv("QV_SGIO_FREE_UNIT");
        const char* secured = std::getenv("QV_SGIO_SECURED_UNIT");
        if (free == nullptr || secured == nullptr) GTEST_SKIP() << "no drive named (runs in ./run vmtest)";
        freeUnit = BlockDeviceHandle::open(std::string("/dev/") + free, free);
        securedUnit = BlockDeviceHandle::open(std::string("/dev/") + secured, secured);
        ASSERT_TRUE(freeUnit && securedUnit);
    }

    static ScsiOutcome send(DeviceHandle& unit, std::vector<std::uint8_t> cdb, std::span<std::uint8_t> data,
                            DataDirection direction) {
        return unit.execute(ScsiRequest{cdb, data, data.empty() ? DataDirection::None : direction, 10});
    }

    std::unique_ptr<BlockDeviceHandle> freeUnit;
    std::unique_ptr<BlockDeviceHandle> securedUnit;
};

TEST_F(SgIoDevice, DataInReachesTheBuffer) {
    std::array<std::uint8_t, 36> inquiry{};
    const ScsiOutcome o = send(*securedUnit, {0x12, 0, 0, 0, 36, 0}, inquiry, DataDirection::FromDevice);
    ASSERT_EQ(o.category, ResultCategory::Good);
    EXPECT_EQ(std::string(inquiry.begin() + 16, inquiry.begin() + 29), "Secured Drive");
}

// Vendor commands outside a session are refused, after the device checked
// that the transfer's direction and length fit the command (a misfit would
// be a phase error): the refusal's sense shows they came through as sent.
TEST_F(SgIoDevice, VendorCommandsArriveWithTheirDirectionAndLength) {
    const ConfigLoadResult loaded = loadConfig();
    ASSERT_TRUE(loaded.config) << loaded.error;
    const Tag4& signature = loaded.config->vendorSignature;

    std::vector<std::uint8_t> read{0xFC, 2, 0x03, 0, 0, 0, 0, 0, 0, 1, 0, 0};  // ReadSectors, area table, 1 sector
    read.insert(read.end(), signature.begin(), signature.end());
    std::array<std::uint8_t, 512> sector{};
    const ScsiOutcome in = send(*freeUnit, read, sector, DataDirection::FromDevice);
    ASSERT_EQ(in.category, ResultCategory::CheckCondition);
    EXPECT_EQ(in.sense[2] & 0x0F, 0x05);
    EXPECT_EQ(in.sense[12], 0x2C) << "command sequence error: no session";

    std::vector<std::uint8_t> handshake{0xFC, 2, 0xFF, 0x80, 0, 0, 0, 0, 0, 12, 0, 0};  // opens a session
    handshake.insert(handshake.end(), signature.begin(), signature.end());
    std::array<std::uint8_t, 12> wrong{};
    const ScsiOutcome out = send(*freeUnit, handshake, wrong, DataDirection::ToDevice);
    ASSERT_EQ(out.category, ResultCategory::CheckCondition);
    EXPECT_EQ(out.sense[12], 0x24) << "the twelve bytes arrived, and are the wrong response";
}

TEST_F(SgIoDevice, ARefusalCarriesTheDevicesSense) {
    const ScsiOutcome notReady = send(*securedUnit, {0x00, 0, 0, 0, 0, 0}, {}, DataDirection::None);
    ASSERT_EQ(notReady.category, ResultCategory::CheckCondition);
    EXPECT_EQ(notReady.scsiStatus, 0x02);
    ASSERT_GE(notReady.senseLength, 14);
    EXPECT_EQ(notReady.sense[2] & 0x0F, 0x02);
    EXPECT_EQ(notReady.sense[12], 0x3A) << "medium not present";

    const ScsiOutcome unknown = send(*freeUnit, {0xE7, 0, 0, 0, 0, 0}, {}, DataDirection::None);
    ASSERT_EQ(unknown.category, ResultCategory::CheckCondition);
    EXPECT_EQ(unknown.sense[2] & 0x0F, 0x05);
    EXPECT_EQ(unknown.sense[12], 0x20) << "invalid command operation code";
}

TEST_F(SgIoDevice, APhaseErrorIsATransportFailureTheUnitRecoversFrom) {
    std::array<std::uint8_t, 256> half{};  // READ(10) of one sector moves 512 bytes
    const ScsiOutcome o = send(*freeUnit, {0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0}, half, DataDirection::FromDevice);
    EXPECT_EQ(o.category, ResultCategory::Transport);
    std::array<std::uint8_t, 512> sector{};
    EXPECT_EQ(send(*freeUnit, {0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0}, sector, DataDirection::FromDevice).category,
              ResultCategory::Good);
}

}  // namespace
}  // namespace qv::linuxblk
