// Sizes typed on the command line (and to quenvault-emu): one reader for both.
#include <gtest/gtest.h>

#include "cli/SizeChoice.h"
#include "util/SizeText.h"

namespace qv::cli {
namespace {

// Every row goes through readSize, and a row with nullopt must be refused. A bare letter or the iB
// form counts in powers of 1024 and the B form in powers of 1000, so 2G is 2147483648 but 2GB is
// 2000000000; s counts sectors of 512 bytes, and a number without a unit is bytes.
TEST(SizeText, ReadsDecimalAndBinaryUnitsFractionsAndZero) {
    // The 64-bit type matters for 5 * kGi in the 2.5G row: 5368709120 does not fit in 32 bits.
    constexpr std::uint64_t kGi = 1ULL << 30;
    struct Case {
        const char* text;
        std::optional<std::uint64_t> bytes;
    } cases[] = {
        {"2G", 2 * kGi},
        {"2g", 2 * kGi},  // units are case-insensitive
        {"2GiB", 2 * kGi},
        {"2gib", 2 * kGi},
        {"2GB", 2000000000},  // decimal, as partitioning tools read it
        {"2gb", 2000000000},
        {"4K", 4096},
        {"4kB", 4000},
        {"512MiB", 512ULL << 20},
        {"512MB", 512000000},
        {"1T", 1ULL << 40},
        {"1TB", 1000000000000},
        {"2.5G", 5 * kGi / 2},
        {"2.5GB", 2500000000},
        {".5K", 512},
        {"0.3K", 307},  // rounded down to a whole byte
        {"4096s", 4096 * 512},
        {"4096S", 4096 * 512},
        {"1048576", 1048576},
        {"7B", 7},
        {"0", 0},
        {"0G", 0},
        {"18446744073709551615", 18446744073709551615ULL},
        {"", std::nullopt},
        {"G", std::nullopt},
        {".", std::nullopt},
        {"2X", std::nullopt},
        {"2 G", std::nullopt},
        {"-2G", std::nullopt},
        {"+2G", std::nullopt},
        {"2..5G", std::nullopt},
        {"18446744073709551616", std::nullopt},  // one above 2^64 - 1
        {"16777216T", std::nullopt},             // 2^64 bytes
        {"99999999999999999999G", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const SizeReading reading = readSize(c.text);
        EXPECT_EQ(reading.bytes, c.bytes);
        // Bytes and error exclude each other: "0G" must give a value and no error, "G" an error
        // and no value.
        EXPECT_EQ(reading.error.empty(), c.bytes.has_value()) << reading.error;
    }
}

TEST(SizeText, SaysWhatIsWrong) {
    struct Case {
        const char* text;
        const char* says;
    } cases[] = {
        {"", "empty"},
        {"-1G", "negative"},
        {"99999999999999999999G", "too large"},
        {"16777216T", "too large"},
        {"2X", "\"X\" is not a unit"},
        {"abc", "does not start with a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_NE(readSize(c.text).error.find(c.says), std::string::npos) << readSize(c.text).error;
    }
}

// Sectors are bytes divided by 512: 2GB gives 2000000000 / 512 = 3906250, and 1000 bytes give
// 1.95, kept as 1.
TEST(SizeChoice, ParsesSizesInSectors) {
    struct Case {
        const char* text;
        // The count has 32 bits: 1T is 2^31 sectors and fits, while 3T would need 6442450944.
        std::optional<std::uint32_t> sectors;
    } cases[] = {
        {"2G", 4194304},
        {"2GB", 3906250},
        {"1T", 2147483648u},
        {"4096s", 4096},
        {"1000", 1},  // rounded down
        {"0", 0},
        {"511", std::nullopt},  // less than one sector
        {"3T", std::nullopt},   // beyond 2^32 sectors
        {"2X", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const SizeSectors size = parseSizeSectors(c.text);
        EXPECT_EQ(size.sectors, c.sectors);
        // "0" is a valid choice of no sectors, but 511, which would also round down to 0, must
        // come back as an error.
        EXPECT_EQ(size.error.empty(), c.sectors.has_value());
    }
}

}  // namespace
}  // namespace qv::cli
