/*
 * Takes the shipped configuration texts through the parser and the writer and checks what comes
 * back. The tests read a file from the source tree's config folder, most of them change one line
 * or more in memory, and hand the text to the parser with a name that its errors must repeat. A
 * result holds either a configuration or an error text, so a test checks that the configuration is
 * there before it reads a value from it. The round trip goes from text to configuration, to
 * written text and to a second configuration, and compares the two configurations, not the texts.
 */
#include <gtest/gtest.h>
#include "TestPaths.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "util/Config.h"

namespace qv {
namespace {

// A file that cannot be opened gives an empty text and no failure here; the caller's own checks
// have to show it.
std::string shippedConfig(const char* name = "quenvault.conf") {
    std::ifstream in(std::string(QV_TEST_SOURCE_DIR "/config/") + name);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Swaps the whole line that starts with key for newLine and leaves the line breaks around it
// alone. In "a\nkey = 1\nb" the break is found at 1 and the next one at 9, so the 7 characters
// from 2 on are replaced.
std::string replaceLine(std::string text, const std::string& key, const std::string& newLine) {
    // The leading line break ties the match to the start of a line, so a key named inside a
    // comment or a value is passed over. The very first line of a file can't be matched this way.
    auto at = text.find("\n" + key);
    EXPECT_NE(at, std::string::npos) << key;
    auto end = text.find('\n', at + 1);
    // On a last line without a break, end is npos; the count is then larger than the rest of the
    // text and replace stops at its end.
    return text.replace(at + 1, end - at - 1, newLine);
}

TEST(Config, ShippedFileParses) {
    auto r = parseConfig(shippedConfig(), "quenvault.conf");
    ASSERT_TRUE(r.config) << r.error;
    EXPECT_EQ(r.config->usbVendorId.size(), 4u);
    EXPECT_NE(r.config->keystreamTapA, r.config->keystreamTapB);
}

// The line starting with key is replaced by line, and the parser's error must then contain
// expectInError, which is a key name or a part of the message.
struct BadCase {
    const char* key;
    std::string line;
    const char* expectInError;
};

TEST(Config, RejectsBadValuesNamingFileAndKeyWithoutSecrets) {
    const std::string secretAttempt = "Hollowmark";  // 10 characters: too short
    // Each row breaks one rule and keeps the others where it can: the key with zz has the full 64
    // characters, so only its digits are wrong, and 256 is one above the largest tag the round
    // trip below accepts. The row that must differ works only while the shipped tap B is 1.
    const std::vector<BadCase> cases = {
        {"vendor_signature", "vendor_signature = ABC", "vendor_signature"},
        {"handshake_response", "handshake_response = " + secretAttempt, "handshake_response"},
        {"aes_key", "aes_key = 00112233", "aes_key"},
        {"aes_key", "aes_key = zz" + std::string(62, '0'), "64 hexadecimal"},
        {"keystream_tap_a", "keystream_tap_a = 15", "keystream_tap_a"},
        {"keystream_tap_a", "keystream_tap_a = 1", "must differ"},
        {"usb_vendor_id", "usb_vendor_id = 12G4", "usb_vendor_id"},
        {"tag_constant", "tag_constant = 256", "tag_constant"},
        {"usb_product_id", "colour = blue", "unknown key"},
        {"usb_product_id", "usb_product_id 51C7", "key = value"},
        {"usb_product_id", "", "missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto r = parseConfig(replaceLine(shippedConfig(), c.key, c.line), "my.conf");
        EXPECT_FALSE(r.config);
        EXPECT_NE(r.error.find("my.conf"), std::string::npos) << r.error;
        EXPECT_NE(r.error.find(c.expectInError), std::string::npos) << r.error;
        // Error texts may reach a screen or a log, so they name the key and never quote the
        // refused value.
        EXPECT_EQ(r.error.find(secretAttempt), std::string::npos) << r.error;
        EXPECT_EQ(r.error.find("Hollowmark7"), std::string::npos) << r.error;
    }
}

TEST(Config, DuplicateKeyIsRejected) {
    // The shipped line stays in place and the added one is well formed, so only the repetition can
    // be refused. The leading break keeps the addition on a line of its own.
    auto text = shippedConfig() + "\nusb_vendor_id = 1234\n";
    auto r = parseConfig(text, "dup.conf");
    EXPECT_FALSE(r.config);
    EXPECT_NE(r.error.find("given twice"), std::string::npos);
}

// The copy beside the program on a Free Area is written from memory: read back,
// it must be the very configuration, every value of it.
TEST(Config, FileTextReadsBackAsTheSameConfiguration) {
    std::string unusual = replaceLine(shippedConfig(), "keystream_tap_a", "keystream_tap_a = 14");
    unusual = replaceLine(unusual, "keystream_tap_b", "keystream_tap_b = 0x3");
    unusual = replaceLine(unusual, "tag_constant", "tag_constant = 255");
    unusual = replaceLine(unusual, "usb_vendor_id", "usb_vendor_id = abcd");
    // Holds both = and ; so that a reader splitting at a later = or cutting the line at ; would
    // lose part of the value.
    unusual = replaceLine(unusual, "handshake_response", "handshake_response = a~!Z0}{|=;x");
    // Eight digits in mixed case and 56 more make the 64 that the key needs; the leading 00 shows
    // whether a zero byte survives writing.
    unusual = replaceLine(unusual, "aes_key", "aes_key = " + std::string("00FF10e0") + std::string(56, '9'));
    for (const std::string& text : {shippedConfig(), shippedConfig("emulator.conf"), unusual}) {
        const ConfigParseResult original = parseConfig(text, "original");
        ASSERT_TRUE(original.config) << original.error;
        const Config& a = *original.config;
        const std::string written = configFileText(a);
        const ConfigParseResult again = parseConfig(written, "written");
        ASSERT_TRUE(again.config) << again.error;
        const Config& b = *again.config;
        EXPECT_EQ(a.vendorSignature, b.vendorSignature);
        EXPECT_EQ(a.inquirySignature, b.inquirySignature);
        EXPECT_EQ(a.flashStatusSignature, b.flashStatusSignature);
        EXPECT_EQ(a.inquiryTagA, b.inquiryTagA);
        EXPECT_EQ(a.inquiryTagB, b.inquiryTagB);
        EXPECT_TRUE(std::ranges::equal(a.handshakeResponse.span(), b.handshakeResponse.span()));
        EXPECT_EQ(a.keystreamTapA, b.keystreamTapA);
        EXPECT_EQ(a.keystreamTapB, b.keystreamTapB);
        EXPECT_EQ(a.tagConstant, b.tagConstant);
        EXPECT_TRUE(std::ranges::equal(a.aesKey.span(), b.aesKey.span()));
        EXPECT_EQ(a.usbVendorId, b.usbVendorId);
        EXPECT_EQ(a.usbProductId, b.usbProductId);
    }
    // The round trip would also pass if the parser misread a value the same way twice, so two
    // values are checked against what was typed: the digits after 00 are FF, which makes byte 1
    // equal to 0xFF.
    const ConfigParseResult odd = parseConfig(unusual, "unusual");
    ASSERT_TRUE(odd.config) << odd.error;
    EXPECT_EQ(odd.config->aesKey.span()[1], 0xFF);
    EXPECT_EQ(odd.config->tagConstant, 255);
}

// Emulated drives of the installed programs use a public file of their own:
// the same command set as the drive, but never a real drive's secrets.
TEST(Config, EmulatorFileKeepsTheCommandSetWithItsOwnSecrets) {
    const ConfigParseResult drive = parseConfig(shippedConfig(), "quenvault.conf");
    const ConfigParseResult emulated = parseConfig(shippedConfig("emulator.conf"), "emulator.conf");
    ASSERT_TRUE(drive.config) << drive.error;
    ASSERT_TRUE(emulated.config) << emulated.error;
    EXPECT_FALSE(std::ranges::equal(drive.config->aesKey.span(), emulated.config->aesKey.span()));
    EXPECT_FALSE(std::ranges::equal(drive.config->handshakeResponse.span(), emulated.config->handshakeResponse.span()));
    EXPECT_EQ(drive.config->vendorSignature, emulated.config->vendorSignature);
    EXPECT_EQ(drive.config->usbProductId, emulated.config->usbProductId);
}

}  // namespace
}  // namespace qv
