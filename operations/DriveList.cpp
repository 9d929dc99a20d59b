/*
 * Scans into a fresh table and, unless a drive was in use, moves it into the caller's table and
 * numbers the supported drives.
 */
#include "operations/DriveList.h"

#include "operations/DriveLocks.h"

namespace qv {

namespace {

bool emptySlot(const DeviceEntry& entry) { return entry.HubInterfacePath.empty() && entry.DiskInterfacePath.empty(); }

}  // namespace

Outcome<DriveList> listDrives(const DriveServices& services, DriveTable& table) {
    // Opened before the scan, because gaveUp compares with the count taken here.
    const DriveLocks::RefreshScope refresh(services.driveLocks);
    DeviceTable scanned{};
    services.scanner.scanAndFold(scanned);
    if (refresh.gaveUp()) return Failure::DriveInUse;
    table.replace(std::move(scanned));

    DriveList list;
    for (std::size_t slot = 0; slot < kDeviceSlots; ++slot) {
        const DeviceEntry& entry = table[slot].device;
        if (emptySlot(entry)) break;
        if (services.scanner.isUnanswered(entry)) ++list.unanswered;
        if (!services.scanner.isSupported(entry)) continue;
        // The size before the push is the item number: with slot 0 unsupported and slot 1
        // supported, item 0 maps to slot 1.
        table.mapItem(static_cast<int>(list.drives.size()), slot);
        list.drives.push_back(ListedDrive{slot, entry.DisplayLabel});
    }
    return list;
}

}  // namespace qv
