/*
 * Refills the slot records from a scan and translates device-box items to slots. Since replace
 * also resets the item map, mapItem calls have to come after it.
 */
#include "operations/DriveTable.h"

namespace qv {

void DriveTable::replace(DeviceTable scanned) {
    for (std::size_t slot = 0; slot < kDeviceSlots; ++slot) {
        DriveRecord& record = records_[slot];
        record = DriveRecord{};
        record.device = std::move(scanned[slot]);
        record.security.clear();
    }
    slotMap_.fill(0);
}

void DriveTable::mapItem(int item, std::size_t slot) {
    if (item < 0 || item >= static_cast<int>(kDeviceSlots) || slot >= kDeviceSlots) return;
    // The checks above keep slot below kDeviceSlots, so narrowing it to int8_t loses nothing.
    slotMap_[static_cast<std::size_t>(item)] = static_cast<std::int8_t>(slot);
}

std::optional<std::size_t> DriveTable::slotOfItem(int item) const {
    if (item < 0 || item >= static_cast<int>(kDeviceSlots)) return std::nullopt;
    const int slot = slotMap_[static_cast<std::size_t>(item)];
    if (slot < 0 || slot >= static_cast<int>(kDeviceSlots)) return std::nullopt;
    return static_cast<std::size_t>(slot);
}

}  // namespace qv
