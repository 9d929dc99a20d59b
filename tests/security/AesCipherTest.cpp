/*
 * Checks the AES class against published vectors and against calls it has to refuse. A key is set
 * first, and that one key then serves both encryption and decryption of whole 16-byte blocks, each
 * on its own. Refusals are checked in two ways: output buffers are filled with a known byte that
 * must survive, and after a rejected key a known vector must still come out right. The vector
 * table feeds the parameterised test and also lends its keys to the single tests, which pick them
 * by position.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "security/AesCipher.h"

namespace qv {
namespace {

// Two digits make one byte, so "69c4" gives 0x69 and 0xC4. An odd last digit is dropped, and text
// that is not hexadecimal makes stoul throw.
std::vector<std::uint8_t> hex(const std::string& text) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    }
    return out;
}

struct Vector {
    unsigned bits;
    const char* key;
    const char* cipherText;
};

// The example vectors of FIPS-197, appendix C; all share one plaintext.
constexpr const char* kPlain = "00112233445566778899aabbccddeeff";
// The order matters: the tests below take entry 0 as the 128-bit key and entry 2 as the 256-bit
// key.
const Vector kVectors[] = {
    {128, "000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {192, "000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {256, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089"},
};

class AesVectors : public ::testing::TestWithParam<Vector> {};

TEST_P(AesVectors, EncryptAndDecryptGiveThePublishedValues) {
    const Vector& v = GetParam();
    AesCipher aes;
    ASSERT_TRUE(aes.SetCipherKey(hex(v.key), v.bits));
    const auto plain = hex(kPlain);
    std::vector<std::uint8_t> out(16);
    ASSERT_TRUE(aes.EncryptBuffer(out, plain, 16));
    EXPECT_EQ(out, hex(v.cipherText));
    std::vector<std::uint8_t> back(16);
    // No key is set in between, so decryption has to work from the key given for encryption.
    ASSERT_TRUE(aes.DecryptBuffer(back, out, 16));
    EXPECT_EQ(back, plain);
}

// The name is built from the key size, which must stay different for each entry because test names
// have to be unique.
INSTANTIATE_TEST_SUITE_P(Fips197, AesVectors, ::testing::ValuesIn(kVectors),
                         [](const auto& info) { return "Aes" + std::to_string(info.param.bits); });

TEST(AesCipher, LengthsThatAreNotWholeBlocksWriteNothing) {
    AesCipher aes;
    ASSERT_TRUE(aes.SetCipherKey(hex(kVectors[2].key), 256));
    const std::vector<std::uint8_t> input(48, 0x41);
    // Each length fits the 48-byte buffers, so only the block rule can refuse it. 33 is two blocks
    // and one byte: the two whole blocks must not be written either. Zero counts as a refusal too,
    // not as an empty success.
    for (std::size_t length : {0u, 15u, 20u, 33u}) {
        SCOPED_TRACE(length);
        std::vector<std::uint8_t> out(48, 0xEE);
        EXPECT_FALSE(aes.EncryptBuffer(out, input, length));
        EXPECT_FALSE(aes.DecryptBuffer(out, input, length));
        EXPECT_EQ(out, std::vector<std::uint8_t>(48, 0xEE));
    }
}

TEST(AesCipher, LengthBeyondEitherBufferIsRefused) {
    AesCipher aes;
    ASSERT_TRUE(aes.SetCipherKey(hex(kVectors[2].key), 256));
    std::vector<std::uint8_t> small(16, 0xEE);
    const std::vector<std::uint8_t> big(32, 1);
    // 32 is a whole number of blocks, so the refusal comes from the buffer size alone: first the
    // output is too short, then the input.
    EXPECT_FALSE(aes.EncryptBuffer(small, big, 32));
    std::vector<std::uint8_t> out(32, 0xEE);
    EXPECT_FALSE(aes.EncryptBuffer(out, small, 32));
    EXPECT_EQ(out, std::vector<std::uint8_t>(32, 0xEE));
}

TEST(AesCipher, EachBlockIsProcessedOnItsOwnWithoutChaining) {
    AesCipher aes;
    ASSERT_TRUE(aes.SetCipherKey(hex(kVectors[2].key), 256));
    auto input = hex(kPlain);
    input.insert(input.end(), input.begin(), input.end());  // two equal blocks
    std::vector<std::uint8_t> out(32);
    ASSERT_TRUE(aes.EncryptBuffer(out, input, 32));
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 16), hex(kVectors[2].cipherText));
    // With chaining the second block would depend on the first and differ from it, although both
    // plaintexts are equal.
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin() + 16, out.end()), hex(kVectors[2].cipherText));
}

TEST(AesCipher, InPlaceRoundTrip) {
    AesCipher aes;
    ASSERT_TRUE(aes.SetCipherKey(hex(kVectors[0].key), 128));
    auto buffer = hex(kPlain);
    // Input and output are the same buffer, so a block must be fully read before its result is
    // written over it.
    ASSERT_TRUE(aes.EncryptBuffer(buffer, buffer, 16));
    EXPECT_EQ(buffer, hex(kVectors[0].cipherText));
    ASSERT_TRUE(aes.DecryptBuffer(buffer, buffer, 16));
    EXPECT_EQ(buffer, hex(kPlain));
}

TEST(AesCipher, UnsupportedKeySizeKeepsThePreviousKey) {
    AesCipher aes;
    ASSERT_TRUE(aes.SetCipherKey(hex(kVectors[2].key), 256));
    const std::vector<std::uint8_t> other(32, 0x5C);
    // 100, 0 and 64 bits would all fit into the 32 bytes given, so it is the size itself that is
    // refused there, not a lack of key bytes.
    for (unsigned bits : {100u, 0u, 64u, 512u}) {
        SCOPED_TRACE(bits);
        EXPECT_FALSE(aes.SetCipherKey(other, bits));
        std::vector<std::uint8_t> out(16);
        // The result must match the vector of the first key, which shows that the refused call did
        // not leave a half-changed key behind.
        ASSERT_TRUE(aes.EncryptBuffer(out, hex(kPlain), 16));
        EXPECT_EQ(out, hex(kVectors[2].cipherText));
    }
    // A key shorter than its declared size is refused the same way.
    EXPECT_FALSE(aes.SetCipherKey(std::vector<std::uint8_t>(16, 1), 256));
    std::vector<std::uint8_t> out(16);
    ASSERT_TRUE(aes.EncryptBuffer(out, hex(kPlain), 16));
    EXPECT_EQ(out, hex(kVectors[2].cipherText));
}

TEST(AesCipher, NothingIsProcessedBeforeAKeyIsSet) {
    AesCipher aes;
    std::vector<std::uint8_t> out(16, 0xEE);
    EXPECT_FALSE(aes.EncryptBuffer(out, hex(kPlain), 16));
    EXPECT_EQ(out, std::vector<std::uint8_t>(16, 0xEE));
}

}  // namespace
}  // namespace qv
