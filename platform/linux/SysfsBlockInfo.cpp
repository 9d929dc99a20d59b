/*
 * Answers questions about block devices by resolving sysfs links and parsing small text
 * attributes. Lookups by kernel name go through classPath, which yields an empty path for a name
 * that is not plain, and the caller then stops before touching the file system. Attributes are
 * read by readAttribute and parsed strictly, so malformed text gives no value instead of a partial
 * one. isOnRemovableDrive starts from major and minor numbers and takes its own root folder.
 * Nothing is cached: each call reads the present state.
 */
#include "platform/linux/SysfsBlockInfo.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace qv::linuxblk {

namespace fs = std::filesystem;

namespace {

// The whole text must be the number: "12a" leaves ptr short of the end, and a value over 32 bits
// sets ec. Signs and leading blanks are refused as well.
std::optional<std::uint32_t> parseNumber(std::string_view text) {
    std::uint32_t value = 0;
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc{} || ptr != end || text.empty()) return std::nullopt;
    return value;
}

// The resolved sysfs path of the device, e.g. /sys/devices/pci.../usb1/1-2/.../block/sdb.
std::string resolvedPath(std::string_view name) {
    const std::string link = classPath(name);
    if (link.empty()) return {};
    std::error_code ec;
    const fs::path real = fs::canonical(link, ec);
    // The error-code overload does not throw, so a device that has gone away shows as an empty
    // path.
    return ec ? std::string{} : real.string();
}

}  // namespace

bool isPlainDeviceName(std::string_view name) {
    // The dot is an allowed character, so "." and ".." need their own test; as path components
    // they would leave the device's entry.
    if (name.empty() || name.size() > 64 || name == "." || name == "..") return false;
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_' || c == '.';
        if (!ok) return false;
    }
    return true;
}

std::optional<std::string> readAttribute(const std::string& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::string text;
    std::getline(in, text);
    // Only a real read error counts as failure. An empty attribute sets the fail bit without the
    // bad bit and is returned as an empty string.
    if (in.bad()) return std::nullopt;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

std::string classPath(std::string_view name) {
    if (!isPlainDeviceName(name)) return {};
    return "/sys/class/block/" + std::string(name);
}

std::optional<std::uint32_t> parseDevAttribute(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto major = parseNumber(text.substr(0, colon));
    const auto minor = parseNumber(text.substr(colon + 1));
    // 12 bits of major and 20 of minor fill the packed number exactly; larger values would collide
    // with other devices. "8:16" gives 8 * 1048576 + 16 = 8388624.
    if (!major || !minor || *major > 0xFFF || *minor > 0xFFFFF) return std::nullopt;
    return packDeviceNumber(*major, *minor);
}

std::optional<std::uint32_t> deviceNumberOf(std::string_view name) {
    const std::string base = classPath(name);
    if (base.empty()) return std::nullopt;
    const auto text = readAttribute(base + "/dev");
    return text ? parseDevAttribute(*text) : std::nullopt;
}

std::optional<std::int64_t> lengthOf(std::string_view name) {
    const std::string base = classPath(name);
    if (base.empty()) return std::nullopt;
    const auto text = readAttribute(base + "/size");
    if (!text) return std::nullopt;
    std::int64_t sectors = 0;
    const auto* end = text->data() + text->size();
    const auto [ptr, ec] = std::from_chars(text->data(), end, sectors);
    // The upper limit keeps the multiplication below within 64 bits. The unit is 512 bytes
    // whatever the drive's own sector size, so "2048" means 1048576 bytes.
    if (ec != std::errc{} || ptr != end || sectors < 0 || sectors > (INT64_MAX / 512)) return std::nullopt;
    return sectors * 512;
}

std::optional<std::uint32_t> busTypeOf(std::string_view name) {
    const std::string real = resolvedPath(name);
    if (real.empty()) return std::nullopt;
    // The path names every parent of the device, so the first marker found in this order decides;
    // a path with none of them counts as SCSI.
    if (real.find("/usb") != std::string::npos) return kBusUsb;
    if (real.find("/nvme") != std::string::npos) return kBusNvme;
    if (real.find("/ata") != std::string::npos) return kBusAta;
    return kBusScsi;
}

std::optional<std::array<std::uint8_t, 8>> scsiAddressOf(std::string_view name) {
    const std::string base = classPath(name);
    if (base.empty()) return std::nullopt;
    std::error_code ec;
    const fs::path device = fs::canonical(base + "/device", ec);
    if (ec) return std::nullopt;
    // The SCSI device's own folder is named host:channel:target:lun.
    const std::string hctl = device.filename().string();
    std::array<std::uint32_t, 4> parts{};
    std::size_t start = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        // The first three parts end at a colon, the last at the end of the name. A folder name
        // without colons gives nullopt, and a fifth part fails in parseNumber because the colon
        // stays in the text.
        const std::size_t end = i < 3 ? hctl.find(':', start) : hctl.size();
        if (end == std::string::npos) return std::nullopt;
        const auto value = parseNumber(std::string_view(hctl).substr(start, end - start));
        // Each part goes into one byte of the record: "2:0:0:1" becomes 8, 0, 0, 0, 2, 0, 0, 1.
        if (!value || *value > 0xFF) return std::nullopt;
        parts[i] = *value;
        start = end + 1;
    }
    return std::array<std::uint8_t, 8>{8,
                                       0,
                                       0,
                                       0,
                                       static_cast<std::uint8_t>(parts[0]),
                                       static_cast<std::uint8_t>(parts[1]),
                                       static_cast<std::uint8_t>(parts[2]),
                                       static_cast<std::uint8_t>(parts[3])};
}

std::vector<std::uint32_t> deviceAndPartitionNumbers(std::string_view name) {
    std::vector<std::uint32_t> numbers;
    const std::string base = classPath(name);
    if (base.empty()) return numbers;
    // The device's own number comes first when it can be read; the partitions follow in directory
    // order, which is not sorted.
    if (const auto own = deviceNumberOf(name)) numbers.push_back(*own);
    std::error_code ec;
    // An error while listing ends the loop without throwing, and the numbers gathered so far are
    // returned.
    for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string child = it->path().string();
        std::error_code probe;
        // Partitions are subfolders of the disk that hold a "partition" attribute; this passes
        // over the disk's other entries, such as "queue".
        if (!fs::exists(child + "/partition", probe)) continue;
        if (const auto text = readAttribute(child + "/dev")) {
            if (const auto number = parseDevAttribute(*text)) numbers.push_back(*number);
        }
    }
    return numbers;
}

bool isOnRemovableDrive(const std::string& sysRoot, unsigned major, unsigned minor) {
    std::error_code ec;
    fs::path device = fs::canonical(sysRoot + "/dev/block/" + std::to_string(major) + ":" + std::to_string(minor), ec);
    if (ec) return false;
    // A partition has no "removable" attribute of its own; its parent folder is the disk that
    // does.
    if (fs::exists(device / "partition", ec)) device = device.parent_path();
    // A missing attribute is nullopt and compares unequal to "1", so the check goes on to the
    // path.
    if (readAttribute((device / "removable").string()) == std::optional<std::string>("1")) return true;
    for (const fs::path& part : device) {
        const std::string name = part.string();
        // Many USB disks report 0 as removable, so the path decides for them. The digit is
        // required so that only bus folders such as "usb1" match, not any name beginning with
        // "usb".
        if (name.size() > 3 && name.starts_with("usb") && name[3] >= '0' && name[3] <= '9') return true;
    }
    return false;
}

}  // namespace qv::linuxblk
