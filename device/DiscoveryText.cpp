/*
 * Measures, cuts and compares UTF-8 text without decoding it. utf16Length and boundText charge
 * units by the same rule, so a text stays whole exactly when its length is within the bound.
 */
#include "device/DiscoveryText.h"

namespace qv {
namespace {

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Units taken by the character that starts with this byte: four-byte
// sequences need a surrogate pair.
std::size_t unitsOf(unsigned char lead) { return lead >= 0xF0 ? 2 : 1; }

// Bytes above 0x7F pass unchanged.
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::size_t utf16Length(std::string_view text) {
    std::size_t units = 0;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (!isContinuation(c)) units += unitsOf(c);
    }
    return units;
}

std::string boundText(std::string_view text, std::size_t maxUnits) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (isContinuation(c)) continue;
        units += unitsOf(c);
        // Here i stands on a lead byte, so no sequence is split. With maxUnits 2, "a" plus a
        // four-byte character needs 1 + 2 = 3 units and is cut to "a".
        if (units > maxUnits) return std::string(text.substr(0, i));
    }
    return std::string(text);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    }
    return true;
}

}  // namespace qv
