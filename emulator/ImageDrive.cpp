#include "emulator/ImageDrive.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cctype>
#include <cstring>

#include "emulator/AreaLayout.h"
#include "emulator/Controller.h"

namespace qv::emu {
namespace {
constexpr std::uint64_t kSector = 512;

// Holds a flock for its lifetime.
class FileLock {
public:
    FileLock(int fd, int how) : fd_(fd) {
        while (::flock(fd_, how) != 0 && errno == EINTR) {
        }
    }
    ~FileLock() { ::flock(fd_, LOCK_UN); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_;
};

bool preadAll(int fd, std::span<std::uint8_t> out, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < out.size()) {
        ssize_t n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool pwriteAll(int fd, std::span<const std::uint8_t> in, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < in.size()) {
        ssize_t n = ::pwrite(fd, in.data() + done, in.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

class FileMedium final : public Medium {
public:
    FileMedium(int fd, std::uint32_t sectors) : fd_(fd), sectors_(sectors) {}
    bool read(std::uint64_t sector, std::span<std::uint8_t> out) override {
        return inside(sector, out.size()) && preadAll(fd_, out, sector * kSector);
    }
    bool write(std::uint64_t sector, std::span<const std::uint8_t> in) override {
        return inside(sector, in.size()) && pwriteAll(fd_, in, sector * kSector);
    }

private:
    bool inside(std::uint64_t sector, std::size_t bytes) const {
        return bytes % kSector == 0 && sector + bytes / kSector <= sectors_;
    }
    int fd_;
    std::uint32_t sectors_;
};

std::string errnoText(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

bool validHex4(const std::string& s) {
    if (s.size() != 4) return false;
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}
}  // namespace

std::string statePath(const std::string& imagePath) { return imagePath + ".state"; }
std::string logPath(const std::string& imagePath) { return imagePath + ".log"; }

DriveResult createDrive(const std::string& imagePath, const CreateOptions& o, const Config& config) {
    const std::uint64_t sectors = o.sizeBytes / kSector;
    if (o.sizeBytes == 0 || o.sizeBytes % kSector != 0) return {false, "the size must be a non-zero multiple of 512 bytes"};
    if (sectors > 0xFFFFFFFFull) return {false, "the size must stay below 2 TiB"};
    if (o.allocationUnit < 8) return {false, "the allocation unit must be at least 8 sectors"};
    const bool supported = o.kind == DriveKind::Supported;
    if (supported && sectors < 2ull * o.allocationUnit)
        return {false, "the drive must hold at least two allocation units"};
    if (o.model.empty() || o.model.size() > 15) return {false, "the model must have 1 to 15 characters"};
    if (o.serial.size() > 31) return {false, "the serial must have at most 31 characters"};
    DriveState s;
    s.kind = o.kind;
    s.model = o.model;
    s.versionMajor = o.versionMajor;
    s.versionMinor = o.versionMinor;
    s.handshakeLevel = o.handshakeLevel;
    s.flashStatusBit = o.flashStatusBit;
    s.usbVendorId = upper(o.usbVendorId.empty() ? config.usbVendorId : o.usbVendorId);
    s.usbProductId = upper(o.usbProductId.empty() ? config.usbProductId : o.usbProductId);
    if (!validHex4(s.usbVendorId) || !validHex4(s.usbProductId))
        return {false, "USB vendor and product IDs must be four hexadecimal digits"};
    s.mediumSectors = static_cast<std::uint32_t>(sectors);
    s.allocationUnit = o.allocationUnit;
    s.logToFile = o.logToFile;
    if (supported) {
        // The security area is one allocation unit after the user space.
        const std::uint32_t user = s.mediumSectors - o.allocationUnit;
        s.freeArea = {0, user};
        s.securityArea = {user, o.allocationUnit};
        s.areaTable = factoryAreaTable(config, s.mediumSectors, s.securityArea);
    } else {
        s.freeArea = {0, s.mediumSectors};
    }

    int image = ::open(imagePath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (image < 0) return {false, errnoText("cannot create", imagePath)};
    struct stat st {};
    bool sized = ::ftruncate(image, static_cast<off_t>(o.sizeBytes)) == 0 && ::fstat(image, &st) == 0;
    ::close(image);
    if (!sized) return {false, errnoText("cannot size", imagePath)};
    // Inodes are unique within the folder's file system; keeping 30 bits leaves
    // room for the per-unit numbering (number * 2 + unit) without overflow.
    s.deviceNumber = static_cast<std::uint32_t>(st.st_ino & 0x3FFFFFFF) + 16;
    s.randomState = static_cast<std::uint32_t>(st.st_ino * 2654435761u) ^ static_cast<std::uint32_t>(::getpid());
    if (s.randomState == 0) s.randomState = 1;
    s.serial = o.serial.empty() ? "QV" + std::to_string(st.st_ino) : o.serial;
    powerOn(s);

    const std::string state = statePath(imagePath);
    int fd = ::open(state.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return {false, errnoText("cannot create", state)};
    bool written;
    {
        FileLock lock(fd, LOCK_EX);
        std::array<std::uint8_t, DriveState::kSize> bytes{};
        s.encode(bytes);
        written = ::ftruncate(fd, 0) == 0 && pwriteAll(fd, bytes, 0);
    }
    ::close(fd);
    if (!written) return {false, errnoText("cannot write", state)};
    ::unlink(logPath(imagePath).c_str());  // a fresh drive has received nothing yet
    return {true, {}};
}

ImageDrive::ImageDrive(std::string imagePath, int imageFd, int stateFd, const Config& config)
    : imagePath_(std::move(imagePath)), imageFd_(imageFd), stateFd_(stateFd), config_(config) {}

ImageDrive::~ImageDrive() {
    if (imageFd_ >= 0) ::close(imageFd_);
    if (stateFd_ >= 0) ::close(stateFd_);
}

std::unique_ptr<ImageDrive> ImageDrive::open(const std::string& imagePath, const Config& config, std::string* error) {
    int image = ::open(imagePath.c_str(), O_RDWR | O_CLOEXEC);
    if (image < 0) {
        if (error) *error = errnoText("cannot open", imagePath);
        return nullptr;
    }
    const std::string state = statePath(imagePath);
    int fd = ::open(state.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = errnoText("cannot open", state);
        ::close(image);
        return nullptr;
    }
    std::unique_ptr<ImageDrive> drive(new ImageDrive(imagePath, image, fd, config));
    if (!drive->snapshot()) {
        if (error) *error = state + ": not an emulated drive's state";
        return nullptr;
    }
    return drive;
}

std::optional<DriveState> ImageDrive::readStateLocked() const {
    std::array<std::uint8_t, DriveState::kSize> bytes{};
    if (!preadAll(stateFd_, bytes, 0)) return std::nullopt;
    return DriveState::decode(bytes);
}

bool ImageDrive::writeStateLocked(const DriveState& state) {
    std::array<std::uint8_t, DriveState::kSize> bytes{};
    state.encode(bytes);
    return pwriteAll(stateFd_, bytes, 0);
}

std::optional<DriveState> ImageDrive::snapshot() const {
    FileLock lock(stateFd_, LOCK_SH);
    return readStateLocked();
}

DriveResult ImageDrive::update(const std::function<void(DriveState&)>& change) {
    FileLock lock(stateFd_, LOCK_EX);
    auto state = readStateLocked();
    if (!state) return {false, statePath(imagePath_) + ": cannot read the drive state"};
    change(*state);
    if (!writeStateLocked(*state)) return {false, errnoText("cannot write", statePath(imagePath_))};
    return {true, {}};
}

void ImageDrive::record(const DriveState& state, const CommandLogEntry& entry) {
    log_.push_back(entry);
    if (!state.logToFile) return;
    int fd = ::open(logPath(imagePath_).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const std::string line = entry.toLine() + "\n";
    std::size_t done = 0;
    while (done < line.size()) {
        ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

CommandResult ImageDrive::run(Unit unit, const ScsiRequest& request) {
    FileLock lock(stateFd_, LOCK_EX);
    CommandResult failed;
    failed.outcome = ScsiOutcome::failedCall(EIO);
    auto state = readStateLocked();
    if (!state) return failed;
    FileMedium medium(imageFd_, state->mediumSectors);
    Controller controller(*state, medium, config_);
    CommandResult result = controller.execute(unit, request);
    if (!writeStateLocked(*state)) return failed;
    record(*state, result.log);
    return result;
}

OpResult ImageDrive::lockUnit(Unit unit) {
    FileLock lock(stateFd_, LOCK_EX);
    auto state = readStateLocked();
    if (!state) return OpResult::failure(EIO);
    CommandLogEntry entry;
    entry.operation = Operation::LockVolume;
    entry.unit = unit;
    OpResult result = OpResult::success();
    const std::uint8_t mask = unit == Unit::Free ? kUnitMaskFree : kUnitMaskSecured;
    if (state->faults.vanished) result = OpResult::failure(ENODEV);
    else if (state->faults.failOperationActive && state->faults.failOperation == static_cast<std::uint8_t>(Operation::LockVolume))
        result = OpResult::failure(EIO);
    else if (state->inUseMask & mask) result = OpResult::failure(EBUSY);
    entry.accepted = result.ok;
    if (!result.ok) entry.reason = result.osError == EBUSY ? "unit in use" : "injected failure";
    record(*state, entry);
    return result;
}

bool ImageDrive::readMedium(std::uint64_t sector, std::span<std::uint8_t> out) const {
    return out.size() % kSector == 0 && preadAll(imageFd_, out, sector * kSector);
}

}  // namespace qv::emu
