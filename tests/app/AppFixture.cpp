/*
 * Backs the application tests with emulated drives kept as image files in a temporary folder, and
 * drives a main window over them. A volume name is resolved to an image and a unit, while the scan
 * fills the device table by sending real inquiry commands to each plugged drive. The list of
 * plugged names decides what is visible; the images stay on disk until the folder object goes, so
 * a drive can be inspected or changed while unplugged. Scanning and preparing a drive both end by
 * clearing command logs, so a test then reads just the commands it caused itself.
 */
#include "tests/app/AppFixture.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "areamap/AreaMap.h"
#include "device/InquiryParse.h"
#include "device/VendorCommands.h"
#include "platform/ConfigFile.h"
#include "platform/DeviceTree.h"
#include "security/SecurityBlockCodec.h"
#include "security/SecurityStore.h"
#include "tests/support/TestSystem.h"
#include "util/Bytes.h"

namespace qv::testing {

// Throws instead of returning a default, so a missing or broken configuration stops the fixture
// with the loader's own message.
Config loadTestConfig() {
    ConfigLoadResult loaded = loadConfig();
    if (!loaded.config) throw std::runtime_error("test configuration: " + loaded.error);
    return *loaded.config;
}

namespace {

// resolve() strips this suffix and scanAndFold() appends it, so both must use the same text for a
// listed Protected Area name to open.
constexpr const char* kSecuredSuffix = "-s";

// One command session on a drive's Free Area unit, outside the window logic.
struct ToolSession {
    // ctx is built from *handle, so handle has to stay declared before it: members are initialised
    // in declaration order. The device entry is kept by reference and must outlive the session.
    ToolSession(EmulatedDeviceOpener& opener, const std::string& path, const DeviceEntry& device, Clock& clock,
                const Config& config)
        : handle(opener.open(path, emu::Unit::Free, OpenMode::Commands)), ctx{*handle, clock, config}, device(device) {
        RunHandshake(ctx, device, kSessionOpen);
    }
    // The body runs before the members are destroyed, so the closing handshake still has an open
    // handle. It also runs when a step inside the session throws.
    ~ToolSession() { RunHandshake(ctx, device, kSessionClose); }
    std::unique_ptr<DeviceHandle> handle;
    CommandContext ctx;
    const DeviceEntry& device;
};

}  // namespace

// The resolver captures this, so the opener sees later plug, unplug and block calls, and the
// folder must stay at one address while the opener exists.
EmulatedDriveFolder::EmulatedDriveFolder(const Config& config, DriveFolderOptions options)
    : config_(config), options_(options) {
    dir_ = qv::testing::makeTempFolder("qv-drives");
    opener_ = std::make_unique<EmulatedDeviceOpener>(config_, [this](std::string_view name) { return resolve(name); });
}

// Splits a volume name into image and unit: "sdb" gives sdb.img with the Free unit, "sdb-s" gives
// sdb.img with the Secured unit. It does not check that the drive has a Protected Area.
std::optional<EmulatedDeviceOpener::Target> EmulatedDriveFolder::resolve(std::string_view name) const {
    std::string volume(name);
    emu::Unit unit = emu::Unit::Free;
    if (volume.ends_with(kSecuredSuffix)) {
        volume.resize(volume.size() - std::string_view(kSecuredSuffix).size());
        unit = emu::Unit::Secured;
    }
    // With blockBothUnits the stripped name is looked up, so blocking "sdb" also stops "sdb-s";
    // otherwise the full name is, and "sdb-s" still opens. The conditional yields a temporary,
    // which the const reference keeps alive to the end of the function.
    const std::string& blockedName = options_.blockBothUnits ? volume : std::string(name);
    if (blocked_.count(blockedName) != 0 || std::find(plugged_.begin(), plugged_.end(), volume) == plugged_.end())
        return std::nullopt;
    return EmulatedDeviceOpener::Target{imagePath(volume), unit};
}

// The lock is keyed by image path, so "sdb" and "sdb-s" lead to the same drive lock. A blocked or
// unplugged name gives no key. The lambda refers to this folder, which must outlive the locker.
std::unique_ptr<EmulatedDriveLocker> EmulatedDriveFolder::newLocker() const {
    return std::make_unique<EmulatedDriveLocker>(
        [this](LockTarget, std::string_view name) -> std::optional<std::string> {
            const auto target = resolve(name);
            if (!target) return std::nullopt;
            return target->imagePath;
        });
}

EmulatedDriveFolder::~EmulatedDriveFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

void EmulatedDriveFolder::plug(const std::string& name, emu::CreateOptions options) {
    // Size 0 selects 256 MiB, which is 524288 sectors of 512 bytes, twice kHalf.
    if (options.sizeBytes == 0) options.sizeBytes = 256ull << 20;
    // Forced on whatever the caller passed, because commands() reads the log file.
    options.logToFile = true;
    const emu::DriveResult made = emu::createDrive(imagePath(name), options, config_);
    if (!made.ok) throw std::runtime_error("cannot create drive " + name + ": " + made.error);
    // Added only after the image exists, so a failed creation leaves the list of drives unchanged.
    plugged_.push_back(name);
}

// Only the name leaves the list; the image stays for state(), inject() and replug(). An unknown
// name changes nothing.
void EmulatedDriveFolder::unplug(const std::string& name) {
    plugged_.erase(std::remove(plugged_.begin(), plugged_.end(), name), plugged_.end());
}

// Works on the stored image, so areas and password survive. A drive that was unplugged goes to the
// end of the list and may get another slot and parent instance; one still plugged keeps its place
// and is only power-cycled.
void EmulatedDriveFolder::replug(const std::string& name) {
    inject(name, [](emu::DriveState& s) {
        s.faults = emu::FaultPlan{};
        emu::powerOn(s);
    });
    if (std::find(plugged_.begin(), plugged_.end(), name) == plugged_.end()) plugged_.push_back(name);
}

// Reads the image directly rather than through the opener, so it also works for blocked and
// unplugged drives and adds no path through the window's code.
emu::DriveState EmulatedDriveFolder::state(const std::string& name) const {
    std::string error;
    auto drive = emu::ImageDrive::open(imagePath(name), config_, &error);
    if (!drive) throw std::runtime_error(error);
    return drive->snapshot().value();
}

void EmulatedDriveFolder::inject(const std::string& name, const std::function<void(emu::DriveState&)>& change) {
    std::string error;
    auto drive = emu::ImageDrive::open(imagePath(name), config_, &error);
    if (!drive || !drive->update(change).ok) throw std::runtime_error("cannot change drive " + name);
}

std::vector<std::uint8_t> EmulatedDriveFolder::readSectors(const std::string& name, std::uint64_t first,
                                                           std::uint32_t count) const {
    std::string error;
    auto drive = emu::ImageDrive::open(imagePath(name), config_, &error);
    if (!drive) throw std::runtime_error(error);
    // The count is widened before multiplying: 8388608 sectors times 512 would wrap to 0 in 32
    // bits.
    std::vector<std::uint8_t> out(std::size_t{count} * 512);
    if (!drive->readMedium(first, out)) throw std::runtime_error("cannot read the medium");
    return out;
}

void EmulatedDriveFolder::fillSecuritySlots(const std::string& name) {
    const std::uint32_t start = state(name).securityArea.start;
    // Opened for both reading and writing, since binary output alone would truncate the image.
    std::fstream image(imagePath(name), std::ios::binary | std::ios::in | std::ios::out);
    std::vector<char> slot(512, 0);
    slot[0] = 9;
    slot[1] = 1;
    for (std::uint32_t i = 0; i < 8; ++i) {
        image.seekp(static_cast<std::streamoff>((std::uint64_t{start} + i) * 512));
        image.write(slot.data(), static_cast<std::streamsize>(slot.size()));
    }
    // A failed seek or write leaves the stream in a failed state, so one check after the loop
    // covers all eight slots.
    if (!image) throw std::runtime_error("cannot fill the security slots of " + name);
}

// Turns each log line into one name: a line starting "op=read-sectors", then a unit word, then
// "area=5" becomes "read-sectors:5", or "read-sectors" without sectorAreasInLog. A log that cannot
// be opened gives an empty list.
std::vector<std::string> EmulatedDriveFolder::commands(const std::string& name) const {
    std::ifstream in(emu::logPath(imagePath(name)));
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string op;
        words >> op;
        if (op.rfind("op=", 0) == 0) op = op.substr(3);
        if (options_.sectorAreasInLog && (op == "read-sectors" || op == "write-sectors")) {
            std::string unit, area;
            words >> unit >> area;
            if (area.rfind("area=", 0) == 0) op += ":" + area.substr(5);
        }
        if (line.find(" refused") != std::string::npos) op += " refused";
        out.push_back(op);
    }
    return out;
}

void EmulatedDriveFolder::clearLog(const std::string& name) const {
    std::ofstream truncate(emu::logPath(imagePath(name)), std::ios::trunc);
}

void EmulatedDriveFolder::scanAndFold(DeviceTable& table) {
    // A clock of its own, so time spent by the scan's commands never moves the test's clock and
    // its timers.
    VirtualClock clock;
    std::size_t slot = 0;
    for (const std::string& name : plugged_) {
        // Drives beyond the table's size are left out.
        if (slot >= table.size()) break;
        DeviceEntry& entry = table[slot++];
        entry.DriveName = name;
        entry.DriveId = "emu:" + name;  // the lasting name discovery gives
        entry.DriveType = kDriveRemovable;
        entry.DiskInterfacePath = "/emu/" + name;
        entry.HubInterfacePath = "/emu/hub";
        entry.DisplayLabel = "Disk (" + name + ") ";
        entry.PublicDriveName = name;
        // slot has already been advanced, so the first drive gets 101.
        entry.ParentInstance = static_cast<std::uint32_t>(100 + slot);
        auto handle = opener_->open(imagePath(name), emu::Unit::Free, OpenMode::Commands);
        if (!handle) continue;
        CommandContext ctx{*handle, clock, config_};
        std::array<std::uint8_t, kInquiryReplySize> reply{};
        entry.InquiryOk = VendorInquiry(ctx, reply, static_cast<std::uint16_t>(reply.size()));
        // The entry keeps its name and labels, but isSupported() rejects it because InquiryOk is
        // false.
        if (!entry.InquiryOk) continue;
        const InquiryFacts facts = parseInquiryReply(reply, config_);
        entry.CommandSetIndex = facts.commandSetIndex;
        entry.FlashStatusSetIndex = facts.flashStatusSetIndex;
        ReadDeviceInfo(ctx, entry.DeviceInfo, entry.CommandSetIndex);
        // Area size and lock state come from the image, not from commands to the drive.
        const emu::DriveState s = state(name);
        // The Protected Area's unit keeps its name while locked, as a removable
        // unit without a medium does.
        if (options_.nameLockedProtectedUnit && s.protectedArea.size != 0) {
            entry.SecuredDriveName = name + kSecuredSuffix;
            entry.DisplayLabel += "(" + entry.SecuredDriveName + ") ";
        } else if (s.lockState == kAreaUnlocked && s.protectedArea.size != 0) {
            entry.SecuredDriveName = name + kSecuredSuffix;
        }
    }
    // Drops the scan's own commands, and with them whatever the drives had logged before it.
    for (const std::string& name : plugged_) clearLog(name);
}

// Prepares a drive through the same device commands the program uses: areas first, then the
// password block, then the unlock. Each refused write or unlock throws, so a test never starts on
// a half-prepared drive.
void EmulatedDriveFolder::setUp(const std::string& name, std::uint32_t protectedSectors, const std::string& password,
                                bool unlocked, const std::string& hint) {
    DeviceTable table{};
    scanAndFold(table);
    const auto found =
        std::find_if(table.begin(), table.end(), [&](const DeviceEntry& e) { return e.DriveName == name; });
    if (found == table.end()) throw std::runtime_error("drive not plugged: " + name);
    VirtualClock clock;
    {
        // The inner block ends the session before clearLog() below, so the closing handshake is
        // not left in the log.
        ToolSession session(*opener_, imagePath(name), *found, clock, config_);
        const std::uint8_t set = found->CommandSetIndex;

        std::array<std::uint8_t, 512> capacityReply{};
        std::array<std::uint8_t, 512> table0{};
        ReadCapacity(session.ctx, capacityReply, 512, set);
        ReadAreaTableSector(session.ctx, table0, 512, set);
        AreaMap map;
        ParseAreaMap(map, capacityReply, table0, config_.vendorSignature);
        // The user space is everything below the type5 area. The Protected Area takes its top:
        // with 520000 user sectors and 262144 protected, it starts at 257856. protectedSectors
        // must not exceed user, as the subtraction is unsigned.
        const std::uint32_t user = map.type5.start;
        if (protectedSectors != 0) {
            const auto layout =
                BuildAreaLayout(map.capacity, user, map.type5.size, protectedSectors, user - protectedSectors);
            if (!SetAreaLayout(session.ctx, layout, static_cast<std::uint16_t>(layout.size()), set))
                throw std::runtime_error("layout refused");
            AreaEntry entry{user - protectedSectors, protectedSectors, kProtectedArea, {}};
            // Goes into the second entry of the sector just read, so the other bytes are written
            // back as they were.
            entry.encode(std::span<std::uint8_t>(table0).subspan(kFirstAreaEntry + kAreaEntryBytes, kAreaEntryBytes));
            if (options_.countProtectedEntry) table0[9] = 2;
            if (!WriteAreaTableSector(session.ctx, table0, set)) throw std::runtime_error("area table refused");
        }
        if (!password.empty()) {
            SecurityRecord record;
            // The slot is looked up first because writeSecurityRecord() receives it inside the
            // record.
            record.slotIndex = FindSecurityBlock(session.ctx, kSecurityBlockTag, record.securityBlock, set);
            std::copy(password.begin(), password.end(), record.password.begin());
            record.passwordLength = static_cast<std::uint8_t>(password.size());
            // Each hint character takes two bytes, low byte first, and the length counts bytes:
            // "hint" gives 4 units and hintLength 8. A longer hint is cut to fit; the password is
            // not, so it must fit its field.
            const std::size_t units = std::min(hint.size(), record.hint.size() / 2);
            for (std::size_t i = 0; i < units; ++i) record.hint[2 * i] = static_cast<std::uint8_t>(hint[i]);
            record.hintLength = static_cast<std::uint8_t>(2 * units);
            record.markerByte = kMarkerWritten;
            record.reservedLength = kReservedLengthWritten;
            // Encoding comes first, and if it fails the || skips the write, leaving the drive's
            // block untouched.
            if (!EncodeSecurityBlock(record, config_.aesKey.span(), BlockLayout{7, 1}) ||
                writeSecurityRecord(session.ctx, record, set) != BlockWriteStatus::Written)
                throw std::runtime_error("security block refused");
        }
        if (unlocked) {
            std::array<std::uint8_t, 16> response{};
            PrepareStateChange(session.ctx, *found, response);
            // The first 12 of the 16 response bytes go back with the request, so the preparation
            // must come before it in the same session.
            if (!SetAreaState(session.ctx, std::span<const std::uint8_t, 12>(response.data(), 12), set, kAreaUnlocked))
                throw std::runtime_error("unlock refused");
        }
    }
    clearLog(name);
}

// The shell is constructed before the window, so it can be given the window's address only here,
// once all members exist.
MainWindowTest::MainWindowTest() { shell.window = &window; }

// The recording view stores an index without raising an event, so the change handler is called by
// hand.
void MainWindowTest::select(int index) {
    view.selectDevice(index);
    window.CBDeviceChange();
}

namespace {
// "Password Status : Not Set" gives "Not Set". A line without the prefix comes back whole in angle
// brackets, so the comparison fails and shows what was there.
std::string afterPrefix(const std::string& line, const std::string& prefix) {
    return line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : "<" + line + ">";
}
}  // namespace

std::string MainWindowTest::passwordStatus() const {
    return afterPrefix(view.get(Control::LabelStatusPasswordDesc).caption, "Password Status : ");
}

std::string MainWindowTest::areaStatus() const {
    return afterPrefix(view.get(Control::LabelStatusPrivateZoneDesc).caption, "Protected Area Status : ");
}

// List items and table slots are numbered separately, hence the lookup; an item without a slot
// throws. The reference is to the window's own record, so a test can change it in place.
SecurityRecord& MainWindowTest::recordOf(int item) {
    return window.drives()[window.drives().slotOfItem(item).value()].security;
}

}  // namespace qv::testing
