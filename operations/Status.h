#pragma once
// A drive's state as the Status page tells it, read from the drive again.
#include "operations/DriveFailure.h"
#include "operations/DriveServices.h"
#include "operations/DriveStatus.h"
#include "operations/DriveTable.h"

namespace qv {

// Reads the area table again (holding the drive's session lock) and tells the
// drive's sizes, password and Protected Area from the record its selection
// read. Fails with DriveInUse, NeedsSetup (the table and the units disagree),
// or a device error when the drive gives no allocation unit or its record
// could not be read.
Outcome<DriveStatus> status(const DriveServices& services, DriveRecord& drive);

// The record a status shows: the failures that have a state of their own
// (in use, not answering, needs setup) become it, sizes unknown.
DriveStatus shownStatusOf(const Outcome<DriveStatus>& outcome);

}  // namespace qv
