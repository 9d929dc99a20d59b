/*
 * Looks up interface texts in the language table by UTF-8 key and converts typed passwords from
 * UTF-8 through UTF-16 into code page bytes.
 */
#include "app/startup/TextServices.h"

#include <vector>

#include "lang/LanguageKeys.h"
#include "lang/TextCodec.h"
#include "util/Secret.h"

namespace qv {

std::string LanguageTextTable::text(std::string_view key) const {
    std::u16string wide(key.begin(), key.end());
    if (!languageKeyIndex(wide)) return {};
    return table_.utf8(wide);
}

std::optional<std::string> CodePagePasswordEncoder::toStoredForm(std::string_view utf8) const {
    std::u16string wide = utf8ToUtf16(utf8);
    std::vector<std::uint8_t> bytes;
    CodecResult converted = encodeCodePage(wide, codePage_, bytes);
    // Wiped before the result is tested, so a failed conversion clears the UTF-16 copy too.
    secureWipe(wide.data(), wide.size() * sizeof(char16_t));
    if (!converted.ok) return std::nullopt;
    std::string stored(bytes.begin(), bytes.end());
    secureWipe(bytes.data(), bytes.size());
    return stored;
}

}  // namespace qv
