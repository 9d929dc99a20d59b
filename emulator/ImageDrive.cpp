/*
 * Runs an emulated drive on two files, the medium image and a state record beside it. createDrive
 * writes both; open attaches to an existing pair. The state is not cached between calls: run,
 * update and lockUnit lock the state file, decode the record, work on that copy and write it back
 * where needed, so several users of the same files see each other's changes. run hands the copy to
 * a Controller, together with a FileMedium over the image. Commands and volume locks end up in the
 * log.
 */
#include "emulator/ImageDrive.h"

#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>

#include "emulator/AreaLayout.h"
#include "emulator/Controller.h"

namespace qv::emu {
namespace {
// The 64-bit type makes the byte offsets below 64-bit products, which images above 4 GiB need.
constexpr std::uint64_t kSector = 512;

std::atomic<std::uint64_t> openCount{0};

// Lives for one command: run builds it with the sector count from the state it has just read, so
// that count, not the file's length, sets the limit.
class FileMedium final : public Medium {
public:
    FileMedium(ImageFile& file, std::uint32_t sectors) : file_(file), sectors_(sectors) {}
    bool read(std::uint64_t sector, std::span<std::uint8_t> out) override {
        return inside(sector, out.size()) && file_.readAt(sector * kSector, out);
    }
    bool write(std::uint64_t sector, std::span<const std::uint8_t> in) override {
        return inside(sector, in.size()) && file_.writeAt(sector * kSector, in);
    }

private:
    // Accepts whole sectors that end within the medium. With 100 sectors, one sector at 99 passes
    // (99 + 1 <= 100), and two sectors there are refused.
    bool inside(std::uint64_t sector, std::size_t bytes) const {
        return bytes % kSector == 0 && sector + bytes / kSector <= sectors_;
    }
    ImageFile& file_;
    std::uint32_t sectors_;
};

std::string failureText(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + ImageFile::lastErrorText();
}

bool validHex4(const std::string& s) {
    if (s.size() != 4) return false;
    // The cast matters: isxdigit and toupper are undefined for negative char values.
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

// The options are checked before the image is opened, since opening it with Replace affects a file
// already there; refused options leave an existing drive as it was.
DriveResult createDrive(const std::string& imagePath, const CreateOptions& o, const Config& config) {
    const std::uint64_t sectors = o.sizeBytes / kSector;
    if (o.sizeBytes == 0 || o.sizeBytes % kSector != 0)
        return {false, "the size must be a non-zero multiple of 512 bytes"};
    // Sector numbers are 32-bit in the state record, so 0xFFFFFFFF sectors is the most it can
    // describe. The narrowing of mediumSectors below relies on this.
    if (sectors > 0xFFFFFFFFull) return {false, "the size must stay below 2 TiB"};
    if (o.allocationUnit < 8) return {false, "the allocation unit must be at least 8 sectors"};
    const bool supported = o.kind == DriveKind::Supported;
    // Widened to 64 bits because twice a large 32-bit allocation unit would overflow. One unit
    // goes to the security area, which leaves at least one for the user.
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
    // Converted before the check, so lower-case digits are accepted and stored in upper case. The
    // values taken from the configuration are checked as well.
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
        // With 131072 sectors and a unit of 8192, the Free Area gets sectors 0 to 122879 and the
        // security area the 8192 from 122880 on. The Protected Area keeps size 0, that is, absent.
        s.freeArea = {0, user};
        s.securityArea = {user, o.allocationUnit};
        s.areaTable = factoryAreaTable(config, s.mediumSectors, s.securityArea);
    } else {
        // Such a drive has no security area, and its area table stays all zero.
        s.freeArea = {0, s.mediumSectors};
    }

    // Declared outside the block so that the number outlives the image handle, which is released
    // before the state file is written.
    std::optional<std::uint64_t> number;
    {
        const auto image = ImageFile::open(imagePath, ImageFile::OpenKind::Replace, nullptr);
        if (!image) return {false, failureText("cannot create", imagePath)};
        if (!image->resize(o.sizeBytes) || !(number = image->uniqueNumber()))
            return {false, failureText("cannot size", imagePath)};
    }
    // File numbers are unique within the folder's file system; keeping 30 bits
    // leaves room for the per-unit numbering (number * 2 + unit) without overflow.
    s.deviceNumber = static_cast<std::uint32_t>(*number & 0x3FFFFFFF) + 16;
    // Keeps the low 32 bits of the product. Mixing in the process number means that the file
    // number alone does not fix the challenge sequence.
    s.randomState = static_cast<std::uint32_t>(*number * 2654435761u) ^ currentProcessNumber();
    if (s.randomState == 0) s.randomState = 1;
    s.serial = o.serial.empty() ? "QV" + std::to_string(*number) : o.serial;
    // Counts as the first power-on, so a new drive starts with powerOnCount 1.
    powerOn(s);

    const std::string state = statePath(imagePath);
    const auto stateFile = ImageFile::open(state, ImageFile::OpenKind::Create, nullptr);
    if (!stateFile) return {false, failureText("cannot create", state)};
    bool written;
    {
        ImageFileLock lock(*stateFile, true);
        std::array<std::uint8_t, DriveState::kSize> bytes{};
        s.encode(bytes);
        // Emptying the file first leaves nothing of an earlier, longer one behind the new record.
        written = stateFile->resize(0) && stateFile->writeAt(0, bytes);
    }
    if (!written) return {false, failureText("cannot write", state)};
    removeFile(logPath(imagePath));  // a fresh drive has received nothing yet
    return {true, {}};
}

ImageDrive::ImageDrive(std::string imagePath, std::unique_ptr<ImageFile> image, std::unique_ptr<ImageFile> state,
                       const Config& config)
    : imagePath_(std::move(imagePath)), image_(std::move(image)), state_(std::move(state)), config_(config) {}

ImageDrive::~ImageDrive() = default;

std::uint64_t ImageDrive::opensSoFar() { return openCount.load(); }

std::unique_ptr<ImageDrive> ImageDrive::open(const std::string& imagePath, const Config& config, std::string* error) {
    // Counted before anything can fail, so opensSoFar counts attempts, not successes.
    ++openCount;
    auto image = ImageFile::open(imagePath, ImageFile::OpenKind::Existing, nullptr);
    if (!image) {
        if (error) *error = failureText("cannot open", imagePath);
        return nullptr;
    }
    const std::string state = statePath(imagePath);
    auto stateFile = ImageFile::open(state, ImageFile::OpenKind::Existing, nullptr);
    if (!stateFile) {
        if (error) *error = failureText("cannot open", state);
        return nullptr;
    }
    std::unique_ptr<ImageDrive> drive(new ImageDrive(imagePath, std::move(image), std::move(stateFile), config));
    // A trial read, so that a damaged or foreign state file is reported here and not at the first
    // command. The decoded state is dropped, because later calls read it again.
    if (!drive->snapshot()) {
        if (error) *error = state + ": not an emulated drive's state";
        return nullptr;
    }
    return drive;
}

// The caller must already hold the lock on state_, as with writeStateLocked; neither takes it.
std::optional<DriveState> ImageDrive::readStateLocked() const {
    std::array<std::uint8_t, DriveState::kSize> bytes{};
    if (!state_->readAt(0, bytes)) return std::nullopt;
    return DriveState::decode(bytes);
}

bool ImageDrive::writeStateLocked(const DriveState& state) {
    std::array<std::uint8_t, DriveState::kSize> bytes{};
    state.encode(bytes);
    return state_->writeAt(0, bytes);
}

// Passes false to the lock because it only reads; the methods that may write the record pass true.
std::optional<DriveState> ImageDrive::snapshot() const {
    ImageFileLock lock(*state_, false);
    return readStateLocked();
}

// Reading, change and writing happen under one lock, so no command falls between them. change is
// not called when the record cannot be read.
DriveResult ImageDrive::update(const std::function<void(DriveState&)>& change) {
    ImageFileLock lock(*state_, true);
    auto state = readStateLocked();
    if (!state) return {false, statePath(imagePath_) + ": cannot read the drive state"};
    change(*state);
    if (!writeStateLocked(*state)) return {false, failureText("cannot write", statePath(imagePath_))};
    return {true, {}};
}

// The entry is kept in memory in any case; the log file beside the image is written only if the
// drive was set up for it.
void ImageDrive::record(const DriveState& state, const CommandLogEntry& entry) {
    log_.push_back(entry);
    if (!state.logToFile) return;
    appendLine(logPath(imagePath_), entry.toLine());
}

CommandResult ImageDrive::run(Unit unit, const ScsiRequest& request) {
    // Held until the entry is recorded, so commands sent through several ImageDrive objects are
    // applied and logged one after the other.
    ImageFileLock lock(*state_, true);
    CommandResult failed;
    // Returned when the state cannot be read or stored. No log entry is made then.
    failed.outcome = ScsiOutcome::failedCall(EIO);
    auto state = readStateLocked();
    if (!state) return failed;
    FileMedium medium(*image_, state->mediumSectors);
    Controller controller(*state, medium, config_);
    CommandResult result = controller.execute(unit, request);
    // Stored after refused commands too, since they also change the state, for example the sense
    // data and the fault counters.
    if (!writeStateLocked(*state)) return failed;
    record(*state, result.log);
    return result;
}

// The volume lock is no command block, so it bypasses the Controller and applies the fault plan
// itself. It only tests whether the unit is in use; a success marks nothing in the state.
OpResult ImageDrive::lockUnit(Unit unit) {
    ImageFileLock lock(*state_, true);
    auto state = readStateLocked();
    if (!state) return OpResult::failure(EIO);
    CommandLogEntry entry;
    entry.operation = Operation::LockVolume;
    entry.unit = unit;
    OpResult result = OpResult::success();
    const std::uint8_t mask = unit == Unit::Free ? kUnitMaskFree : kUnitMaskSecured;
    FaultPlan& faults = state->faults;
    if (!faults.vanished && faults.vanishOperationActive &&
        faults.vanishOperation == static_cast<std::uint8_t>(Operation::LockVolume) && --faults.vanishCountdown == 0) {
        faults.vanishOperationActive = false;  // pulled out as the volume lock is asked for
        faults.vanished = true;
        // Stored at once so that later commands find the drive gone as well.
        if (!writeStateLocked(*state)) return OpResult::failure(EIO);
    }
    // The order sets which error wins: a vanished drive gives ENODEV even if the unit is in use,
    // and an armed failure gives EIO before EBUSY is considered.
    if (state->faults.vanished)
        result = OpResult::failure(ENODEV);
    else if (state->faults.failOperationActive &&
             state->faults.failOperation == static_cast<std::uint8_t>(Operation::LockVolume))
        result = OpResult::failure(EIO);
    else if (state->inUseMask & mask)
        result = OpResult::failure(EBUSY);
    entry.accepted = result.ok;
    if (!result.ok) entry.reason = result.osError == EBUSY ? "unit in use" : "injected failure";
    record(*state, entry);
    return result;
}

// Reads the image directly, without a command: no lock is taken, no fault applies, nothing is
// logged, and mediumSectors is not consulted.
bool ImageDrive::readMedium(std::uint64_t sector, std::span<std::uint8_t> out) const {
    return out.size() % kSector == 0 && image_->readAt(sector * kSector, out);
}

}  // namespace qv::emu
