/*
 * Turns a buffer of little-endian UTF-16 bytes into UTF-8, one unit at a time, joining surrogate
 * pairs and replacing lone halves with U+FFFD.
 */
#include "app/Utf16Text.h"

#include "util/Bytes.h"

namespace qv {

namespace {

void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool isHigh(std::uint16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(std::uint16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::string utf16leToUtf8(std::span<const std::uint8_t> bytes) {
    constexpr std::uint32_t kReplacement = 0xFFFD;
    // Rounds down, so an odd last byte is ignored: five bytes hold two units.
    const std::size_t units = bytes.size() / 2;
    std::string out;
    for (std::size_t i = 0; i < units; ++i) {
        const std::uint16_t u = get_le16(bytes, 2 * i);
        // A zero unit ends the text, so whatever follows the terminator stays out of the result; a
        // buffer without one is read to its end.
        if (u == 0) break;
        if (isHigh(u) && i + 1 < units && isLow(get_le16(bytes, 2 * i + 2))) {
            const std::uint16_t low = get_le16(bytes, 2 * i + 2);
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra step of i below keeps
            // the low half from being read again as a lone one.
            appendUtf8(out, 0x10000 + ((std::uint32_t{u} - 0xD800) << 10) + (low - 0xDC00));
            ++i;
        } else if (isHigh(u) || isLow(u)) {
            appendUtf8(out, kReplacement);
        } else {
            appendUtf8(out, u);
        }
    }
    return out;
}

}  // namespace qv
