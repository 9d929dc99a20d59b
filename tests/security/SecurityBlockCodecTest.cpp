/*
 * Checks the codec that packs a security record into a block and reads it back, for the version it
 * writes and the older ones it only has to read. One byte of the block, R, shifts the other stored
 * values up or down, and a selector decides where the regions lie. The tests encode with a chosen
 * layout, or build a block by hand, and then decode into a record. Some of those records hold old
 * contents, to show what decoding clears and what it leaves. AES is also run directly here, so the
 * encrypted region is checked without relying on the codec's own decoder.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "SecurityTestKey.h"
#include "security/AesCipher.h"
#include "security/SecurityBlockCodec.h"

namespace qv {
namespace {

using testing::putText;
using testing::putUtf16;
using testing::testKey;

// Works on the 32 bytes of a password field, which are two AES blocks, with the same key the codec
// is given.
std::array<std::uint8_t, 32> aes256(std::span<const std::uint8_t> plain32, bool encrypt) {
    AesCipher aes;
    EXPECT_TRUE(aes.SetCipherKey(testKey(), 256));
    std::array<std::uint8_t, 32> out{};
    EXPECT_TRUE(encrypt ? aes.EncryptBuffer(out, plain32, 32) : aes.DecryptBuffer(out, plain32, 32));
    return out;
}

// The record starts out fresh and gets nothing but the block, so each value in the result was
// either read from the block or is a default.
SecurityRecord decodeOnly(const SecurityBlock& block) {
    SecurityRecord fresh;
    fresh.securityBlock = block;
    DecodeSecurityBlock(fresh, testKey());
    return fresh;
}

// ---- "stored with R" -------------------------------------------------------

struct StoredLengthCase {
    std::uint8_t r;
    std::uint8_t stored;  // byte 2 for a password length of 8
};

TEST(SecurityBlock, PasswordLengthIsStoredWithRByParity) {
    // An even R is added and an odd R is subtracted, modulo 256. For a length of 8 that gives 8 +
    // 254 = 262, stored as 6, and 8 - 11 = -3, stored as 253.
    const StoredLengthCase cases[] = {{0, 8}, {10, 18}, {254, 6}, {11, 253}, {1, 7}, {9, 255}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.r));
        SecurityRecord record;
        putText(record.password, "abcdefgh");
        record.passwordLength = 8;
        ASSERT_TRUE(EncodeSecurityBlock(record, testKey(), BlockLayout{c.r, 0}));
        EXPECT_EQ(record.securityBlock[2], c.stored);
        EXPECT_EQ(record.randomByte, c.r);
        EXPECT_EQ(decodeOnly(record.securityBlock).passwordLength, 8);
    }
}

// ---- version 0x58: exact bytes ---------------------------------------------

TEST(SecurityBlock, EncodesTheCurrentVersionByteForByte) {
    SecurityRecord record;
    putText(record.password, "ab");
    record.passwordLength = 2;
    // Hint lengths count bytes, not characters: one UTF-16 character gives 2.
    record.hintLength = static_cast<std::uint8_t>(putUtf16(record.hint, "h"));
    record.reserved[0] = 0x10;
    record.reservedLength = 1;
    record.markerByte = 0xFF;
    ASSERT_TRUE(EncodeSecurityBlock(record, testKey(), BlockLayout{3, 1}));

    // The block starts as zeros and is compared as a whole, so a byte the encoder writes outside
    // the places set below also fails the test.
    SecurityBlock expected{};
    // Bytes 0 and 1 are both 3 for different reasons: the first is the fixed block tag, the second
    // is R from the chosen layout.
    expected[0] = 3;
    expected[1] = 3;
    expected[2] = 0xFF;  // 2 - 3
    expected[3] = 0xFF;  // 2 - 3
    expected[7] = 1;
    expected[8] = 0x58;
    expected[9] = 0xFC;   // 0xFF - 3
    expected[10] = 0xFE;  // 1 - 3
    std::array<std::uint8_t, 32> plain{};
    plain[0] = 'a';
    plain[1] = 'b';
    // The password is padded with zeros to 32 bytes and encrypted as it is, without the shift by R
    // that the hint and reserved bytes get.
    const auto cipher = aes256(plain, true);
    std::copy(cipher.begin(), cipher.end(), expected.begin() + 128);  // selector 1: regions from 128
    // Within a region the direction changes from byte to byte: it follows the parity of R plus the
    // position in the region. 'h' is 0x68 and becomes 0x65, and the zero after it becomes 3.
    expected[192] = 'h' - 3;                                          // R + 0 odd
    expected[193] = 0 + 3;                                            // R + 1 even
    // The position starts again at 0 in each region, so this byte is subtracted like the first
    // byte of the hint: 0x10 becomes 0x0D.
    expected[256] = 0x10 - 3;
    EXPECT_EQ(record.securityBlock, expected);
    EXPECT_EQ(record.blockTag, 3);
}

// ---- version 0x58: round trips ---------------------------------------------

struct RoundTripCase {
    std::uint8_t selector;
    std::uint8_t r;
};

class SecurityBlockRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(SecurityBlockRoundTrip, RestoresPasswordHintAndReserved) {
    const auto [selector, r] = GetParam();
    SecurityRecord record;
    putText(record.password, "Abcdefghij0123456789Z");  // 21 characters
    record.passwordLength = 21;
    record.hintLength = static_cast<std::uint8_t>(putUtf16(record.hint, "my first cat's name!?"));
    // The values run past 0xFF: position 15 holds 0xFF and position 16 wraps to 0. Adding or
    // subtracting R therefore has to wrap correctly in both directions.
    for (std::size_t i = 0; i < 18; ++i) record.reserved[i] = static_cast<std::uint8_t>(0xF0 + i);
    record.reservedLength = 18;
    record.markerByte = 0xFF;
    ASSERT_TRUE(EncodeSecurityBlock(record, testKey(), BlockLayout{r, selector}));

    const SecurityBlock& block = record.securityBlock;
    EXPECT_EQ(block[7], selector);
    EXPECT_EQ(block[8], 0x58);
    // The password never appears in the clear: its region holds the cipher text.
    const std::size_t off = 64 + 64 * selector;
    // Decrypting the region directly must give the password field with its zero padding. For
    // selector 1 the region starts at 64 + 64 = 128.
    const auto plain = aes256(std::span<const std::uint8_t>(block).subspan(off, 32), false);
    EXPECT_EQ(plain, record.password);
    // A region is 64 bytes wide but the cipher text fills only the first 32; the rest has to stay
    // zero.
    for (std::size_t i = off + 32; i < off + 64; ++i) EXPECT_EQ(block[i], 0) << i;

    const SecurityRecord decoded = decodeOnly(block);
    EXPECT_EQ(decoded.passwordLength, 21);
    EXPECT_EQ(decoded.password, record.password);
    // 21 characters of two bytes each.
    EXPECT_EQ(decoded.hintLength, 42);
    EXPECT_EQ(decoded.hint, record.hint);
    // Decoding fills the display copy of the hint as well, although the encoder was given only the
    // hint itself.
    EXPECT_EQ(decoded.hintDisplay, record.hint);
    EXPECT_EQ(decoded.reservedLength, 18);
    EXPECT_EQ(decoded.reserved, record.reserved);
    EXPECT_EQ(decoded.reservedCopy, record.reserved);
    EXPECT_EQ(decoded.markerByte, 0xFF);
    EXPECT_EQ(decoded.blockTag, 3);
    EXPECT_EQ(decoded.randomByte, r);
    EXPECT_EQ(decoded.versionMarker, 0x58);
}

std::vector<RoundTripCase> roundTripCases() {
    std::vector<RoundTripCase> cases;
    for (std::uint8_t selector : {0, 1, 2}) {
        // Both parities of R are covered, along with 0, which shifts nothing, and 254, the highest
        // value the encoder accepts.
        for (std::uint8_t r : {0, 1, 2, 127, 200, 254}) cases.push_back({selector, r});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(SelectorsAndR, SecurityBlockRoundTrip, ::testing::ValuesIn(roundTripCases()),
                         [](const auto& info) {
                             // Joins both values, as in Selector1R254, because neither alone would
                             // make the test name unique.
                             return "Selector" + std::to_string(info.param.selector) + "R" +
                                    std::to_string(info.param.r);
                         });

TEST(SecurityBlock, EmptyPasswordLeavesAZeroRegionAndDecodesEmpty) {
    SecurityRecord record;
    record.hintLength = static_cast<std::uint8_t>(putUtf16(record.hint, "x"));
    ASSERT_TRUE(EncodeSecurityBlock(record, testKey(), BlockLayout{7, 2}));
    // Selector 2 puts the password region at 64 + 128 = 192. An empty password is not encrypted:
    // 32 encrypted zero bytes would not show as zeros here.
    for (std::size_t i = 192; i < 256; ++i) EXPECT_EQ(record.securityBlock[i], 0) << i;

    SecurityRecord decoded;
    // Old text is put in first, so an empty field afterwards proves that decoding cleared it and
    // did not merely skip it.
    putText(decoded.password, "stale password");
    decoded.securityBlock = record.securityBlock;
    DecodeSecurityBlock(decoded, testKey());
    EXPECT_EQ(decoded.passwordLength, 0);
    EXPECT_EQ(decoded.password, (std::array<std::uint8_t, 32>{}));
}

TEST(SecurityBlock, EncodeRefusesLengthsBeyondTheirFields) {
    struct Case {
        const char* name;
        std::uint8_t password, hint, reserved;
        BlockLayout layout;
    };
    // Each case breaks one limit and keeps the others: 32 bytes for the password, 64 for hint and
    // reserved, 254 for R and 2 for the selector.
    const Case cases[] = {
        {"password", 33, 0, 0, {0, 0}}, {"hint", 4, 65, 0, {0, 0}},    {"reserved", 4, 0, 65, {0, 0}},
        {"R", 4, 0, 0, {255, 0}},       {"selector", 4, 0, 0, {0, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SecurityRecord record;
        record.securityBlock.fill(0xAB);
        record.passwordLength = c.password;
        record.hintLength = c.hint;
        record.reservedLength = c.reserved;
        EXPECT_FALSE(EncodeSecurityBlock(record, testKey(), c.layout));
        // The fill byte and the untouched tag show that the limits are checked before the encoder
        // starts to write.
        EXPECT_EQ(record.securityBlock[0], 0xAB);
        EXPECT_EQ(record.blockTag, 0);
    }
}

// ---- decoding blocks from the drive ----------------------------------------

TEST(SecurityBlock, StoredLengthsAboveTheirFieldsDecodeAsZero) {
    SecurityRecord record;
    putText(record.password, "secret");
    record.passwordLength = 6;
    record.hintLength = 4;
    record.reservedLength = 4;
    const std::uint8_t r = 6;
    ASSERT_TRUE(EncodeSecurityBlock(record, testKey(), BlockLayout{r, 0}));

    struct Case {
        std::size_t at;
        std::uint8_t value;
    };
    // Offsets 2, 3 and 10 hold the lengths of password, hint and reserved bytes. Each round spoils
    // one of them in a new copy of the valid block.
    for (const Case c : {Case{2, 40}, Case{3, 65}, Case{10, 65}}) {
        SCOPED_TRACE(c.at);
        SecurityBlock block = record.securityBlock;
        // The bad length is shifted as a real one would be, so the decoder gets it back exactly:
        // 40 with R = 6 is stored as 46 and read as 40, above the 32 bytes of the field.
        block[c.at] = storeWithR(c.value, r);
        const SecurityRecord decoded = decodeOnly(block);
        if (c.at == 2) {
            EXPECT_EQ(decoded.passwordLength, 0);
            EXPECT_EQ(decoded.password, (std::array<std::uint8_t, 32>{}));
        }
        if (c.at == 3) {
            EXPECT_EQ(decoded.hintLength, 0);
        }
        if (c.at == 10) {
            EXPECT_EQ(decoded.reservedLength, 0);
        }
    }
}

// One older version with the offsets at which its password and reserved bytes are expected. These
// versions store the password shifted by R and not encrypted.
struct PlainCase {
    std::uint8_t version;
    std::uint8_t selector;
    std::size_t passwordAt;
    std::size_t reservedAt;
};

class PlainVersions : public ::testing::TestWithParam<PlainCase> {};

TEST_P(PlainVersions, ReadPasswordAndReservedFromTheirPlaces) {
    const PlainCase c = GetParam();
    // An even R means that the header bytes below are stored with R added.
    const std::uint8_t r = 4;
    SecurityBlock block{};
    block[0] = 3;
    block[1] = r;
    block[2] = 3 + r;  // password length 3
    block[7] = c.selector;
    block[8] = c.version;
    block[9] = 0x20 + r;  // marker 0x20
    block[10] = 2 + r;    // reserved length 2
    const std::uint8_t password[] = {'x', 'y', 'z'};
    for (std::size_t i = 0; i < 3; ++i) {
        // With R = 4 the positions alternate, starting with an addition: 'x', 'y', 'z' are stored
        // as 0x7C, 0x75, 0x7E.
        block[c.passwordAt + i] = static_cast<std::uint8_t>(i % 2 == 0 ? password[i] + r : password[i] - r);
    }
    // The same alternation gives 0x54 and then 0x4D.
    block[c.reservedAt] = 0x50 + r;
    block[c.reservedAt + 1] = 0x51 - r;

    SecurityRecord record;
    record.hintLength = 6;
    putText(record.hintDisplay, "kept");
    // The old text is longer than the new password, so bytes left behind after the third would
    // show in the comparison of the whole field.
    putText(record.password, "stale stale stale");
    record.securityBlock = block;
    DecodeSecurityBlock(record, testKey());

    std::array<std::uint8_t, 32> expectedPassword{};
    putText(expectedPassword, "xyz");
    EXPECT_EQ(record.password, expectedPassword);
    EXPECT_EQ(record.passwordLength, 3);
    EXPECT_EQ(record.markerByte, 0x20);
    EXPECT_EQ(record.reservedLength, 2);
    EXPECT_EQ(record.reserved[0], 0x50);
    EXPECT_EQ(record.reserved[1], 0x51);
    EXPECT_EQ(record.reservedCopy, record.reserved);
    EXPECT_EQ(record.versionMarker, c.version);
    // These versions carry no hint: what the record held stays.
    EXPECT_EQ(record.hintLength, 6);
    EXPECT_EQ(record.hintDisplay[0], 'k');
}

// Version 0x28 places the password by selector, at 64 + 64 * selector, with the reserved bytes
// fixed at 64. Version 0x38 has the password fixed at 64 and ignores the selector, which is why
// even 9 gives the same places.
INSTANTIATE_TEST_SUITE_P(Versions, PlainVersions,
                         ::testing::Values(PlainCase{0x28, 1, 128, 64}, PlainCase{0x28, 2, 192, 64},
                                           PlainCase{0x38, 0, 64, 448}, PlainCase{0x38, 9, 64, 448}));

TEST(SecurityBlock, VersionZeroPicksPasswordBytesThroughTheIndexTable) {
    const std::uint8_t r = 5;  // odd: stored = value - R, for every byte alike
    // The version byte at offset 8 stays zero, which is what selects the layout under test.
    SecurityBlock block{};
    block[0] = 3;
    block[1] = r;
    block[2] = static_cast<std::uint8_t>(3 - r);
    const std::uint8_t positions[] = {20, 255, 60};
    const char* text = "pqr";
    for (std::size_t i = 0; i < 3; ++i) {
        // Byte 256 + i names the offset at which password byte i is found, and this entry itself
        // is stored without a shift. Here byte 256 holds 20, and byte 20 holds 'p' - 5 = 0x6B.
        block[256 + i] = positions[i];
        block[positions[i]] = static_cast<std::uint8_t>(text[i] - r);
    }

    SecurityRecord record;
    putText(record.password, "stale stale stale");
    putText(record.hintDisplay, "kept");
    record.securityBlock = block;
    DecodeSecurityBlock(record, testKey());
    std::array<std::uint8_t, 32> expected{};
    putText(expected, "pqr");
    EXPECT_EQ(record.password, expected);
    EXPECT_EQ(record.passwordLength, 3);
    EXPECT_EQ(record.blockTag, 3);
    EXPECT_EQ(record.randomByte, r);
    EXPECT_EQ(record.hintDisplay[0], 'k');

    // A length above the 32-byte field means no password.
    record.securityBlock[2] = static_cast<std::uint8_t>(33 - r);
    // The record still holds "pqr" from the first decoding, so the empty field below shows that
    // the rejected length also clears the password.
    DecodeSecurityBlock(record, testKey());
    EXPECT_EQ(record.passwordLength, 0);
    EXPECT_EQ(record.password, (std::array<std::uint8_t, 32>{}));
}

TEST(SecurityBlock, AnAllZeroBlockDecodesWithoutPassword) {
    // Zeros read as version 0 with R = 0 and a password length of 0, so this takes the index table
    // layout with nothing to pick.
    const SecurityRecord decoded = decodeOnly(SecurityBlock{});
    EXPECT_EQ(decoded.passwordLength, 0);
    EXPECT_EQ(decoded.password, (std::array<std::uint8_t, 32>{}));
}

TEST(SecurityBlock, UnknownVersionDecodesToThePlaceholder) {
    // 0x57 and 0x59 are the neighbours of the current version 0x58: the version must match
    // exactly, not fall within a range.
    for (std::uint8_t version : {0x01, 0x57, 0x59, 0xFF}) {
        SCOPED_TRACE(static_cast<int>(version));
        SecurityBlock block{};
        block[0] = 3;
        block[8] = version;
        SecurityRecord record;
        // This text is 28 characters long, the same as the length the placeholder reports, so old
        // characters from position 11 on would be seen if they were left in place.
        putText(record.password, "previous password 0123456789");
        record.securityBlock = block;
        DecodeSecurityBlock(record, testKey());
        EXPECT_EQ(record.passwordLength, 28);
        EXPECT_EQ(record.markerByte, 0x88);
        EXPECT_EQ(std::vector<std::uint8_t>(record.password.begin(), record.password.begin() + 11),
                  std::vector<std::uint8_t>(record.reserved.begin(), record.reserved.begin() + 11));
        // At least one of the 11 bytes must lie outside printable ASCII, so a password typed in
        // such characters cannot equal the placeholder.
        bool unprintable = false;
        for (std::size_t i = 0; i < 11; ++i) unprintable |= record.password[i] < 0x20 || record.password[i] > 0x7E;
        EXPECT_TRUE(unprintable);
        for (std::size_t i = 11; i < 32; ++i) EXPECT_EQ(record.password[i], 0) << i;
    }
}

// ---- the encoder's layout choice -------------------------------------------

TEST(SecurityBlock, LayoutComesFromTheSeedAndCoversAllChoices) {
    EXPECT_EQ(drawBlockLayout(1765765200).randomByte, drawBlockLayout(1765765200).randomByte);
    EXPECT_EQ(drawBlockLayout(1765765200).selector, drawBlockLayout(1765765200).selector);
    std::set<int> selectors;
    std::set<int> parities;
    // A hundred consecutive seconds serve as seeds. The layout depends on the seed alone, so the
    // outcome is the same on each run.
    for (std::uint64_t seconds = 1765765200; seconds < 1765765300; ++seconds) {
        const BlockLayout layout = drawBlockLayout(seconds);
        ASSERT_LE(layout.randomByte, 254);
        ASSERT_LE(layout.selector, 2);
        selectors.insert(layout.selector);
        // Parity decides whether R is added or subtracted, so both kinds have to turn up among the
        // layouts drawn.
        parities.insert(layout.randomByte % 2);
    }
    EXPECT_EQ(selectors.size(), 3u);
    EXPECT_EQ(parities.size(), 2u);

    SecurityRecord a;
    putText(a.password, "pw");
    a.passwordLength = 2;
    // The copy is made before encoding, because encoding also changes fields of the record, such
    // as its tag and R.
    SecurityRecord b = a;
    // The explicit type selects the overload that draws the layout from a seed, in place of the
    // one that takes a finished layout.
    ASSERT_TRUE(EncodeSecurityBlock(a, testKey(), std::uint64_t{1765765200}));
    ASSERT_TRUE(EncodeSecurityBlock(b, testKey(), std::uint64_t{1765765200}));
    EXPECT_EQ(a.securityBlock, b.securityBlock);
    EXPECT_EQ(decodeOnly(a.securityBlock).password, a.password);
}

}  // namespace
}  // namespace qv
