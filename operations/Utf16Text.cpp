/*
 * Collects little-endian code units up to a zero unit or the end of the bytes, then has the text
 * codec encode them as UTF-8.
 */
#include "operations/Utf16Text.h"

#include "lang/TextCodec.h"
#include "util/Bytes.h"

namespace qv {

std::string utf16leToUtf8(std::span<const std::uint8_t> bytes) {
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const std::uint16_t u = get_le16(bytes, i);
        if (u == 0) break;
        units.push_back(static_cast<char16_t>(u));
    }
    return utf16ToUtf8(units);
}

}  // namespace qv
