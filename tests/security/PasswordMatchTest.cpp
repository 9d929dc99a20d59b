/*
 * Checks how typed text is compared with the password in a security record, and how such a record
 * is wiped. Records are either filled by hand or decoded from an encoded block, and the typed
 * bytes are then matched against the password field. That field ends at its first zero byte or at
 * its 32nd byte, and the length stored beside it does not decide the result. A record with no
 * password, or with the placeholder of an unknown version, must match nothing that is tried here.
 */
#include <gtest/gtest.h>

#include <string>

#include "SecurityTestKey.h"
#include "security/PasswordMatch.h"
#include "security/SecurityBlockCodec.h"

namespace qv {
namespace {

using testing::putText;

// The span only points into the string, so the string must live as long as the span is used. A
// temporary in the same call expression lasts long enough.
std::span<const std::uint8_t> bytesOf(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Sets both the text and its length, as a decoded record would have them. The password must fit
// the 32-byte field.
SecurityRecord recordWith(const std::string& password) {
    SecurityRecord record;
    putText(record.password, password);
    record.passwordLength = static_cast<std::uint8_t>(password.size());
    return record;
}

TEST(PasswordMatch, EveryByteAndTheLengthCount) {
    const SecurityRecord record = recordWith("Secret12");
    struct Case {
        std::string typed;
        bool matches;
    };
    // The explicit count of 9 keeps the zero byte in the typed text, so a trailing zero counts as
    // a further character. The 33 characters are one more than the field can hold.
    const Case cases[] = {
        {"Secret12", true},
        {"secret12", false},
        {"Secret1", false},
        {"Secret123", false},
        {"", false},
        {std::string("Secret12\0", 9), false},
        {std::string(33, 'S'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(passwordsMatch(record, bytesOf(c.typed)), c.matches);
    }
}

TEST(PasswordMatch, FullLengthPasswordMatches) {
    // 32 characters fill the field and leave no room for a zero byte, so the comparison has to
    // stop at the end of the field.
    const std::string full(32, 'k');
    EXPECT_TRUE(passwordsMatch(recordWith(full), bytesOf(full)));
}

TEST(PasswordMatch, ARecordWithoutPasswordMatchesNothing) {
    const SecurityRecord none;
    // The empty text equals the empty field byte for byte and must still fail, or a record without
    // a password would open to no input.
    for (const std::string& typed : {std::string(), std::string("a"), std::string(1, '\0')}) {
        SCOPED_TRACE(typed.size());
        EXPECT_FALSE(passwordsMatch(none, bytesOf(typed)));
    }
}

TEST(PasswordMatch, TheStoredPasswordEndsAtItsFirstZeroByte) {
    // Another writer's block: bytes after the terminator and a length byte
    // that differ from the text. Only the bytes before the terminator count.
    SecurityRecord record = recordWith("abc");
    record.password[10] = 0x41;
    record.passwordLength = 7;
    EXPECT_TRUE(passwordsMatch(record, bytesOf("abc")));
    for (const char* other : {"ab", "abcd", "abc\x01"}) {
        SCOPED_TRACE(other);
        EXPECT_FALSE(passwordsMatch(record, bytesOf(other)));
    }
}

TEST(PasswordMatch, TheUnknownVersionPlaceholderMatchesNoTypedText) {
    SecurityRecord record;
    // No layout exists for version 0x77, so decoding puts a placeholder of 11 bytes into the
    // password field and reports a length of 28.
    record.securityBlock[8] = 0x77;
    DecodeSecurityBlock(record, testing::testKey());
    const std::string pattern(record.password.begin(), record.password.begin() + 11);
    EXPECT_FALSE(passwordsMatch(record, bytesOf(pattern)));
    // 11 bytes and 17 zeros make 28, the length the placeholder reports. Even its exact content at
    // its exact length must not match.
    EXPECT_FALSE(passwordsMatch(record, bytesOf(pattern + std::string(17, '\0'))));
    EXPECT_FALSE(passwordsMatch(record, bytesOf(std::string(28, 'a'))));
}

TEST(PasswordMatch, AnEncodedAndDecodedPasswordMatchesTheTypedText) {
    SecurityRecord written = recordWith("Hello World 2026!");
    ASSERT_TRUE(EncodeSecurityBlock(written, testing::testKey(), BlockLayout{41, 2}));
    SecurityRecord read;
    // Only the block is carried over, so the password compared below can come from nowhere but the
    // decoder.
    read.securityBlock = written.securityBlock;
    DecodeSecurityBlock(read, testing::testKey());
    EXPECT_TRUE(passwordsMatch(read, bytesOf("Hello World 2026!")));
    EXPECT_FALSE(passwordsMatch(read, bytesOf("hello World 2026!")));
}

TEST(SecurityRecord, ClearWipesEverythingAndCanKeepTheAttempts) {
    SecurityRecord record = recordWith("pw");
    record.slotIndex = 2;
    record.attemptCount = 2;
    record.responseBuffer.fill(7);
    record.hintDisplay.fill(8);
    record.securityBlock.fill(9);

    // The copy is taken before either wipe, so both start from the same filled record and differ
    // only in what happens to the attempt count.
    SecurityRecord kept = record;
    kept.clearKeepingAttempts();
    EXPECT_EQ(kept.attemptCount, 2);
    EXPECT_EQ(kept.slotIndex, kNoSecuritySlot);
    EXPECT_EQ(kept.password, (std::array<std::uint8_t, 32>{}));
    EXPECT_EQ(kept.securityBlock, SecurityBlock{});

    record.clear();
    EXPECT_EQ(record.attemptCount, 0);
    EXPECT_EQ(record.passwordLength, 0);
    EXPECT_EQ(record.responseBuffer, (std::array<std::uint8_t, 16>{}));
    EXPECT_EQ(record.hintDisplay, (std::array<std::uint8_t, 64>{}));
}

}  // namespace
}  // namespace qv
