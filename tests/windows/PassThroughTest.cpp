// Building the pass-through record and classifying what comes back, without a device.
#include <gtest/gtest.h>

#include <vector>

#include "device/Transport.h"
#include "platform/windows/ScsiPassThrough.h"

namespace qv::win {
namespace {

// Each row builds a record from one request and checks every header field that the driver reads.
TEST(PassThroughRecord, CarriesTheRequest) {
    struct Case {
        const char* name;
        std::size_t cdbBytes;
        std::size_t dataBytes;
        DataDirection direction;
        UCHAR dataIn;
    };
    // The rows cover both directions and a request without data, with command blocks of 16 and 10
    // bytes, so a fixed command length would be noticed.
    const Case cases[] = {
        {"vendorRead", 16, 512, DataDirection::FromDevice, SCSI_IOCTL_DATA_IN},
        {"write10", 10, 65536, DataDirection::ToDevice, SCSI_IOCTL_DATA_OUT},
        {"noData", 16, 0, DataDirection::None, SCSI_IOCTL_DATA_UNSPECIFIED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The filler is not zero, so a command block that was only partly copied can't look right
        // by chance.
        std::vector<std::uint8_t> cdb(c.cdbBytes, 0xAB);
        cdb[0] = 0xFC;
        // Two separate buffers of one size: the record must point at the bounce buffer, not at the
        // caller's data.
        std::vector<std::uint8_t> data(c.dataBytes), bounce(c.dataBytes);
        ScsiRequest request{cdb, data, c.direction, 9};
        PassThroughRecord record;
        ASSERT_TRUE(buildPassThrough(request, bounce, record));
        const SCSI_PASS_THROUGH_DIRECT& h = record.header;
        EXPECT_EQ(h.Length, sizeof(SCSI_PASS_THROUGH_DIRECT));
        EXPECT_EQ(h.CdbLength, c.cdbBytes);
        EXPECT_EQ(h.DataIn, c.dataIn);
        EXPECT_EQ(h.DataTransferLength, c.dataBytes);
        EXPECT_EQ(h.TimeOutValue, 9u);
        // Without data the pointer must be null; an empty vector's own pointer need not be.
        EXPECT_EQ(h.DataBuffer, c.dataBytes == 0 ? nullptr : bounce.data());
        EXPECT_EQ(h.SenseInfoLength, kSenseBytes);
        // The offset counts from the start of the whole record, where the header lies, to the
        // sense bytes kept behind it in the same record.
        EXPECT_EQ(reinterpret_cast<const UCHAR*>(&record) + h.SenseInfoOffset, record.sense.data());
        EXPECT_TRUE(std::equal(cdb.begin(), cdb.end(), h.Cdb));
    }
}

TEST(PassThroughRecord, RefusesMalformedRequests) {
    // 17 bytes is one more than the 16 that a command block can hold, and the short bounce buffer
    // has 2 bytes for 4 bytes of data.
    std::vector<std::uint8_t> cdb17(17, 0), cdb16(16, 0), data(4), shortBounce(2);
    PassThroughRecord record;
    EXPECT_FALSE(buildPassThrough({cdb17, {}, DataDirection::None, 3}, {}, record));
    EXPECT_FALSE(buildPassThrough({{}, {}, DataDirection::None, 3}, {}, record));
    // The buffer is large enough here; the fault is data with no direction. The next request is
    // the reverse, a direction with no data.
    EXPECT_FALSE(buildPassThrough({cdb16, data, DataDirection::None, 3}, data, record));
    EXPECT_FALSE(buildPassThrough({cdb16, {}, DataDirection::FromDevice, 3}, {}, record));
    EXPECT_FALSE(buildPassThrough({cdb16, data, DataDirection::FromDevice, 3}, shortBounce, record));
    // The one record went through all five refusals, and its length is still zero, so a refused
    // request leaves no header that looks ready to send.
    EXPECT_EQ(record.header.Length, 0u);
}

TEST(PassThroughResult, IsClassifiedAsOnLinux) {
    struct Case {
        const char* name;
        bool callSucceeded;
        DWORD lastError;
        UCHAR status;
        UCHAR senseWritten;
        ResultCategory category;
        std::uint8_t senseLength;
    };
    // The status bytes are the SCSI ones. Sense is kept only with a check condition, and a failed
    // call is a system error even though its status byte reads 0x00, as for a good one.
    const Case cases[] = {
        {"good", true, 0, 0x00, 0, ResultCategory::Good, 0},
        {"checkConditionKeepsSense", true, 0, 0x02, 18, ResultCategory::CheckCondition, 18},
        {"busy", true, 0, 0x08, 0, ResultCategory::Status, 0},
        {"reservationConflict", true, 0, 0x18, 0, ResultCategory::Status, 0},
        {"callFailed", false, ERROR_IO_DEVICE, 0x00, 0, ResultCategory::OsError, 0},
        {"accessDenied", false, ERROR_ACCESS_DENIED, 0x00, 0, ResultCategory::OsError, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PassThroughRecord record{};
        record.header.ScsiStatus = c.status;
        record.header.SenseInfoLength = c.senseWritten;
        // Fixed-format sense data with sense key 5 in byte 2. It is set in every row, so the rows
        // expecting length 0 show that the bytes alone do not count.
        record.sense[0] = 0x70;
        record.sense[2] = 0x05;
        const ScsiOutcome out = classifyPassThrough(c.callSucceeded, c.lastError, record);
        EXPECT_EQ(out.category, c.category);
        EXPECT_EQ(out.senseLength, c.senseLength);
        if (c.senseLength > 0) {
            EXPECT_EQ(out.sense[2], 0x05);
        }
        // The system's error number means something only when the call itself failed.
        if (!c.callSucceeded) {
            EXPECT_EQ(out.osError, c.lastError);
        }
        // The device layer counts every outcome but GOOD as a failed attempt.
        EXPECT_EQ(ErrorCodeOf(out) == 0, c.category == ResultCategory::Good);
    }
}

}  // namespace
}  // namespace qv::win
