// Sizes typed on the command line.
#include <gtest/gtest.h>

#include "cli/SizeChoice.h"

namespace qv::cli {
namespace {

TEST(SizeChoice, ParsesSizesInSectors) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> sectors;
    } cases[] = {
        {"2G", 4194304},
        {"2GiB", 4194304},
        {"2GB", 4194304},
        {"512M", 1048576},
        {"512MiB", 1048576},
        {"4K", 8},
        {"1T", 2147483648u},
        {"4096s", 4096},
        {"1048576", 2048},
        {"0", 0},
        {"0G", 0},
        {"511", std::nullopt},  // less than one sector
        {"", std::nullopt},
        {"G", std::nullopt},
        {"2X", std::nullopt},
        {"-2G", std::nullopt},
        {"2 G", std::nullopt},
        {"2g", std::nullopt},
        {"3T", std::nullopt},  // beyond 2^32 sectors
        {"99999999999999999999", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseSizeSectors(c.text), c.sectors);
    }
}

}  // namespace
}  // namespace qv::cli
