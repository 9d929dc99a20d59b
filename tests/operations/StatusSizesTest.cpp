/*
 * Checks computeStatusSizes and sizeText together: each row of sector counts must give the
 * expected three size texts and the expected width of the protected part.
 */
#include <gtest/gtest.h>

#include "operations/StatusSizes.h"

namespace qv {
namespace {

struct SizesCase {
    const char* name;
    std::uint32_t securityStart;
    std::uint32_t protectedStart;
    std::uint32_t protectedLength;
    const char* capacity;
    const char* protectedSize;
    const char* freeSize;
    // Empty when there is no security area start; a user space too narrow for the picture gives 0
    // instead, though both show N/A for the sizes.
    std::optional<int> width;
};

// The full width is 256 pixels and 2,048 sectors make 1 MB. In the third row a pixel is 7,864,320
// / 256 = 30,720 sectors, so 1,000,000 sectors give 32.55, rounded to 33, while the size text
// shows the whole user space.
const SizesCase kCases[] = {
    {"half protected after the free area", 7'864'320, 3'932'160, 3'932'160, "3840 MB", "1920 MB", "1920 MB", 128},
    {"no protected area", 7'864'320, 0, 0, "3840 MB", "0 MB", "3840 MB", 0},
    {"protected area at sector 0 fills the user space", 7'864'320, 0, 1'000'000, "3840 MB", "3840 MB", "0 MB", 33},
    // 1,000 sectors make one pixel here.
    {"remainder below half a pixel", 256'000, 1, 1'300, "125 MB", "0 MB", "124 MB", 1},
    {"remainder above half a pixel rounds up", 256'000, 1, 1'600, "125 MB", "0 MB", "124 MB", 2},
    {"remainder of exactly half a pixel stays", 256'000, 1, 1'500, "125 MB", "0 MB", "124 MB", 1},
    {"no security area start", 0, 0, 0, "N/A", "N/A", "N/A", std::nullopt},
    {"user space narrower than the picture", 255, 100, 155, "N/A", "N/A", "N/A", 0},
    {"protected area larger than the user space", 4'096, 1, 8'192, "2 MB", "4 MB", "0 MB", 256},
};

class StatusSizesTest : public ::testing::TestWithParam<SizesCase> {};

TEST_P(StatusSizesTest, ShowsSizesAndPictureWidth) {
    const SizesCase& c = GetParam();
    const StatusSizes sizes = computeStatusSizes(c.securityStart, c.protectedStart, c.protectedLength);
    EXPECT_EQ(sizeText(sizes.capacitySectors), c.capacity);
    EXPECT_EQ(sizeText(sizes.protectedSectors), c.protectedSize);
    EXPECT_EQ(sizeText(sizes.freeSectors), c.freeSize);
    EXPECT_EQ(sizes.pictureWidth, c.width);
}

INSTANTIATE_TEST_SUITE_P(Cases, StatusSizesTest, ::testing::ValuesIn(kCases), [](const auto& info) {
    // GoogleTest accepts only letters, digits and underscores here, and the names must stay
    // distinct after the replacement.
    std::string n = info.param.name;
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

}  // namespace
}  // namespace qv
