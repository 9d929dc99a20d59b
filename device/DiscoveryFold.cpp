// The fold: the units of one USB device become one entry of the device table.
#include "device/Discovery.h"
#include "device/DiscoveryText.h"

namespace qv {
namespace {

// A secured unit's name has a maker prefix before the suffix; the bound keeps
// the whole name inside an entry's text.
constexpr std::size_t kSecuredNameMinUnits = 25;
constexpr std::size_t kSecuredNameMaxUnits = 247;

// "(sdb) " for a unit with a volume name, "(Unknow)" for one without.
std::string unitLabel(const DeviceEntry& slot) {
    if (slot.DriveName.empty()) return "(Unknow)";
    return "(" + slot.DriveName + ") ";
}

void placeUnitName(DeviceEntry& entry, const DeviceEntry& unit) {
    if (isSecuredUnitName(unit.FriendlyName)) {
        entry.SecuredDriveName = unit.DriveName;
    } else {
        entry.PublicDriveName = unit.DriveName;
    }
}

DeviceEntry* findDevice(DeviceTable& table, std::uint32_t parentInstance) {
    for (DeviceEntry& entry : table) {
        if (entry.empty()) return nullptr;
        if (entry.ParentInstance == parentInstance) return &entry;
    }
    return nullptr;
}

DeviceEntry* firstFree(DeviceTable& table) {
    for (DeviceEntry& entry : table) {
        if (entry.empty()) return &entry;
    }
    return nullptr;
}

}  // namespace

bool isSecuredUnitName(std::string_view friendlyName) {
    const std::size_t units = utf16Length(friendlyName);
    return units >= kSecuredNameMinUnits && units <= kSecuredNameMaxUnits && friendlyName.ends_with(kSecuredUnitSuffix);
}

void foldDevices(const DeviceTable& scanTable, DeviceTable& deviceTable) {
    for (const DeviceEntry& unit : scanTable) {
        if (unit.empty()) break;
        if (unit.BusType != kBusTypeUsb || unit.OnSystemDisk) continue;
        if (DeviceEntry* entry = findDevice(deviceTable, unit.ParentInstance)) {
            entry->DisplayLabel = boundText(entry->DisplayLabel + unitLabel(unit), kEntryTextUnits);
            placeUnitName(*entry, unit);
            continue;
        }
        DeviceEntry* entry = firstFree(deviceTable);
        if (!entry) break;
        *entry = unit;
        entry->DisplayLabel = boundText("Disk " + unitLabel(unit), kEntryTextUnits);
        placeUnitName(*entry, unit);
    }
}

}  // namespace qv
