#pragma once
// LoginAttempts kept in one small file of the user's runtime folder
// ($XDG_RUNTIME_DIR/quenvault/login-attempts), which the desktop window and
// every command line run of the user read and write. Each line holds one
// drive's plug key and its count. The file is replaced as a whole (a
// temporary file in the same folder, flushed to disk, then renamed over it)
// under a lock file, so two programs counting at once lose no failure.
//
// Nothing in it is taken on trust: a file larger than the bound, one that is
// not a plain file of this user writable by no one else, and any line that
// does not read as a key and a small count count for nothing (the caller's
// own count stands), and the next failure writes a sound file in its place.
// A folder that is not this user's alone is not used at all.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/LoginAttempts.h"

namespace qv {

// A drive's plug key from its volume name: "<identity>#<plug instance>";
// nullopt when the drive's plug instance is not known.
using PlugKeyOf = std::function<std::optional<std::string>(std::string_view driveName)>;

class SharedLoginAttempts final : public LoginAttempts {
public:
    // folder: where the count file lies (made, mode 0700, when missing).
    SharedLoginAttempts(std::string folder, PlugKeyOf keyOf);

    std::optional<unsigned> failures(std::string_view driveName) override;
    std::optional<unsigned> recordFailure(std::string_view driveName, unsigned known) override;
    void clear(std::string_view driveName) override;

    static constexpr std::size_t kMaxFileBytes = 16 * 1024;
    static constexpr std::size_t kMaxLines = 64;
    static constexpr const char* kFileName = "login-attempts";

private:
    // The file's path when the folder is usable and the drive's key known.
    std::optional<std::string> fileFor(std::string_view driveName, std::string& key);
    // Replaces the drive's line by count (none when count is 0); false when the file could not be written.
    bool store(const std::string& file, const std::string& key, unsigned count);

    std::string folder_;
    PlugKeyOf keyOf_;
};

// $XDG_RUNTIME_DIR/quenvault when the variable names an absolute folder that
// belongs to this user; nullopt otherwise (the counts then stay per run).
std::optional<std::string> runtimeAttemptFolder();

// The counts in the runtime folder, for drives keyed by keyOf; nullptr when
// there is no runtime folder (each program then counts on its own).
std::unique_ptr<LoginAttempts> makeRuntimeLoginAttempts(PlugKeyOf keyOf);

// The plug key of the USB drive behind block device blockName ("sdb"), from
// sysfs: the USB device's vendor, product and serial number (or its port
// path) are its identity; the boot (boot_id) with the bus and device number
// the kernel gave it at this plug are its plug instance. The kernel hands out
// device numbers on a bus in turn (1 to 127, then round again), so a drive
// plugged in again gets another number, and the boot id keeps numbers of
// different boots apart. nullopt when the block device is not on USB.
std::optional<std::string> usbPlugKey(std::string_view blockName, const std::string& sysRoot = "/sys",
                                      const std::string& bootIdFile = "/proc/sys/kernel/random/boot_id");

}  // namespace qv
