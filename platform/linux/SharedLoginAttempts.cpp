/*
 * Keeps login failure counts per drive in a text file that several programs of one user share.
 * Each public call goes through fileFor, which asks keyOf_ for the drive's plug key, encodes it
 * and makes the folder ready; a nullopt there ends the call without touching the file.
 * recordFailure and clear then take the lock file, read the entries and let store write the whole
 * file anew, while failures only reads. usbPlugKey builds a key from sysfs, in which the part
 * before the last '#' names the drive and the part after it one plugging in, so a count holds for
 * a single plug instance.
 */
#include "platform/linux/SharedLoginAttempts.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

namespace qv {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxKeyBytes = 512;  // encoded
constexpr unsigned kMaxCount = 255;
// A lock another program holds this long is not waited for any more: the
// count is then read and written without it rather than hang the login.
constexpr int kLockTries = 200;
// With 200 tries this makes a wait of about one second at most, plus scheduling delays.
constexpr auto kLockPause = std::chrono::milliseconds(5);

struct Entry {
    std::string key;  // encoded
    unsigned count = 0;
};

bool plainKeyByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == ':' || c == '/' || c == '@' || c == '#' || c == '+' || c == '-' || c == '=';
}

// Keys stay one word on one line whatever a drive's serial number or an image's path holds.
std::string encodeKey(std::string_view key) {
    // A space becomes "%20". The percent sign is not a plain byte, so it turns into "%25" itself
    // and two different keys cannot encode to the same text.
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : key) {
        if (plainKeyByte(c)) {
            out += c;
        } else {
            // Plain char may be signed; without the cast a byte such as 0xC3 could give a negative
            // index into kHex.
            const auto b = static_cast<unsigned char>(c);
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
        }
    }
    return out;
}

bool wellFormedKey(std::string_view key) {
    // The '#' is required because identityOf cuts there; without one, the whole key would pass as
    // the drive's identity.
    if (key.empty() || key.size() > kMaxKeyBytes || key.find('#') == std::string_view::npos) return false;
    for (std::size_t i = 0; i < key.size(); ++i) {
        if (plainKeyByte(key[i])) continue;
        // An escape needs both its digits inside the key: "a#%4" is refused, as i + 2 is 4 and the
        // size is 4.
        if (key[i] != '%' || i + 2 >= key.size() || !std::isxdigit(static_cast<unsigned char>(key[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(key[i + 2]))) {
            return false;
        }
        i += 2;
    }
    return true;
}

// The drive part of a key, without its plug instance.
std::string_view identityOf(std::string_view key) { return key.substr(0, key.rfind('#')); }

std::optional<unsigned> parseCount(std::string_view text) {
    // Three digits at most keep the value under 1000, so the sum below cannot overflow.
    if (text.empty() || text.size() > 3) return std::nullopt;
    unsigned value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    // A count of zero is expressed by having no line, so a written 0 is as malformed as 256.
    if (value == 0 || value > kMaxCount) return std::nullopt;
    return value;
}

// The file's entries. A missing file has none; a file that cannot be trusted
// (too large, not a plain file, another owner, writable by others) gives none
// either; lines that do not read as "key count" are left out.
std::vector<Entry> readEntries(const std::string& path) {
    std::vector<Entry> entries;
    // O_NOFOLLOW makes the open fail on a symbolic link, and O_NONBLOCK keeps it from hanging when
    // the name is a FIFO.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return entries;
    struct stat st {};
    // Checked on the open descriptor rather than the path, so the answers hold for the very file
    // that is read below, even if the name is replaced meanwhile.
    const bool trusted = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() &&
                         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 &&
                         st.st_size <= static_cast<off_t>(SharedLoginAttempts::kMaxFileBytes);
    std::string text;
    if (trusted) {
        // The one extra byte shows a file that grew past the bound after fstat: it fills the
        // buffer and is dropped below.
        text.resize(SharedLoginAttempts::kMaxFileBytes + 1);
        std::size_t got = 0;
        while (got < text.size()) {
            const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        text.resize(got);
    }
    ::close(fd);
    if (!trusted || text.size() > SharedLoginAttempts::kMaxFileBytes) return entries;

    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) break;  // a line cut short is no line
        const std::string_view line(text.data() + start, end - start);
        start = end + 1;
        const std::size_t space = line.find(' ');
        if (space == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, space);
        // Everything after the first space must be the count, so "key 3 x" is skipped as a whole.
        const std::optional<unsigned> count = parseCount(line.substr(space + 1));
        if (!count || !wellFormedKey(key)) continue;
        // A key seen twice keeps its larger count.
        const auto same = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.key == key; });
        if (same != entries.end()) {
            same->count = std::max(same->count, *count);
        } else {
            entries.push_back({std::string(key), *count});
        }
    }
    return entries;
}

unsigned countOf(const std::vector<Entry>& entries, const std::string& key) {
    for (const Entry& e : entries) {
        if (e.key == key) return e.count;
    }
    return 0;
}

// A folder of this user alone: made when missing, closed to others when it is not.
bool usableFolder(const std::string& path) {
    // A relative path would lead to different folders depending on where each program was started,
    // and the count would not be shared.
    if (path.empty() || path[0] != '/') return false;
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    // lstat does not follow links, so a symbolic link in the folder's place is refused even when
    // it points to a folder of this user.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
    if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) return false;
    return true;
}

// Holds the folder's lock file for the read and the write of one change.
class FileLock {
public:
    explicit FileLock(const std::string& path) {
        // The lock is on a file of its own because replaceFile puts a new file under the count
        // file's name; a lock on the count file would stay with the replaced one. The lock file is
        // left in place afterwards.
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ < 0) return;
        for (int i = 0; i < kLockTries; ++i) {
            // LOCK_NB returns at once when another program holds the lock, which is what allows a
            // bounded number of tries.
            if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
            std::this_thread::sleep_for(kLockPause);
        }
    }
    ~FileLock() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_ = -1;
};

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        // write may take only part of the text, so the loop goes on from the bytes done; an
        // interrupted call is simply repeated.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Replaces the file: a temporary file beside it, flushed, then renamed over it.
bool replaceFile(const std::string& folder, const std::string& path, const std::string& text) {
    std::string temporary = folder + "/" + SharedLoginAttempts::kFileName + ".XXXXXX";
    // mkostemp writes the chosen name over the X's in the string, so temporary names the real file
    // from here on. Lying in the same folder, it can be renamed without crossing file systems.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return false;
    // fsync comes before the rename, so the new name does not take over while its contents are
    // still unflushed.
    const bool written = ::fchmod(fd, 0600) == 0 && writeAll(fd, text) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    // On a failure up to here the old count file is still whole; only the temporary one is
    // removed.
    if (!written || !closed || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

// One read of up to 256 bytes is enough for the short sysfs and procfs values wanted here. An
// unreadable file gives nullopt, an empty one an empty string, and trailing blanks and line ends
// are cut.
std::optional<std::string> readSmallFile(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    std::string text(256, '\0');
    const ssize_t n = ::read(fd, text.data(), text.size());
    ::close(fd);
    if (n < 0) return std::nullopt;
    text.resize(static_cast<std::size_t>(n));
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\r')) text.pop_back();
    return text;
}

// Empty text fails, so an attribute without a value never passes as digits or as a serial. The
// cast is needed because the ctype functions are undefined for negative values.
bool allOf(std::string_view text, int (*test)(int), std::size_t maxSize) {
    return !text.empty() && text.size() <= maxSize &&
           std::all_of(text.begin(), text.end(), [test](char c) { return test(static_cast<unsigned char>(c)) != 0; });
}

// Checks the length and the characters only, not where the hyphens stand; it is enough to keep
// blanks and '#' out of the key.
bool bootIdShape(std::string_view id) {
    return id.size() == 36 && std::all_of(id.begin(), id.end(), [](char c) {
               return c == '-' || std::isxdigit(static_cast<unsigned char>(c)) != 0;
           });
}

}  // namespace

SharedLoginAttempts::SharedLoginAttempts(std::string folder, PlugKeyOf keyOf)
    : folder_(std::move(folder)), keyOf_(std::move(keyOf)) {}

std::optional<std::string> SharedLoginAttempts::fileFor(std::string_view driveName, std::string& key) {
    if (!keyOf_) return std::nullopt;
    const std::optional<std::string> plugKey = keyOf_(driveName);
    if (!plugKey) return std::nullopt;
    key = encodeKey(*plugKey);
    // The key is checked before the folder, so a key that cannot be stored does not create the
    // folder.
    if (!wellFormedKey(key) || !usableFolder(folder_)) return std::nullopt;
    return folder_ + "/" + kFileName;
}

std::optional<unsigned> SharedLoginAttempts::failures(std::string_view driveName) {
    std::string key;
    const std::optional<std::string> file = fileFor(driveName, key);
    if (!file) return std::nullopt;
    // Reads without the lock: the file is replaced by a rename, so a reader meets either the old
    // contents or the new. A drive with no line gives 0, which differs from nullopt, where there
    // is no usable key or folder.
    return countOf(readEntries(*file), key);
}

std::optional<unsigned> SharedLoginAttempts::recordFailure(std::string_view driveName, unsigned known) {
    std::string key;
    const std::optional<std::string> file = fileFor(driveName, key);
    if (!file) return std::nullopt;
    // Held until the function returns, so it spans this read, the second read inside store and the
    // write. Releasing it between them would let another program's failure be overwritten.
    const FileLock lock(*file + ".lock");
    // The larger count wins, so a lost or emptied file does not set the caller back: 2 in the file
    // and 4 known give 5. At 255 the count stays at 255.
    const unsigned count = std::min(std::max(countOf(readEntries(*file), key), known) + 1, kMaxCount);
    store(*file, key, count);  // unwritten, the caller's own count still holds it for this run
    return count;
}

void SharedLoginAttempts::clear(std::string_view driveName) {
    std::string key;
    const std::optional<std::string> file = fileFor(driveName, key);
    if (!file) return;
    const FileLock lock(*file + ".lock");
    const std::vector<Entry> entries = readEntries(*file);
    // Compares identities, not whole keys, so a line left from an earlier plug is cleared too.
    // With no such line the file is not rewritten.
    const bool counted = std::any_of(entries.begin(), entries.end(),
                                     [&](const Entry& e) { return identityOf(e.key) == identityOf(key); });
    if (counted) store(*file, key, 0);
}

// Reads the file again and writes it whole, so callers create the FileLock first. The drive's own
// line goes last, which keeps the lines ordered by their latest change.
bool SharedLoginAttempts::store(const std::string& file, const std::string& key, unsigned count) {
    // The drive's earlier plug instances are over: only its present one stays.
    std::vector<Entry> others;
    for (Entry& e : readEntries(file)) {
        if (identityOf(e.key) != identityOf(key)) others.push_back(std::move(e));
    }
    // The oldest lines give way first.
    const std::size_t room = kMaxLines - 1;
    // Room is 63 lines beside the drive's own; with 70 others the first 7 are dropped.
    if (others.size() > room) others.erase(others.begin(), others.end() - static_cast<std::ptrdiff_t>(room));
    std::string text;
    for (const Entry& e : others) text += e.key + ' ' + std::to_string(e.count) + '\n';
    if (count != 0) text += key + ' ' + std::to_string(count) + '\n';
    return replaceFile(folder_, file, text);
}

std::optional<std::string> runtimeAttemptFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] != '/') return std::nullopt;
    struct stat st {};
    if (::stat(runtime, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return std::nullopt;
    // Only names the folder; usableFolder creates it at the first call that needs it.
    return std::string(runtime) + "/quenvault";
}

std::unique_ptr<LoginAttempts> makeRuntimeLoginAttempts(PlugKeyOf keyOf) {
    const std::optional<std::string> folder = runtimeAttemptFolder();
    if (!folder) return nullptr;
    return std::make_unique<SharedLoginAttempts>(*folder, std::move(keyOf));
}

std::optional<std::string> usbPlugKey(std::string_view blockName, const std::string& sysRoot,
                                      const std::string& bootIdFile) {
    // The name becomes one component of a path, so a slash or a dot name, which could lead
    // elsewhere, is refused.
    if (blockName.empty() || blockName.size() > 64 || blockName == "." || blockName == ".." ||
        blockName.find('/') != std::string_view::npos) {
        return std::nullopt;
    }
    std::error_code error;
    // Resolved first because the climb below compares path prefixes; a root reached through a link
    // would never match the resolved device path.
    const fs::path root = fs::canonical(sysRoot, error);
    if (error) return std::nullopt;
    // The class entry is a link into the device tree; only the resolved path has the USB device
    // among its parents.
    fs::path at = fs::canonical(root / "class" / "block" / std::string(blockName), error);
    if (error) return std::nullopt;
    // Up from the block device to the USB device it belongs to.
    std::optional<fs::path> usb;
    // A path such as .../1-2/1-2:1.0/host6/.../block/sdb climbs to 1-2, the nearest folder with
    // both numbers. Reaching the root means there is no USB device.
    for (; at != root && at.has_relative_path() && at.string().starts_with(root.string()); at = at.parent_path()) {
        if (fs::is_regular_file(at / "busnum", error) && fs::is_regular_file(at / "devnum", error)) {
            usb = at;
            break;
        }
    }
    if (!usb) return std::nullopt;
    const std::optional<std::string> bus = readSmallFile(*usb / "busnum");
    const std::optional<std::string> device = readSmallFile(*usb / "devnum");
    const std::optional<std::string> bootId = readSmallFile(bootIdFile);
    // Bus, device and boot id are mandatory, since without them two plugs could not be told apart.
    // Vendor and product may be missing and are then left empty.
    if (!bus || !device || !bootId || !allOf(*bus, ::isdigit, 4) || !allOf(*device, ::isdigit, 4) ||
        !bootIdShape(*bootId)) {
        return std::nullopt;
    }
    const std::string vendor = readSmallFile(*usb / "idVendor").value_or("");
    const std::string product = readSmallFile(*usb / "idProduct").value_or("");
    const std::string serial = readSmallFile(*usb / "serial").value_or("");
    // A serial that is empty, too long or has blanks or unprintable bytes is replaced by the port,
    // for example "port=1-2"; the identity then follows the socket rather than the drive.
    const std::string identity = "usb:" + vendor + ":" + product + ":" +
                                 (allOf(serial, ::isgraph, 126) ? serial : "port=" + usb->filename().string());
    // A serial may itself hold a '#', but nothing after this one can, so cutting at the last '#'
    // finds the right place.
    return identity + "#" + *bootId + "." + *bus + "." + *device;
}

}  // namespace qv
