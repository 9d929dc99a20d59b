/*
 * Reads a typed size from left to right: whole digits, an optional fraction, then the unit. The
 * arithmetic stays in 64-bit integers, and each limit is tested by division or subtraction before
 * the step that could overflow. A refusal carries a message instead of a number.
 */
#include "util/SizeText.h"

#include <array>
#include <cctype>
#include <limits>

namespace qv {

namespace {

struct Unit {
    std::string_view name;  // lower case
    std::uint64_t bytes;
};
constexpr std::uint64_t kKi = 1024;
constexpr std::uint64_t kKilo = 1000;
constexpr std::array<Unit, 15> kUnits{{
    {"", 1},
    {"b", 1},
    {"s", 512},
    {"k", kKi},
    {"kib", kKi},
    {"kb", kKilo},
    {"m", kKi* kKi},
    {"mib", kKi* kKi},
    {"mb", kKilo* kKilo},
    {"g", kKi* kKi* kKi},
    {"gib", kKi* kKi* kKi},
    {"gb", kKilo* kKilo* kKilo},
    {"t", kKi* kKi* kKi* kKi},
    {"tib", kKi* kKi* kKi* kKi},
    {"tb", kKilo* kKilo* kKilo* kKilo},
}};
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The whole rest of the text must match a name, so "2 GB" is refused: its rest is " GB", with the
// blank.
std::optional<std::uint64_t> unitBytes(std::string_view text) {
    std::string lower;
    for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const Unit& unit : kUnits) {
        if (unit.name == lower) return unit.bytes;
    }
    return std::nullopt;
}

SizeReading refused(std::string error) { return {std::nullopt, std::move(error)}; }

}  // namespace

SizeReading readSize(std::string_view text) {
    if (text.empty()) return refused("the size is empty");
    if (text.front() == '-') return refused("a size cannot be negative");
    std::size_t at = 0;
    std::uint64_t whole = 0;
    bool overflow = false;
    for (; at < text.size() && isDigit(text[at]); ++at) {
        const auto digit = static_cast<std::uint64_t>(text[at] - '0');
        // Tests whole * 10 + digit > kMax without computing it. Scanning goes on after an overflow
        // so that the unit is still found, and a bad unit is reported first.
        if (whole > (kMax - digit) / 10) overflow = true;
        if (!overflow) whole = whole * 10 + digit;
    }
    const std::size_t wholeDigits = at;
    std::string_view fraction;
    if (at < text.size() && text[at] == '.') {
        const std::size_t start = ++at;
        while (at < text.size() && isDigit(text[at])) ++at;
        fraction = text.substr(start, at - start);
    }
    // One side of the point is enough: ".5G" and "5.G" are read, "." is refused.
    if (wholeDigits == 0 && fraction.empty())
        return refused("\"" + std::string(text) + "\" does not start with a number");
    const std::optional<std::uint64_t> scale = unitBytes(text.substr(at));
    if (!scale) {
        return refused("\"" + std::string(text.substr(at)) +
                       "\" is not a unit (KiB, MiB, GiB, TiB or K, M, G, T count 1024s; KB, MB, GB, TB count 1000s)");
    }
    if (overflow || whole > kMax / *scale) return refused("\"" + std::string(text) + "\" is too large");
    std::uint64_t bytes = whole * *scale;
    // The fraction, digit by digit: each adds scale / 10^n, kept exact while the
    // digits still divide the unit, and rounded down after that.
    std::uint64_t numerator = 0;
    std::uint64_t denominator = 1;
    for (char c : fraction) {
        // Keeps denominator * 10 * scale within 64 bits; the numerator is smaller than the
        // denominator, so its product with the scale fits as well.
        if (denominator > kMax / 10 / *scale) break;  // further digits are below one byte
        numerator = numerator * 10 + static_cast<std::uint64_t>(c - '0');
        denominator *= 10;
    }
    // For "2.5K" this is 5 * 1024 / 10 = 512, added to 2048 to make 2560. Multiplying first keeps
    // the precision.
    const std::uint64_t part = numerator * *scale / denominator;
    if (bytes > kMax - part) return refused("\"" + std::string(text) + "\" is too large");
    bytes += part;
    return {bytes, {}};
}

}  // namespace qv
