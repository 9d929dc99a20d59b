#pragma once
// The drives the main window knows: one record per slot of the device table
// (what discovery found, the area map and the security record read from the
// drive, and what device selection read besides), and the slot map from the
// device box's items to the slots. A device-list rebuild replaces all of it.
#include <array>
#include <cstdint>
#include <optional>

#include "areamap/AreaMap.h"
#include "device/DeviceEntry.h"
#include "operations/DriveServices.h"
#include "security/SecurityRecord.h"

namespace qv {

// What device selection reads besides the AreaMap and the SecurityRecord;
// kept per slot, interpreted by nobody.
struct SelectionReadout {
    std::uint8_t protectedAttribute = 0;  // attribute byte 0 of the first type-3 entry among the first five
    std::optional<TaggedRecord> taggedRecord;
    std::uint8_t flagByte = 0;    // cleared when the tag-5 block says so
    std::uint8_t statusByte = 0;  // beside areaState
    // The area table, the security slots and the area state were all read: without it the
    // record's password and area state are unknown, never "not set" or "locked".
    bool answered = false;
};

// One drive slot.
struct DriveRecord {
    DeviceEntry device;
    AreaMap areaMap;
    SecurityRecord security;
    SelectionReadout readout;
};

class DriveTable {
public:
    // Every record replaced: the scanned entries, with all other state
    // zeroed; the slot map emptied.
    void replace(DeviceTable scanned);
    // Device-box item `item` shows slot `slot` (both 0..25).
    void mapItem(int item, std::size_t slot);
    // The slot a device-box item shows; nullopt when the item or its slot lies outside 0..25.
    std::optional<std::size_t> slotOfItem(int item) const;

    DriveRecord& operator[](std::size_t slot) { return records_.at(slot); }
    const DriveRecord& operator[](std::size_t slot) const { return records_.at(slot); }
    static constexpr std::size_t size() { return kDeviceSlots; }

private:
    std::array<DriveRecord, kDeviceSlots> records_{};
    std::array<std::int8_t, kDeviceSlots> slotMap_{};
};

}  // namespace qv
