// Reading the controller's inquiry reply, which is untrusted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "FakeDiscovery.h"
#include "device/InquiryParse.h"

namespace qv::test {
namespace {

// Stops at the first zero byte, so the comparisons below rely on the parser leaving the model
// terminated.
std::string model(const InquiryFacts& facts) { return std::string(facts.controllerModel.data()); }

TEST(InquiryParse, ReadsFlagsIndexesAndModel) {
    const Config config = discoveryConfig();
    // Tags in lower or mixed case must still match. 0x03 has bit 0 set for the low flag, and of
    // 0xC1 just bit 7 may survive, as 0x80.
    const auto reply = inquiryReply(1, 2, {"dqvi", "ZZZZ", "DqVc", "DQVA", "DQVF", "DQVB"}, "QM517", 0x03, 0xC1);

    const InquiryFacts facts = parseInquiryReply(reply, config);

    EXPECT_TRUE(facts.lowFlag);
    EXPECT_EQ(facts.highFlag, 0x80);
    EXPECT_EQ(facts.inquirySetIndex, 0);
    EXPECT_EQ(facts.commandSetIndex, 2);
    EXPECT_EQ(facts.tagAIndex, 3);
    EXPECT_EQ(facts.flashStatusSetIndex, 4);
    EXPECT_EQ(facts.tagBIndex, 5);
    EXPECT_EQ(model(facts), "QM517");
}

TEST(InquiryParse, RepeatedTagKeepsItsLaterPositionAndAbsentTagsStayZero) {
    const Config config = discoveryConfig();
    // An absent tag and a tag in first place both give index 0, so an unrelated tag sits first
    // here. 0x02 lacks bit 0 and 0x7F lacks bit 7, which clears both flags.
    const auto reply = inquiryReply(1, 2, {"ZZZZ", "DQVC", "YYYY", "DQVC"}, "QM528XT", 0x02, 0x7F);

    const InquiryFacts facts = parseInquiryReply(reply, config);

    EXPECT_FALSE(facts.lowFlag);
    EXPECT_EQ(facts.highFlag, 0);
    EXPECT_EQ(facts.commandSetIndex, 3);
    EXPECT_EQ(facts.flashStatusSetIndex, 0);
    EXPECT_EQ(facts.inquirySetIndex, 0);
    EXPECT_EQ(model(facts), "QM528XT");
}

// Replies whose counts point past the 134 bytes: nothing is read outside the
// reply and the model stays empty unless it lies whole inside it.
TEST(InquiryParse, CountsPointingPastTheReplyLeaveTheModelEmpty) {
    const Config config = discoveryConfig();
    // The length byte belongs at 6 + 4 * tags + 8. With 29 tags that is 130, so three characters
    // end at 133, the last byte; with 30 it is 134, already outside. 62 tags give 262, which
    // eight-bit arithmetic would wrap to 6, and that case plants a plausible length there.
    struct Case {
        const char* name;
        std::uint8_t tagCount;
        std::size_t lengthAt;
        std::uint8_t length;
        bool modelRead;
    } cases[] = {
        {"model ends at the last byte", 29, 6 + 29 * 4 + 8, 3, true},
        {"model one byte too long", 29, 6 + 29 * 4 + 8, 4, false},
        {"model well inside", 27, 6 + 27 * 4 + 8, 11, true},
        {"length byte beyond the reply", 30, 0, 0, false},
        {"tag list beyond the reply", 200, 0, 0, false},
        {"tag count whose offsets wrap at a byte", 62, 6, 5, false},
        {"model of 16 bytes", 1, 6 + 4 + 8, 16, false},
        {"model of 15 bytes", 1, 6 + 4 + 8, 15, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<std::uint8_t, kInquiryReplySize> reply;
        reply.fill('M');  // every byte could pass for a model character
        reply[0] = 1;
        reply[5] = c.tagCount;
        // Puts 32 tags in bytes 6 to 133, as many as the reply can hold. The length byte must be
        // written afterwards, because it lands inside this range.
        for (std::size_t at = 6; at + 4 <= reply.size(); at += 4) std::memcpy(&reply[at], "DQVC", 4);
        if (c.lengthAt != 0) reply.at(c.lengthAt) = c.length;

        const InquiryFacts facts = parseInquiryReply(reply, config);

        EXPECT_EQ(model(facts).size(), c.modelRead ? c.length : 0u);
        EXPECT_EQ(facts.commandSetIndex, std::min<std::size_t>(c.tagCount, 32) - 1);  // last tag that fits
    }
}

TEST(InquiryParse, ShortRepliesAreReadAsFarAsTheyGo) {
    const Config config = discoveryConfig();
    const auto full = inquiryReply(1, 2, {"DQVC"}, "QM517", 0x01, 0x80);
    // With one tag the length byte is at 18 and the model takes 19 to 23. It needs 24 bytes, so it
    // must come out empty for each size tried here.
    for (std::size_t size = 0; size <= 23; ++size) {
        SCOPED_TRACE(size);
        const InquiryFacts facts = parseInquiryReply(std::span(full).first(size), config);
        EXPECT_EQ(facts.lowFlag, size > 3);
        EXPECT_EQ(facts.highFlag, size > 4 ? 0x80 : 0);
        EXPECT_EQ(model(facts), size >= 24 ? "QM517" : "");
    }
}

}  // namespace
}  // namespace qv::test
