// The Bulk-Only wrappers: which command wrappers are carried out, and the
// bytes of a status wrapper.
#include <gtest/gtest.h>

#include "emulator/usb/CommandBlockWrapper.h"
#include "tests/emulator_usb/UsbHost.h"

namespace qv::emu::usb::test {
namespace {

// The command is a READ(10) of 8 blocks, so 4096 is 8 times 512, and byte 5 is the low byte of the
// block address. The last argument of the parser is the highest unit number, so unit 1 is accepted
// here.
TEST(CommandBlockWrapper, AValidWrapperGivesItsFields) {
    const auto bytes = cbwBytes(0xA1B2C3D4, 4096, true, 1, {0x28, 0, 0, 0, 0, 9, 0, 0, 8, 0});
    const CbwParse p = parseCommandBlockWrapper(bytes, 1);
    ASSERT_EQ(p.check, CbwCheck::Valid);
    EXPECT_EQ(p.cbw.tag, 0xA1B2C3D4u);
    EXPECT_EQ(p.cbw.transferLength, 4096u);
    EXPECT_TRUE(p.cbw.dataIn);
    EXPECT_EQ(p.cbw.lun, 1);
    ASSERT_EQ(p.cbw.command().size(), 10u);
    EXPECT_EQ(p.cbw.command()[5], 9);
}

// Every case in the table changes one byte of a wrapper that is otherwise good, so only the check
// for that byte can refuse it. Byte 14 is the command length, and the command field from byte 15
// to the end of the 31 bytes holds 16, so 17 cannot fit.
TEST(CommandBlockWrapper, RefusesWhatIsNotACarriedOutCommand) {
    const auto good = cbwBytes(1, 0, false, 0, {0x00, 0, 0, 0, 0, 0});
    struct Case {
        const char* name;
        std::size_t at;
        std::uint8_t value;
        CbwCheck expected;
    };
    for (const Case& c : {Case{"signature", 3, 0x44, CbwCheck::Invalid},
                          Case{"reserved direction bits", 12, 0x01, CbwCheck::NotMeaningful},
                          Case{"unit above the highest", 13, 2, CbwCheck::NotMeaningful},
                          Case{"reserved unit bits", 13, 0x10, CbwCheck::NotMeaningful},
                          Case{"empty command", 14, 0, CbwCheck::NotMeaningful},
                          Case{"command of 17 bytes", 14, 17, CbwCheck::NotMeaningful}}) {
        SCOPED_TRACE(c.name);
        auto bytes = good;
        bytes[c.at] = c.value;
        EXPECT_EQ(parseCommandBlockWrapper(bytes, 1).check, c.expected);
    }
    // The length must be exactly 31 bytes: both 32 and 30 are refused.
    auto longer = good;
    longer.push_back(0);
    EXPECT_EQ(parseCommandBlockWrapper(longer, 1).check, CbwCheck::Invalid);
    EXPECT_EQ(parseCommandBlockWrapper(std::span(good).first(30), 1).check, CbwCheck::Invalid);
}

TEST(CommandBlockWrapper, StatusWrapperBytes) {
    const auto csw = encodeCommandStatusWrapper(0x01020304, 0x200, CswStatus::Failed);
    // Numbers are little-endian: the residue 0x200 becomes 0, 2, 0, 0.
    const std::array<std::uint8_t, kCswBytes> expected{'U', 'S', 'B', 'S', 4, 3, 2, 1, 0, 2, 0, 0, 1};
    EXPECT_EQ(csw, expected);
}

}  // namespace
}  // namespace qv::emu::usb::test
