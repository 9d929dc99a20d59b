/*
 * Turns mountinfo text into pairs of device number and mount point, then picks the mount points of
 * given devices. Lines are cut into fields first and escapes decoded afterwards, because an
 * escaped space inside a path must not split a field. A separate check on the path text alone
 * tells whether a mount point lies in a user's own media folder.
 */
#include "platform/linux/MountTable.h"

#include <algorithm>

#include "platform/linux/SysfsBlockInfo.h"

namespace qv::linuxblk {

namespace {

std::vector<std::string_view> splitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && line[pos] == ' ') ++pos;
        if (pos >= line.size()) break;
        // For the last field find gives npos, and min turns that into the end of the line.
        const std::size_t end = std::min(line.find(' ', pos), line.size());
        fields.push_back(line.substr(pos, end - pos));
        pos = end;
    }
    return fields;
}

bool isOctal(char c) { return c >= '0' && c <= '7'; }

// The table writes space, tab, newline and backslash in a path as \ooo.
std::string decodeEscapes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && isOctal(text[i + 1]) && isOctal(text[i + 2]) &&
            isOctal(text[i + 3])) {
            // Three octal digits make one byte: "\040" is 0*64 + 4*8 + 0 = 32, a space.
            const int value = (text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0');
            // Values that are zero or do not fit a byte, such as "\400" (256), are left as
            // written.
            if (value > 0 && value < 256) {
                out.push_back(static_cast<char>(value));
                i += 3;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

}  // namespace

std::vector<MountEntry> parseMountInfo(std::string_view text) {
    std::vector<MountEntry> entries;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = std::min(text.find('\n', pos), text.size());
        const auto fields = splitFields(text.substr(pos, end - pos));
        // Steps over the newline. After a last line without one, pos passes the size and the loop
        // ends.
        pos = end + 1;
        // id parent major:minor root mount-point ...
        if (fields.size() < 5) continue;
        // The third field is the "major:minor" pair; a line where it does not parse is skipped,
        // not reported.
        const auto number = parseDevAttribute(fields[2]);
        if (!number) continue;
        entries.push_back(MountEntry{*number, decodeEscapes(fields[4])});
    }
    return entries;
}

std::vector<std::string> mountPointsOf(const std::vector<MountEntry>& mounts,
                                       const std::vector<std::uint32_t>& numbers) {
    std::vector<std::string> points;
    for (const auto& entry : mounts) {
        if (std::find(numbers.begin(), numbers.end(), entry.deviceNumber) != numbers.end())
            points.push_back(entry.mountPoint);
    }
    // Later mounts may sit on earlier ones; undo them in reverse order.
    std::reverse(points.begin(), points.end());
    return points;
}

// Works on the text only and never looks at the disk. The user name must be a single path
// component, or it could shift the prefix that is compared.
bool isUsersMediaMount(std::string_view mountPoint, std::string_view user) {
    if (user.empty() || user == "." || user == ".." || user.find('/') != std::string_view::npos) return false;
    for (const std::string_view base : {"/media/", "/run/media/"}) {
        if (!mountPoint.starts_with(base)) continue;
        std::string_view rest = mountPoint.substr(base.size());
        // The slash after the name is required: for user "ann", "/media/ann/USB" passes this test,
        // while "/media/anna/USB" has an 'a' there and fails.
        if (!rest.starts_with(user) || rest.size() <= user.size() || rest[user.size()] != '/') continue;
        rest.remove_prefix(user.size() + 1);
        // One folder of its own: not the user's media folder itself, no "." or "..".
        const std::string_view name = rest.substr(0, rest.find('/'));
        if (!name.empty() && name != "." && name != "..") return true;
    }
    return false;
}

}  // namespace qv::linuxblk
