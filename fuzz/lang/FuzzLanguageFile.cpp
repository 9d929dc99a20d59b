// Arbitrary bytes as a language file: decoded by its mark (the rest in the
// default code page), split into lines and laid over the text table, and read
// for the one key of the instance message.
#include <cstddef>
#include <cstdint>
#include <span>

#include "lang/LanguageLine.h"
#include "lang/LanguageTable.h"
#include "lang/TextCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto text = qv::decodeTextFile(std::span<const std::uint8_t>(data, size), qv::kDefaultCodePage);
    if (!text) return 0;
    qv::LanguageTable table;
    std::u16string message = u"Another Instance is Running!";
    for (const auto& line : qv::splitLines(*text)) {
        table.mappingLanguage(line);
        qv::parseLanguageLineFor(line, qv::msg::KLVUI0Q, message, 64);
    }
    if (message.size() > 63 || table.text(qv::msg::KLVS36).size() > 255) __builtin_trap();
    // The "ANSI" conversion of whatever came out must fail or succeed cleanly.
    std::vector<std::uint8_t> bytes;
    qv::encodeCodePage(message, qv::kDefaultCodePage, bytes);
    return 0;
}
