// SG_IO header building and the reading of its result.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "platform/linux/SgIo.h"

namespace qv::linuxsg {
namespace {

// Checks both ends of an SG_IO call without opening a device. One group turns a ScsiRequest into
// the kernel's header with buildSgIoHeader, for sound requests and malformed ones; the other fills
// a header by hand, as if the kernel had returned it, and has classifySgIoResult turn it into a
// ScsiOutcome. The header holds pointers to the caller's CDB, data and sense buffers, not copies,
// so these have to stay alive as long as the header is in use.
TEST(SgIoHeader, CarriesCdbDataDirectionSenseAndTimeoutInMilliseconds) {
    struct Case {
        DataDirection direction;
        std::size_t dataSize;
        int sgDirection;
    };
    const Case cases[] = {
        {DataDirection::FromDevice, 134, SG_DXFER_FROM_DEV},
        {DataDirection::ToDevice, 65536, SG_DXFER_TO_DEV},
        {DataDirection::None, 0, SG_DXFER_NONE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.direction));
        std::array<std::uint8_t, 16> cdb{0xFC, 1, 2, 3};
        std::vector<std::uint8_t> data(c.dataSize);
        std::array<std::uint8_t, 32> sense{};
        ScsiRequest request{cdb, data, c.direction, 3};
        sg_io_hdr_t header{};
        ASSERT_TRUE(buildSgIoHeader(request, sense, header));
        EXPECT_EQ(header.interface_id, 'S');
        EXPECT_EQ(header.dxfer_direction, c.sgDirection);
        EXPECT_EQ(header.cmd_len, 16);
        EXPECT_EQ(header.cmdp, cdb.data());
        EXPECT_EQ(header.dxfer_len, c.dataSize);
        EXPECT_EQ(header.dxferp, c.dataSize == 0 ? nullptr : data.data());
        EXPECT_EQ(header.sbp, sense.data());
        EXPECT_EQ(header.mx_sb_len, 32);
        EXPECT_EQ(header.timeout, 3000U);
    }
}

// The array has 17 bytes because 16 is accepted as a CDB length by the test above and one more has
// to be refused. The last two requests have a good CDB, so only the mismatch between data and
// direction can fail them.
TEST(SgIoHeader, RefusesMalformedRequests) {
    std::array<std::uint8_t, 17> cdb{};
    std::array<std::uint8_t, 8> data{};
    std::array<std::uint8_t, 32> sense{};
    const ScsiRequest bad[] = {
        {std::span<const std::uint8_t>(cdb.data(), 0), {}, DataDirection::None, 10},         // no CDB
        {std::span<const std::uint8_t>(cdb.data(), 17), {}, DataDirection::None, 10},        // CDB too long
        {std::span<const std::uint8_t>(cdb.data(), 10), data, DataDirection::None, 10},      // data without direction
        {std::span<const std::uint8_t>(cdb.data(), 10), {}, DataDirection::FromDevice, 10},  // direction without data
    };
    for (const auto& request : bad) {
        sg_io_hdr_t header{};
        // Set beforehand so that the zero below proves the refusing call cleared the header; a
        // header that began as zero would pass even if left untouched.
        header.interface_id = 'X';
        EXPECT_FALSE(buildSgIoHeader(request, sense, header));
        EXPECT_EQ(header.interface_id, 0);  // nothing half-filled is left for the kernel
    }
}

TEST(SgIoHeader, HugeTimeoutDoesNotWrapAround) {
    std::array<std::uint8_t, 6> cdb{};
    std::array<std::uint8_t, 32> sense{};
    sg_io_hdr_t header{};
    ASSERT_TRUE(buildSgIoHeader({cdb, {}, DataDirection::None, 0xFFFFFFFFU}, sense, header));
    EXPECT_GE(header.timeout, 4'000'000'000U);
}

// One finished header and its reading: status, host, driver and senseWritten go into the header
// fields of the same meaning, and expected is the category that has to come out.
struct ResultCase {
    const char* name;
    std::uint8_t status;
    std::uint16_t host;
    std::uint16_t driver;
    std::uint8_t senseWritten;
    ResultCategory expected;
};

class SgIoResult : public ::testing::TestWithParam<ResultCase> {};

TEST_P(SgIoResult, IsClassified) {
    const auto& c = GetParam();
    std::array<std::uint8_t, 32> sense{};
    // Fills the buffer with 0x70, 0x71 and so on up to 0x8F, so no two bytes are equal and a copy
    // from the wrong offset is noticed.
    for (std::size_t i = 0; i < sense.size(); ++i) sense[i] = static_cast<std::uint8_t>(0x70 + i);
    sg_io_hdr_t header{};
    header.sbp = sense.data();
    header.mx_sb_len = 32;
    header.status = c.status;
    header.host_status = c.host;
    header.driver_status = c.driver;
    header.sb_len_wr = c.senseWritten;
    const ScsiOutcome out = classifySgIoResult(header);
    EXPECT_EQ(out.category, c.expected);
    // The status is passed on as it came, even where the category says more: sense reported by the
    // driver alone gives CheckCondition with scsiStatus still 0.
    EXPECT_EQ(out.scsiStatus, c.status);
    EXPECT_EQ(out.good(), c.expected == ResultCategory::Good);
    // A written length beyond the buffer is cut to it: 200 becomes 32, which also keeps the loop
    // below inside both arrays.
    EXPECT_EQ(out.senseLength, std::min<std::uint8_t>(c.senseWritten, 32));
    for (std::size_t i = 0; i < out.senseLength; ++i) EXPECT_EQ(out.sense[i], sense[i]);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SgIoResult,
    ::testing::Values(ResultCase{"good", 0x00, 0, 0, 0, ResultCategory::Good},
                      ResultCase{"checkConditionWithSense", 0x02, 0, 0x08, 18, ResultCategory::CheckCondition},
                      ResultCase{"senseReportedByDriverOnly", 0x00, 0, 0x08, 18, ResultCategory::CheckCondition},
                      ResultCase{"busy", 0x08, 0, 0, 0, ResultCategory::Status},
                      ResultCase{"reservationConflict", 0x18, 0, 0, 0, ResultCategory::Status},
                      ResultCase{"hostNoConnect", 0x00, 0x01, 0, 0, ResultCategory::Transport},
                      ResultCase{"hostTimeOut", 0x00, 0x03, 0, 0, ResultCategory::Transport},
                      ResultCase{"driverTimeOut", 0x00, 0, 0x06, 0, ResultCategory::Transport},
                      ResultCase{"driverErrorHidesGoodStatus", 0x00, 0, 0x04, 0, ResultCategory::Transport},
                      ResultCase{"senseLongerThanBuffer", 0x02, 0, 0x08, 200, ResultCategory::CheckCondition}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qv::linuxsg
