#pragma once
// Formatting a drive's areas again on their own units, keeping the split and
// the password. The Protected Area is formatted only while it is unlocked;
// each unit is opened, locked, formatted, dismounted, unlocked and closed
// before the next; the Free Area then receives the program file. A Protected
// Area whose format fails does not keep the Free Area from being formatted;
// the run then ends with that failure. A unit held open elsewhere stops the
// run before anything is written. The question before it is the front end's:
// it calls planFormat, asks, then runFormat (or formatAreas, which does both under
// one hold of the drive).
#include <cstdint>
#include <optional>
#include <string_view>

#include "areamap/AreaMap.h"
#include "device/DeviceEntry.h"
#include "operations/DriveFailure.h"
#include "operations/DriveServices.h"
#include "operations/DriveTable.h"
#include "security/SecurityRecord.h"
#include "setup/DivisionRun.h"

namespace qv {

inline constexpr std::uint32_t kFormatSteps = 282;     // a format's progress counts in steps of the whole run
inline constexpr std::uint32_t kVolumeSettleMs = 500;  // wait before dismounting (and after unlocking)

// What became of one area.
enum class AreaFormat : std::uint8_t {
    Formatted,   // formatted afresh
    Skipped,     // nothing to format: the area has no size, or the Protected Area is locked
    NotReached,  // the run stopped before this area
    OpenFailed,  // the area's unit did not open
    InUse,       // the area's unit could not be held alone
    Failed,      // the format itself failed
    WrongSize,   // the unit is smaller than the area table gives: nothing written
};

// What became of each area, and whether the Free Area received the program file.
struct AreaFormats {
    AreaFormat protectedArea = AreaFormat::NotReached;
    AreaFormat freeArea = AreaFormat::NotReached;
    bool programFilePlaced = false;
};

// What a checked format will do: the sizes the area table gives.
struct FormatPlan {
    std::uint32_t protectedSectors = 0;
    std::uint32_t freeSectors = 0;
    bool protectedDue = false;  // the Protected Area has a size and is unlocked
};

// A run's areas, and its failure when it did not complete: VolumeInUse (a unit
// held open elsewhere), NeedsSetup (a unit smaller than the table gives),
// DriveGone (the drive went away) or DeviceError (a unit did not open, hold
// or format), with the step kStepFormatProtected or kStepFormatFree, or
// kStepPlaceProgramFile when the program file's writes failed or did not read back.
struct FormatRun {
    AreaFormats areas;
    std::optional<DriveFailure> failure;
};

// The steps a format's failure names.
inline constexpr std::string_view kStepFormatReadAreas = "read the area table";
inline constexpr std::string_view kStepFormatProtected = "format the Protected Area";
inline constexpr std::string_view kStepFormatFree = "format the Free Area";
inline constexpr std::string_view kStepPlaceProgramFile = "place the program file on the Free Area";

// Checks what a format needs, writing nothing: the drive session lock
// (DriveInUse), the drive answers with its area map, re-read into the record
// (DriveGone or DeviceError, step kStepFormatReadAreas), and the table agrees
// with the units the controller presents (NeedsSetup).
Outcome<FormatPlan> planFormat(const DriveServices& services, DriveRecord& drive);

// Formats the areas of device (record: whether the Protected Area is open)
// with the given sizes, under the drive session lock (taken again at once
// when the caller holds it; DriveInUse in failure when another program keeps it).
FormatRun runFormat(const DriveServices& services, const DeviceEntry& device, const SecurityRecord& record,
                    std::uint32_t protectedSectors, std::uint32_t freeSectors, const StepProgress& progress);

// planFormat and runFormat under one hold of the drive.
Outcome<AreaFormats> formatAreas(const DriveServices& services, DriveRecord& drive, const StepProgress& progress);

}  // namespace qv
