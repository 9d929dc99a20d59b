/*
 * Converts typed UTF-8 to UTF-16 and then to bytes of the configured code page, giving nullopt
 * when that conversion fails.
 */
#include "operations/CodePagePasswordEncoder.h"

#include <vector>

#include "lang/TextCodec.h"
#include "util/Secret.h"

namespace qv {

std::optional<std::string> CodePagePasswordEncoder::toStoredForm(std::string_view utf8) const {
    std::u16string wide = utf8ToUtf16(utf8);
    std::vector<std::uint8_t> bytes;
    const CodecResult converted = encodeCodePage(wide, codePage_, bytes);
    // Wiped before the result is tested, so a refused conversion clears it too.
    secureWipe(wide.data(), wide.size() * sizeof(char16_t));
    if (!converted.ok) return std::nullopt;
    std::string out(bytes.begin(), bytes.end());
    secureWipe(bytes);
    return out;
}

}  // namespace qv
