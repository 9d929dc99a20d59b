/*
 * Builds JSON text by appending to strings. Names and string values pass through jsonString for
 * escaping, while JsonObject::raw takes finished JSON, which is how numbers, arrays and nested
 * objects get in.
 */
#include "cli/JsonText.h"

#include <cstdio>

namespace qv::cli {

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // The unsigned copy is needed where char is signed: bytes from 0x80 up would be negative
        // and pass the test for controls below 0x20.
        const auto u = static_cast<unsigned char>(c);
        // DEL and the C1 controls (U+0080..U+009F) are escaped as well: JSON
        // printed on a terminal must not carry them either.
        if (u == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(text[++i]));
            out += escaped;
            continue;
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (u < 0x20 || u == 0x7F) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

std::string jsonNumber(const std::optional<std::uint64_t>& value) { return value ? std::to_string(*value) : "null"; }

std::string jsonStrings(const std::vector<std::string>& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += ",";
        out += jsonString(values[i]);
    }
    return out + "]";
}

// The value is inserted unchecked, and a repeated name is not detected; both are up to the caller.
JsonObject& JsonObject::raw(std::string_view name, const std::string& json) {
    if (!body_.empty()) body_ += ",";
    body_ += jsonString(name) + ":" + json;
    return *this;
}

}  // namespace qv::cli
