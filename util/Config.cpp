/*
 * Turns configuration text into a Config and a Config back into text. Parsing goes line by line:
 * the key selects a setter from one table, and the setter checks the value and stores it. The
 * first error ends the parse with a message and no Config, and each key of the table has to appear
 * exactly once. The writer lists its keys by hand, so a key added to the table must be added there
 * too, or the written text will be refused as incomplete.
 */
#include "util/Config.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <set>

namespace qv {
namespace {

// Returns a view into the same characters, so no copy of a secret value is made. The casts matter
// because isspace is undefined for negative char values.
std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// The space is refused along with control characters and DEL. An empty text passes, so callers
// check the length as well.
bool isPrintableAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

// The -1 for any other character is what isHex and parseNumber test for.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isHex(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return hexValue(c) >= 0; });
}

// Reads decimal, or hexadecimal after 0x. Signs, blanks and trailing characters are refused.
std::optional<unsigned> parseNumber(std::string_view s) {
    unsigned base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    // At most 8 digits after the prefix, so v cannot overflow 32 bits: the largest inputs are
    // 99999999 and 0xFFFFFFFF.
    if (s.empty() || s.size() > 8) return std::nullopt;
    unsigned v = 0;
    for (char c : s) {
        int d = hexValue(c);
        // The base test refuses hexadecimal letters in a decimal number: in "1a" the a is 10,
        // which is not below base 10.
        if (d < 0 || static_cast<unsigned>(d) >= base) return std::nullopt;
        v = v * base + static_cast<unsigned>(d);
    }
    return v;
}

// A value checker fills its field and returns an empty string, or says what is wrong.
using Setter = std::function<std::string(std::string_view, Config&)>;

// Builds a setter bound to one Config member through a member pointer, so that fields of the same
// kind share their check. tap and usbId work the same way.
Setter tag(Tag4 Config::*field) {
    return [field](std::string_view v, Config& c) -> std::string {
        if (v.size() != 4 || !isPrintableAscii(v)) return "must be exactly 4 printable ASCII characters";
        std::copy(v.begin(), v.end(), (c.*field).begin());
        return {};
    };
}

Setter tap(std::uint8_t Config::*field) {
    return [field](std::string_view v, Config& c) -> std::string {
        auto n = parseNumber(v);
        if (!n || *n > 14) return "must be a bit position from 0 to 14";
        c.*field = static_cast<std::uint8_t>(*n);
        return {};
    };
}

Setter usbId(std::string Config::*field) {
    return [field](std::string_view v, Config& c) -> std::string {
        if (v.size() != 4 || !isHex(v)) return "must be exactly 4 hexadecimal digits";
        // Stored in upper case whatever was typed, as Config promises: "0a1b" becomes "0A1B".
        std::string up(v);
        for (char& ch : up) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        c.*field = up;
        return {};
    };
}

// Built on the first call and shared by lookup and completeness check. std::less<> allows a
// string_view to be looked up without building a string.
const std::map<std::string, Setter, std::less<>>& setters() {
    static const std::map<std::string, Setter, std::less<>> table = {
        {"vendor_signature", tag(&Config::vendorSignature)},
        {"inquiry_signature", tag(&Config::inquirySignature)},
        {"flash_status_signature", tag(&Config::flashStatusSignature)},
        {"inquiry_tag_a", tag(&Config::inquiryTagA)},
        {"inquiry_tag_b", tag(&Config::inquiryTagB)},
        {"handshake_response",
         [](std::string_view v, Config& c) -> std::string {
             // The value itself is never echoed: it is a secret.
             if (v.size() != 11 || !isPrintableAscii(v)) return "must be exactly 11 printable ASCII characters";
             // The copy writes as many bytes as v holds; the length check above makes that exactly
             // the size of the secret.
             std::copy(v.begin(), v.end(), c.handshakeResponse.span().begin());
             return {};
         }},
        {"keystream_tap_a", tap(&Config::keystreamTapA)},
        {"keystream_tap_b", tap(&Config::keystreamTapB)},
        {"tag_constant",
         [](std::string_view v, Config& c) -> std::string {
             auto n = parseNumber(v);
             if (!n || *n > 255) return "must be a number from 0 to 255";
             c.tagConstant = static_cast<std::uint8_t>(*n);
             return {};
         }},
        {"aes_key",
         [](std::string_view v, Config& c) -> std::string {
             if (v.size() != 64 || !isHex(v)) return "must be exactly 64 hexadecimal digits (32 bytes)";
             auto key = c.aesKey.span();
             // Two digits make a byte, high one first: "a7" gives 10 * 16 + 7 = 167. isHex has
             // already ruled out a -1 here.
             for (std::size_t i = 0; i < 32; ++i)
                 key[i] = static_cast<std::uint8_t>(hexValue(v[2 * i]) * 16 + hexValue(v[2 * i + 1]));
             return {};
         }},
        {"usb_vendor_id", usbId(&Config::usbVendorId)},
        {"usb_product_id", usbId(&Config::usbProductId)},
    };
    return table;
}

std::string failure(std::string_view file, std::size_t line, std::string_view key, std::string_view what) {
    std::string msg(file);
    if (line != 0) msg += ":" + std::to_string(line);
    msg += ": ";
    if (!key.empty()) {
        msg += "key '";
        msg += key;
        msg += "': ";
    }
    msg += what;
    return msg;
}

}  // namespace

ConfigParseResult parseConfig(std::string_view text, std::string_view fileName) {
    Config config;
    std::set<std::string, std::less<>> seen;
    std::size_t lineNo = 0;
    while (!text.empty()) {
        ++lineNo;
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline makes find return npos: line then takes the rest, and the
        // emptied text ends the loop.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // Cut before the value is looked at, so a value can never contain a '#'.
        if (auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        line = trim(line);
        if (line.empty()) continue;
        // Only the first '=' separates; later ones belong to the value.
        auto eq = line.find('=');
        if (eq == std::string_view::npos)
            return {std::nullopt, failure(fileName, lineNo, "", "expected 'key = value'")};
        auto key = trim(line.substr(0, eq));
        auto value = trim(line.substr(eq + 1));
        auto it = setters().find(key);
        if (it == setters().end()) return {std::nullopt, failure(fileName, lineNo, key, "unknown key")};
        if (seen.count(key) != 0) return {std::nullopt, failure(fileName, lineNo, key, "given twice")};
        if (auto what = it->second(value, config); !what.empty())
            return {std::nullopt, failure(fileName, lineNo, key, what)};
        seen.emplace(key);
    }
    // Walks the table in key order, so of several missing keys the alphabetically first is
    // reported.
    for (const auto& [key, setter] : setters()) {
        if (seen.count(key) == 0) return {std::nullopt, failure(fileName, 0, key, "missing")};
    }
    // Compared only now, because the two keys may come in either order.
    if (config.keystreamTapA == config.keystreamTapB)
        return {std::nullopt, failure(fileName, 0, "keystream_tap_b", "must differ from keystream_tap_a")};
    return {std::move(config), {}};
}

namespace {

// Appends without ever moving the text: a grown buffer would leave a copy of
// the secrets behind in freed memory.
class SecretText {
public:
    explicit SecretText(std::string& out) : out_(out) { out_.reserve(kRoom); }
    void line(std::string_view key, std::string_view value) {
        // The 4 counts " = " and the newline. A line that would pass kRoom is left out whole,
        // since appending it could move the text.
        if (out_.size() + key.size() + value.size() + 4 > kRoom) return;
        out_.append(key);
        out_.append(" = ");
        out_.append(value);
        out_.push_back('\n');
    }

private:
    static constexpr std::size_t kRoom = 1024;  // the text is about 400 bytes
    std::string& out_;
};

// A view of the tag's own bytes, valid only while the tag lives.
std::string_view tagText(const Tag4& tag) { return {reinterpret_cast<const char*>(tag.data()), tag.size()}; }

}  // namespace

std::string configFileText(const Config& config) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    // Has to come before the first append: its constructor reserves the room.
    SecretText out(text);
    text.append("# Dravik Quenvault drive configuration: the values this drive was set up with.\n");
    out.line("vendor_signature", tagText(config.vendorSignature));
    out.line("inquiry_signature", tagText(config.inquirySignature));
    out.line("flash_status_signature", tagText(config.flashStatusSignature));
    out.line("inquiry_tag_a", tagText(config.inquiryTagA));
    out.line("inquiry_tag_b", tagText(config.inquiryTagB));
    const auto response = config.handshakeResponse.span();
    out.line("handshake_response", {reinterpret_cast<const char*>(response.data()), response.size()});
    out.line("keystream_tap_a", std::to_string(config.keystreamTapA));
    out.line("keystream_tap_b", std::to_string(config.keystreamTapB));
    out.line("tag_constant", std::to_string(config.tagConstant));
    std::array<char, 64> key{};
    const auto keyBytes = config.aesKey.span();
    for (std::size_t i = 0; i < keyBytes.size(); ++i) {
        // High half first, matching the parser: 0xA7 becomes "a7".
        key[2 * i] = kDigits[keyBytes[i] >> 4];
        key[2 * i + 1] = kDigits[keyBytes[i] & 0x0F];
    }
    out.line("aes_key", {key.data(), key.size()});
    // The digits are a second copy of the key, wiped as soon as they are in the text.
    secureWipe(key.data(), key.size());
    out.line("usb_vendor_id", config.usbVendorId);
    out.line("usb_product_id", config.usbProductId);
    // Elided or moved, so the characters stay in the one reserved buffer.
    return text;
}

}  // namespace qv
