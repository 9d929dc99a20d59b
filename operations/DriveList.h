#pragma once
// The drives plugged in: one scan of the system, folded into the drive table,
// and the supported drives in the table's order, each with the label the
// device box shows for it.
#include <cstddef>
#include <string>
#include <vector>

#include "operations/DriveFailure.h"
#include "operations/DriveServices.h"
#include "operations/DriveTable.h"

namespace qv {

struct ListedDrive {
    std::size_t slot = 0;  // the drive table's slot: table[slot] is its record
    std::string label;     // as the device box shows it ("Disk (sdb) (sdc) ", "Disk (a) (Unknow)")
};

struct DriveList {
    std::vector<ListedDrive> drives;  // the supported drives; item i of the device box is drives[i]
    // Entries that carry this program's USB identifiers but did not answer its
    // inquiry: not listed, and not "no drive" either.
    int unanswered = 0;
};

// Scans the drives and replaces the table with what was found: every record
// starts empty (nothing read yet), and item i of the list is mapped to its
// slot. A list waits for no drive: one another program holds at the scan
// fails it with DriveInUse, and the table is left as it was.
Outcome<DriveList> listDrives(const DriveServices& services, DriveTable& table);

}  // namespace qv
