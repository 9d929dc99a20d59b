#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "util/Config.h"

namespace qv {
namespace {

std::string shippedConfig() {
    std::ifstream in(QV_TEST_SOURCE_DIR "/config/quenvault.conf");
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string replaceLine(std::string text, const std::string& key, const std::string& newLine) {
    auto at = text.find("\n" + key);
    EXPECT_NE(at, std::string::npos) << key;
    auto end = text.find('\n', at + 1);
    return text.replace(at + 1, end - at - 1, newLine);
}

TEST(Config, ShippedFileParses) {
    auto r = parseConfig(shippedConfig(), "quenvault.conf");
    ASSERT_TRUE(r.config) << r.error;
    EXPECT_EQ(r.config->usbVendorId.size(), 4u);
    EXPECT_NE(r.config->keystreamTapA, r.config->keystreamTapB);
}

struct BadCase {
    const char* key;
    std::string line;
    const char* expectInError;
};

TEST(Config, RejectsBadValuesNamingFileAndKeyWithoutSecrets) {
    const std::string secretAttempt = "Hollowmark";  // 10 characters: too short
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
        EXPECT_EQ(r.error.find(secretAttempt), std::string::npos) << r.error;
        EXPECT_EQ(r.error.find("Hollowmark7"), std::string::npos) << r.error;
    }
}

TEST(Config, DuplicateKeyIsRejected) {
    auto text = shippedConfig() + "\nusb_vendor_id = 1234\n";
    auto r = parseConfig(text, "dup.conf");
    EXPECT_FALSE(r.config);
    EXPECT_NE(r.error.find("given twice"), std::string::npos);
}

}  // namespace
}  // namespace qv
