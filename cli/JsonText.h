#pragma once
// The few JSON forms the command line prints: strings, numbers or null, and
// arrays of strings. Field names and order are documented in docs/cli.md.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::cli {

std::string jsonString(std::string_view text);                      // quoted and escaped (UTF-8 passes through)
std::string jsonNumber(const std::optional<std::uint64_t>& value);  // null when absent
std::string jsonStrings(const std::vector<std::string>& values);

// One object, fields in the order they are added.
class JsonObject {
public:
    JsonObject& raw(std::string_view name, const std::string& json);
    JsonObject& text(std::string_view name, std::string_view value) { return raw(name, jsonString(value)); }
    std::string str() const { return "{" + body_ + "}"; }

private:
    std::string body_;
};

}  // namespace qv::cli
