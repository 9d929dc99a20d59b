#pragma once
// What a drive's selection reads: its area map, its security record (whether
// a password is set, the hint, the Protected Area's state) and what the
// selection reads besides. Every other operation works on the record this
// fills.
#include "operations/DriveFailure.h"
#include "operations/DriveServices.h"
#include "operations/DriveTable.h"

namespace qv {

// Reads the drive into its record, holding its session lock; the failed
// attempts counted so far stay. Fails with DriveInUse, or a device error when
// the drive does not open. A drive that opens but does not give all of it is
// read as far as it answers: readout.answered then says the password and the
// area state are not known.
Outcome<Done> readDrive(const DriveServices& services, DriveRecord& drive);

}  // namespace qv
