#pragma once
// Facts about a block device read from sysfs by its kernel name ("sdb"):
// no privileges and no open device needed.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::linuxblk {

// Bus types as drive discovery counts them.
inline constexpr std::uint32_t kBusScsi = 1;
inline constexpr std::uint32_t kBusAta = 3;
inline constexpr std::uint32_t kBusUsb = 7;
inline constexpr std::uint32_t kBusNvme = 17;

// One number per block device, built from its major and minor numbers the
// way the kernel packs them; DeviceHandle::queryDeviceNumber and the device
// tree both give this value, so volumes and disks match on it.
constexpr std::uint32_t packDeviceNumber(std::uint32_t major, std::uint32_t minor) {
    return (major << 20) | (minor & 0xFFFFFU);
}

// True for names a block device of this machine may have: letters, digits,
// '-', '_' and '.', not "." or "..", at most 64 characters. Anything else is
// refused before it reaches a path.
bool isPlainDeviceName(std::string_view name);

// Reads a small sysfs attribute file, without its trailing newline.
std::optional<std::string> readAttribute(const std::string& path);

// "/sys/class/block/<name>"; empty when the name is not plain.
std::string classPath(std::string_view name);

std::optional<std::uint32_t> deviceNumberOf(std::string_view name);  // from the "dev" attribute
std::optional<std::int64_t> lengthOf(std::string_view name);         // "size" in 512-byte sectors
std::optional<std::uint32_t> busTypeOf(std::string_view name);
// The SCSI address record: 4-byte length (8, little-endian), host, channel, target, LUN.
std::optional<std::array<std::uint8_t, 8>> scsiAddressOf(std::string_view name);
// Packed numbers of the device and of its partitions.
std::vector<std::uint32_t> deviceAndPartitionNumbers(std::string_view name);

// Whether the block device major:minor (a file system's device, as stat()
// gives it) is a removable drive or a partition of one: its disk says
// "removable" or sits on USB. sysRoot is "/sys" but for tests. False for what
// sysfs does not show as a block device (tmpfs, overlay, network file systems).
bool isOnRemovableDrive(const std::string& sysRoot, unsigned major, unsigned minor);

// Parses "major:minor" as the "dev" attribute gives it.
std::optional<std::uint32_t> parseDevAttribute(std::string_view text);

}  // namespace qv::linuxblk
