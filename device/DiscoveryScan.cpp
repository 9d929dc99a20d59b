// The scan: volume, device, USB and inquiry passes over one table of 26 slots.
#include <algorithm>

#include "device/Discovery.h"
#include "device/DiscoveryText.h"
#include "device/InquiryParse.h"
#include "device/Transport.h"

namespace qv {
namespace {

// Walks of the table: lettered slots are those the volume pass filled; slots
// with a device path are those the device pass filled or matched.
bool isFilled(const DeviceEntry& slot) { return slot.DriveType != 0 || !slot.DriveName.empty(); }
bool hasDevicePath(const DeviceEntry& slot) { return slot.DriveType != 0 || !slot.DiskInterfacePath.empty(); }

// Both naming schemes are covered: "\Device\Floppy0" matches the first test anywhere in the name,
// "/dev/fd0" the second at its start.
bool isFloppy(std::string_view deviceName) {
    return deviceName.find("\\Floppy") != std::string_view::npos || deviceName.starts_with("/dev/fd");
}

// ---- volume pass ----

void queryVolume(DeviceOpener& opener, DeviceEntry& slot, std::optional<std::uint32_t>& number) {
    // When the volume does not open, number stays empty and the slot keeps only the name, type and
    // device name that volumePass gave it.
    auto handle = opener.openVolume(slot.DriveName, OpenMode::Query);
    if (!handle) return;
    if (auto length = handle->queryLength()) slot.DiskLength = *length;
    number = handle->queryDeviceNumber();
    if (number) slot.DeviceNumber = *number;
    if (auto bus = handle->queryBusType()) slot.BusType = *bus;
    if (slot.BusType != kBusTypeUsb) {
        if (auto address = handle->queryScsiAddress()) slot.ScsiAddress = *address;
    }
}

// Slots are filled from the front without gaps, because next moves on only after a volume has
// passed the filters. Later walks depend on this, since they stop at the first unfilled slot. Once
// the table is full the remaining volumes are left out.
void volumePass(const DiscoveryServices& services, DeviceTable& table) {
    const std::string systemName = services.tree.systemVolumeName();
    bool systemSeen = false;
    std::int32_t systemType = 0;
    std::uint32_t systemNumber = 0;
    std::size_t next = 0;
    for (const VolumeFacts& volume : services.tree.volumes()) {
        if (next == table.size()) break;
        if (volume.name.empty() || volume.driveType == kDriveRemote) continue;
        if (volume.deviceName.empty() || isFloppy(volume.deviceName)) continue;
        DeviceEntry& slot = table[next++];
        slot.DriveName = volume.name;
        slot.DriveType = volume.driveType;
        slot.DosDeviceName = boundText(volume.deviceName, kEntryTextUnits);
        const bool isSystem = !systemName.empty() && volume.name == systemName;
        if (isSystem) {
            systemSeen = true;
            systemType = volume.driveType;
        }
        // Kept apart from slot.DeviceNumber, so that a number the device really gave can be told
        // from the slot's initial value.
        std::optional<std::uint32_t> number;
        queryVolume(services.opener, slot, number);
        if (isSystem && number) systemNumber = *number;
    }
    // A second walk is needed because volumes that share the system disk may come before the
    // system volume in the list. Without a system volume in the table no slot is marked.
    if (!systemSeen) return;
    for (DeviceEntry& slot : table) {
        if (!isFilled(slot)) break;
        // Type and number must both agree, since a CD-ROM device and a disk can carry the same
        // device number.
        if (slot.DriveType == systemType && slot.DeviceNumber == systemNumber) {
            slot.OnSystemDisk = true;
            // Other volumes on that disk get OnSystemDisk alone; this flag is for the system
            // volume itself.
            slot.IsSystemDrive = slot.DriveName == systemName;
        }
    }
}

// ---- device pass ----

bool kindFits(std::int32_t driveType, std::int32_t kind) {
    // Removable and fixed count as one kind, so a volume reported as fixed still finds a disk
    // listed as removable. A CD-ROM fits only a CD-ROM. Any other type fits nothing, and
    // dropVolumesWithoutDevice later removes its slot.
    if (driveType == kDriveCdrom) return kind == kDriveCdrom;
    if (driveType == kDriveRemovable || driveType == kDriveFixed) return kind == kDriveRemovable || kind == kDriveFixed;
    return false;
}

// Gives a slot the identity of a device-tree entry. DriveType, DeviceNumber and BusType are left
// alone: a lettered slot has them from the volume pass, and for a nameless one the caller sets the
// type.
void takeDevice(DeviceEntry& slot, const StorageDeviceFacts& device) {
    slot.DiskInterfacePath = device.interfacePath;
    slot.FriendlyName = boundText(device.friendlyName, kEntryTextUnits);
    slot.DisplayLabel = slot.FriendlyName;
    slot.ParentInstanceId = boundText(device.parentInstanceId, kParentIdUnits);
    // Built from the full device facts, so the cut made to ParentInstanceId does not reach the id.
    slot.DriveId = driveIdOf(device);
    slot.DeviceInstance = device.deviceInstance;
    slot.ParentInstance = device.parentInstance;
}

// The first device of a fitting kind with the same number wins. Several volumes on one disk all
// match that one device, so their slots end up with the same path and parent.
void matchVolumes(const std::vector<StorageDeviceFacts>& devices, DeviceTable& table) {
    for (DeviceEntry& slot : table) {
        if (!isFilled(slot)) break;
        auto match = std::find_if(devices.begin(), devices.end(), [&](const StorageDeviceFacts& d) {
            return kindFits(slot.DriveType, d.kind) && d.deviceNumber == slot.DeviceNumber;
        });
        if (match != devices.end()) takeDevice(slot, *match);
    }
}

// A volume that found no device (a RAM disk, an unknown drive type) can never be
// a drive of ours; it leaves the table so that it cannot cut short the walks,
// which stop at the first slot without a device path.
void dropVolumesWithoutDevice(DeviceTable& table) {
    // The stable form keeps the volumes in their order, which later decides which unit is asked
    // first and the order of the label parts in foldDevices.
    auto kept = std::stable_partition(table.begin(), table.end(),
                                      [](const DeviceEntry& slot) { return !slot.DiskInterfacePath.empty(); });
    // The tail must be truly empty: addNamelessDevices looks for free slots there, and the walks
    // take the first empty slot as the end.
    std::fill(kept, table.end(), DeviceEntry{});
}

// Appends devices that no volume matched. Because each added device is in the table at once, a
// device listed twice with the same path is also caught by the search and added once.
void addNamelessDevices(const std::vector<StorageDeviceFacts>& devices, DeviceTable& table) {
    for (const StorageDeviceFacts& device : devices) {
        bool listed = false;
        for (const DeviceEntry& slot : table) {
            if (!hasDevicePath(slot)) break;
            if (equalsIgnoringCase(slot.DiskInterfacePath, device.interfacePath)) {
                listed = true;
                break;
            }
        }
        if (listed) continue;
        auto free = std::find_if(table.begin(), table.end(), [](const DeviceEntry& slot) {
            return slot.DriveType == 0 && slot.DiskInterfacePath.empty() && slot.DriveName.empty();
        });
        if (free == table.end()) continue;  // no room: the device is left out
        takeDevice(*free, device);
        // The kind stands in for the drive type that a volume would have given. Without it
        // usbPass, which stops at DriveType 0, would not reach this slot.
        free->DriveType = device.kind;
    }
}

// Every unit of the device that holds the system lies on the system disk,
// also those without a volume of their own: none of them is ever asked.
void markSystemDiskUnits(DeviceTable& table) {
    for (const DeviceEntry& system : table) {
        if (!hasDevicePath(system)) break;
        // Parent 0 is skipped, as it would tie together devices that merely have no parent. For
        // example, if the system volume's slot has parent 12, a nameless unit with parent 12 is
        // marked too.
        if (!system.OnSystemDisk || system.ParentInstance == 0) continue;
        for (DeviceEntry& slot : table) {
            if (!hasDevicePath(slot)) break;
            if (slot.ParentInstance == system.ParentInstance) slot.OnSystemDisk = true;
        }
    }
}

// The order of the steps matters. Dropping before matching would remove every volume; adding
// before dropping would find fewer free slots; and marking must come last, so that nameless units
// are in the table to be marked.
void devicePass(const DiscoveryServices& services, DeviceTable& table) {
    std::vector<StorageDeviceFacts> devices = services.tree.storageDevices();
    // Later steps read an empty path as a slot without a device, so a device without one cannot be
    // represented in the table.
    std::erase_if(devices, [](const StorageDeviceFacts& d) { return d.interfacePath.empty(); });
    matchVolumes(devices, table);
    dropVolumesWithoutDevice(table);
    addNamelessDevices(devices, table);
    markSystemDiskUnits(table);
}

// ---- USB pass ----

void usbPass(const DiscoveryServices& services, DeviceTable& table) {
    for (const UsbDeviceFacts& usb : services.tree.usbDevices()) {
        if (usb.interfacePath.empty() || usb.deviceInstance == 0) continue;  // 0 is no device-tree handle
        for (DeviceEntry& slot : table) {
            if (slot.DriveType == 0 || slot.DiskInterfacePath.empty()) break;
            // The walk goes on after a match, because the units of one USB device share their
            // parent and each needs these facts.
            if (slot.ParentInstance != usb.deviceInstance) continue;
            slot.UsbDeviceInstance = usb.deviceInstance;
            slot.HubInstance = usb.hubInstance;
            slot.HubPort = usb.hubPort;
            slot.UsbInterfacePath = usb.interfacePath;
            slot.HubInterfacePath = usb.hubInterfacePath;
            // Overrides what the volume query reported and supplies the bus type for nameless
            // units, which were never queried. inquiryPass and foldDevices both skip units whose
            // bus type is not USB.
            slot.BusType = kBusTypeUsb;
        }
    }
}

// ---- inquiry pass ----

bool inInquiryWalk(const DeviceEntry& slot) {
    return !slot.DiskInterfacePath.empty() || !slot.HubInterfacePath.empty();
}

// Only the first unit of a USB device is asked; its siblings take its answer.
bool takeOverFromSibling(const DeviceTable& table, DeviceEntry& slot) {
    for (const DeviceEntry& other : table) {
        if (!inInquiryWalk(other)) break;
        // Byte 6 is the first character of the first tag. Zero there means the sibling holds no
        // reply, as VendorInquiry writes one only on success. If no sibling has a reply, the
        // caller asks this unit itself.
        if (&other == &slot || other.ParentInstance != slot.ParentInstance || other.InquiryReply[6] == 0) continue;
        slot.InquiryReply = other.InquiryReply;
        slot.InquirySetIndex = other.InquirySetIndex;
        slot.CommandSetIndex = other.CommandSetIndex;
        slot.InquiryTagAIndex = other.InquiryTagAIndex;
        slot.InquiryTagBIndex = other.InquiryTagBIndex;
        slot.InquiryOk = other.InquiryOk;
        slot.InquiryLowFlag = other.InquiryLowFlag;
        slot.InquiryHighFlag = other.InquiryHighFlag;
        slot.ControllerModel = other.ControllerModel;
        slot.DeviceInfo = other.DeviceInfo;
        slot.FlashStatus = other.FlashStatus;
        return true;
    }
    return false;
}

// Without direct access a unit that has no volume cannot be opened and yields null. Nameless units
// stand behind the lettered ones in the table, so a sibling with a volume has had its turn by then
// and can lend its answer.
std::unique_ptr<DeviceHandle> openForInquiry(DeviceOpener& opener, const DeviceEntry& slot, bool directDiskAccess) {
    if (directDiskAccess) return opener.openDevicePath(slot.DiskInterfacePath);
    if (slot.DriveName.empty()) return nullptr;
    return opener.openVolume(slot.DriveName, OpenMode::Commands);
}

// Must run before the device information and flash status are read: both commands carry a set
// index that comes from this reply.
void applyInquiry(DeviceEntry& slot, const Config& config) {
    const InquiryFacts facts = parseInquiryReply(slot.InquiryReply, config);
    slot.InquiryLowFlag = facts.lowFlag;
    slot.InquirySetIndex = facts.inquirySetIndex;
    slot.CommandSetIndex = facts.commandSetIndex;
    slot.InquiryTagAIndex = facts.tagAIndex;
    slot.InquiryTagBIndex = facts.tagBIndex;
    slot.FlashStatusSetIndex = facts.flashStatusSetIndex;
    slot.ControllerModel = facts.controllerModel;
    slot.InquiryHighFlag = facts.highFlag;
}

void askController(const DiscoveryServices& services, DeviceEntry& slot, bool directDiskAccess) {
    auto handle = openForInquiry(services.opener, slot, directDiskAccess);
    if (!handle) return;
    {
        // The inner block ends ctx, which is built on *handle, before the handle is destroyed.
        CommandContext ctx{*handle, services.clock, services.config};
        slot.InquiryOk = VendorInquiry(ctx, slot.InquiryReply, static_cast<std::uint16_t>(kInquiryReplySize));
    }
    // Released before the second open, so that the unit is not held through two handles at once.
    handle.reset();
    if (!slot.InquiryOk) return;
    applyInquiry(slot, services.config);

    handle = openForInquiry(services.opener, slot, directDiskAccess);
    if (!handle) return;
    CommandContext ctx{*handle, services.clock, services.config};
    // InquiryOk speaks for the inquiry alone; the results of these two reads do not change it.
    ReadDeviceInfo(ctx, slot.DeviceInfo, slot.CommandSetIndex);
    ReadFlashStatus(ctx, std::span<std::uint8_t, 4>(slot.FlashStatus.data(), 4), slot.FlashStatusSetIndex);
}

void inquiryPass(const DiscoveryServices& services, bool directDiskAccess, DeviceTable& table) {
    for (DeviceEntry& slot : table) {
        if (!inInquiryWalk(slot)) break;
        // Units on the system disk are passed over here, before any vendor command could be sent
        // to them.
        if (slot.OnSystemDisk || slot.BusType != kBusTypeUsb) continue;
        slot.InquiryOk = false;
        slot.InquiryLowFlag = false;
        // Tried first, so that a device whose first unit answered gets one inquiry, however many
        // units it has.
        if (takeOverFromSibling(table, slot)) continue;
        askController(services, slot, directDiskAccess);
    }
}

// Drive ids stay one word that a shell passes as it is.
constexpr std::size_t kDriveIdMaxLength = 160;

// Works byte by byte on at most the first 160 bytes, so each byte of a multi-byte character
// becomes its own '_'. Colons are kept only for the device tree's own names; in a serial they
// would blur the separators of the id.
std::string idText(std::string_view text, bool keepColons) {
    std::string id;
    for (const char c : text.substr(0, kDriveIdMaxLength)) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '_' || c == '-' || (keepColons && c == ':');
        id += keep ? c : '_';
    }
    return id;
}

// Changes only A to F; driveIdOf has checked the digits before calling.
std::string lowerHex(std::string_view digits) {
    std::string text(digits);
    for (char& c : text) {
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Only text is raised to upper case, so the prefix must be given in upper case.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char a = text[i] >= 'a' && text[i] <= 'z' ? static_cast<char>(text[i] - 'a' + 'A') : text[i];
        if (a != prefix[i]) return false;
    }
    return true;
}

// An empty text passes; driveIdOf hands in exactly four characters.
bool isHexDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

}  // namespace

std::string driveIdOf(const StorageDeviceFacts& device) {
    if (!device.driveId.empty()) return idText(device.driveId, true);
    // USB\VID_vvvv&PID_pppp\serial
    const std::string_view id = device.parentInstanceId;
    constexpr std::string_view kVendor = "USB\\VID_";
    constexpr std::string_view kProduct = "&PID_";
    constexpr std::size_t kDigits = 4;
    // 8 + 4 + 5 + 4 + 1 = 22, the index just behind the second backslash.
    constexpr std::size_t kSerialAt = kVendor.size() + kDigits + kProduct.size() + kDigits + 1;
    // The length test comes first because the later tests index up to position 21. It also turns
    // away an id with an empty serial. An interface id such as USB\VID_12AB&PID_00CD&MI_00\7 fails
    // the last test, having '&' at index 21.
    if (id.size() <= kSerialAt || !startsWithNoCase(id, kVendor) ||
        !startsWithNoCase(id.substr(kVendor.size() + kDigits), kProduct) || id[kSerialAt - 1] != '\\') {
        return {};
    }
    const std::string_view vendor = id.substr(kVendor.size(), kDigits);
    const std::string_view product = id.substr(kVendor.size() + kDigits + kProduct.size(), kDigits);
    if (!isHexDigits(vendor) || !isHexDigits(product)) return {};
    // USB\VID_12AB&PID_00CD\X&1 becomes "usb:12ab:00cd:X_1": the serial keeps its letter case, the
    // '&' does not survive.
    return "usb:" + lowerHex(vendor) + ":" + lowerHex(product) + ":" + idText(id.substr(kSerialAt), false);
}

void scanDevices(const DiscoveryServices& services, bool directDiskAccess, DeviceTable& scanTable) {
    // The four passes see one picture of the machine; the next scan sees plugs and pulls.
    const DevicePassScope pass(services.tree);
    // Each pass builds on the one before: device numbers lead to device paths and parents, parents
    // lead to USB facts, and the inquiry needs the bus type and the system-disk marks.
    volumePass(services, scanTable);
    devicePass(services, scanTable);
    usbPass(services, scanTable);
    inquiryPass(services, directDiskAccess, scanTable);
}

}  // namespace qv
