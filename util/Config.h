#pragma once
// The drive configuration: the values that must match the drive's firmware.
// Parsed from the text of the configuration file; reading the file itself is
// the platform layer's job (platform/ConfigFile.h).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/Secret.h"

namespace qv {

using Tag4 = std::array<std::uint8_t, 4>;

struct Config {
    Tag4 vendorSignature{};       // signs every vendor command; heads the area table
    Tag4 inquirySignature{};      // signs VendorInquiry
    Tag4 flashStatusSignature{};  // signs ReadFlashStatus
    Tag4 inquiryTagA{};           // two further tags of the inquiry reply
    Tag4 inquiryTagB{};
    SecretBytes<11> handshakeResponse;  // secret: never printed
    std::uint8_t keystreamTapA = 0;     // bit positions 0..14 of the 15-bit state
    std::uint8_t keystreamTapB = 0;
    std::uint8_t tagConstant = 0;  // K of the tagged record
    SecretBytes<32> aesKey;        // secret: never printed
    std::string usbVendorId;       // four upper-case hexadecimal digits
    std::string usbProductId;
};

struct ConfigParseResult {
    std::optional<Config> config;
    std::string error;  // one line naming the file, the key and what is wrong; never a secret value
};

// Parses the text of a configuration file. fileName only goes into error texts.
ConfigParseResult parseConfig(std::string_view text, std::string_view fileName);

// The text of a configuration file holding config, in the form parseConfig
// reads (one "key = value" a line). It holds the secrets: the caller wipes it.
std::string configFileText(const Config& config);

}  // namespace qv
