/*
 * Walks the text once from left to right, and each step either copies one whole character or
 * writes an escape in its place. sequenceLength judges the lead bytes from 0x80 up, and
 * appendEscape formats what must not pass. Every step moves on by at least one byte, so malformed
 * input cannot stall the walk.
 */
#include "cli/TerminalText.h"

#include <cstdint>
#include <cstdio>

namespace qv::cli {
namespace {

void appendEscape(std::string& out, const char* form, unsigned value) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, form, value);
    out += escaped;
}

// The length of the valid UTF-8 sequence starting at text[at], 0 when none
// starts there (overlong forms, surrogates and values past U+10FFFF included).
std::size_t sequenceLength(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(at);
    std::size_t length = 0;
    // These bound the second byte only. E0 80 80 fails here because E0 raises low to 0xA0, which
    // shuts out the overlong form.
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // Comes before any continuation byte is read, so a sequence cut off by the end of the text is
    // never read past it.
    if (at + length > text.size()) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
    }
    return length;
}

}  // namespace

std::string terminalSafe(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<std::uint8_t>(text[at]);
        if (lead < 0x20 || lead == 0x7F) {
            appendEscape(out, "\\x%02x", lead);
            ++at;
        } else if (lead < 0x80) {
            out += text[at++];
        } else if (const std::size_t length = sequenceLength(text, at); length == 0) {
            appendEscape(out, "\\x%02x", lead);
            // Only the lead byte is consumed and the next one is judged afresh: E2 41 becomes \xe2
            // followed by A.
            ++at;
        } else if (length == 2 && lead == 0xC2 && static_cast<std::uint8_t>(text[at + 1]) < 0xA0) {
            // After a lead of C2 the second byte equals the code point, so C2 9B is U+009B.
            appendEscape(out, "\\u%04x", static_cast<std::uint8_t>(text[at + 1]));  // C1 control
            at += 2;
        } else {
            out.append(text.substr(at, length));
            at += length;
        }
    }
    return out;
}

}  // namespace qv::cli
