/*
 * Keeps user settings as "Name=Value" lines in one file and derives a default language code from
 * the locale. Each read or write loads the file afresh, so no parsed copy is held between calls. A
 * write rebuilds the whole text from the old lines plus the new entry and hands it to
 * LinuxFileSystem. Names and values are checked first, because a stray line break or '=' would
 * change how the file parses later.
 */
#include "platform/linux/LinuxSettings.h"

#include <cstdlib>
#include <sstream>
#include <vector>

#include "platform/linux/LinuxFileSystem.h"

namespace qv {
namespace {

constexpr std::size_t kMaxSettingsBytes = 64 * 1024;

// '=' would end the name early, '#' could turn the line into a comment, and a line break would
// split the entry in two. An empty name is refused because lineName returns empty for lines that
// are not entries, and those would then match.
bool validName(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        if (c == '=' || c == '\n' || c == '\r' || c == '\0' || c == '#') return false;
    }
    return true;
}

bool validValue(std::string_view value) {
    // The explicit length 3 keeps the NUL in the set; without it the literal would end before that
    // character.
    return value.find_first_of(std::string_view("\n\r\0", 3)) == std::string_view::npos;
}

// Accepts both LF and CRLF endings and a last line without a newline. Empty lines in the middle
// are kept, so a rewrite preserves them.
std::vector<std::string> splitFileLines(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::string> lines;
    std::string current;
    for (std::uint8_t b : bytes) {
        if (b == '\n') {
            if (!current.empty() && current.back() == '\r') current.pop_back();
            lines.push_back(std::move(current));
            current.clear();
        } else {
            current.push_back(static_cast<char>(b));
        }
    }
    if (!current.empty()) lines.push_back(std::move(current));
    return lines;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The name of a "Name=Value" line; empty for comments and other lines.
std::string_view lineName(std::string_view line) {
    if (trim(line).empty() || trim(line).front() == '#') return {};
    // The first '=' splits the line, so "A=b=c" has the name A and the value "b=c".
    std::size_t eq = line.find('=');
    return eq == std::string_view::npos ? std::string_view{} : trim(line.substr(0, eq));
}

}  // namespace

std::string_view languageCodeForLocale(std::string_view locale) {
    // Only the language and territory count: "zh_TW.UTF-8@x" -> "zh_TW".
    std::size_t end = locale.find_first_of(".@");
    // Without '.' or '@' the search gives npos, and substr then takes the whole name.
    // "ja_JP.UTF-8" becomes "ja_JP", then language "ja" and territory "JP", which gives 0411.
    std::string_view name = locale.substr(0, end);
    std::string_view language = name.substr(0, name.find('_'));
    std::string_view territory =
        name.find('_') == std::string_view::npos ? std::string_view{} : name.substr(name.find('_') + 1);
    if (language == "zh") {
        if (territory == "TW" || territory == "HK") return "0404";
        if (territory == "CN" || territory == "SG") return "0804";
        return "0409";
    }
    if (language == "ja") return "0411";
    return "0409";
}

LinuxSettings LinuxSettings::forCurrentUser() {
    std::string folder = linuxUserConfigFolder();
    std::string path = folder.empty() ? std::string{} : folder + "/Parvelin/KLVHollowmark.conf";
    std::string locale;
    // The first variable that is set and not empty wins, in the order POSIX gives them; an empty
    // one counts as unset.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') {
            locale = value;
            break;
        }
    }
    return LinuxSettings(std::move(path), std::move(locale));
}

std::optional<std::string> LinuxSettings::readUserValue(std::string_view name) {
    if (filePath_.empty() || !validName(name)) return std::nullopt;
    LinuxFileSystem files;
    auto bytes = files.readFile(filePath_, kMaxSettingsBytes);
    if (!bytes) return std::nullopt;
    std::optional<std::string> value;
    for (const auto& line : splitFileLines(*bytes)) {
        // There is no early exit, so the last of several lines with the same name decides. Blanks
        // around the value are dropped.
        if (lineName(line) == name) value = std::string(trim(std::string_view(line).substr(line.find('=') + 1)));
    }
    return value;
}

bool LinuxSettings::writeUserValue(std::string_view name, std::string_view value) {
    if (filePath_.empty() || !validName(name) || !validValue(value)) return false;
    LinuxFileSystem files;
    std::vector<std::string> lines;
    if (auto bytes = files.readFile(filePath_, kMaxSettingsBytes)) lines = splitFileLines(*bytes);

    std::string entry = std::string(name) + "=" + std::string(value);
    bool written = false;
    std::vector<std::string> kept;
    // The new entry takes the place of the first line with this name and later duplicates are
    // dropped, so a read finds the new value. With A=1, B=2, A=3, writing A=4 leaves A=4, B=2.
    // Comments and other lines stay in order.
    for (auto& line : lines) {
        if (lineName(line) != name) {
            kept.push_back(std::move(line));
        } else if (!written) {
            kept.push_back(entry);
            written = true;
        }
    }
    if (!written) kept.push_back(entry);

    std::string text;
    // Each line ends in LF here, so a CRLF file is converted by its first write.
    for (const auto& line : kept) text += line + "\n";
    std::string folder = filePath_.substr(0, filePath_.find_last_of('/'));
    if (!folder.empty() && !files.createFolders(folder)) return false;
    return files.writeFile(filePath_, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

std::string LinuxSettings::systemLanguageCode() { return std::string(languageCodeForLocale(locale_)); }

}  // namespace qv
