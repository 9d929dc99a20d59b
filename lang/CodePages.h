#pragma once
// The system's code-page conversions behind TextCodec: iconv on Linux
// (CodePagesIconv.cpp), MultiByteToWideChar and WideCharToMultiByte on
// Windows (CodePagesWindows.cpp). Names reach here already checked to be
// plain code page names ("CP950", "BIG5", "UTF-8", ...).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lang/TextCodec.h"

namespace qv {

// True when the system converts between this code page and UTF-16.
bool codePageKnown(const std::string& name);

// The bytes as UTF-16; a sequence that does not decode becomes U+FFFD and
// decoding goes on after its first byte. nullopt when the code page is unknown.
std::optional<std::u16string> decodeCodePage(const std::string& name, std::span<const std::uint8_t> bytes);

// The text in the code page, appended to `out` (which arrives empty). Fails
// on an unknown code page, on a character the code page lacks or would only
// approximate (a lone surrogate too), and on a result longer than maxBytes;
// `out` then stays empty. Working buffers are wiped.
CodecResult encodeToCodePage(std::u16string_view text, const std::string& name, std::vector<std::uint8_t>& out,
                             std::size_t maxBytes);

}  // namespace qv
