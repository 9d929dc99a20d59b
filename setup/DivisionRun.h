#pragma once
// Dividing a drive anew, inside one command session: sends the new area
// layout, formats the Protected Area and the Free Area through the area
// binding (the Free Area receives the program file), erases the Protected
// Area's security block, so the drive has no password afterwards, and writes
// a fresh area table. Before the layout changes, the table is written without
// a Protected Area: a run stopped in between leaves a drive whose table and
// units disagree, which reads as needing setup.
#include <cstdint>
#include <functional>
#include <optional>

#include "areamap/AreaMap.h"
#include "device/CommandContext.h"
#include "device/DeviceEntry.h"
#include "format/ProgramFile.h"
#include "security/SecurityRecord.h"
#include "setup/WrittenPart.h"

namespace qv {

// A division's progress counts in steps of the whole run.
inline constexpr std::uint32_t kDivisionSteps = 282;

// done of total steps so far.
using StepProgress = std::function<void(std::uint32_t done, std::uint32_t total)>;

// What a division needs: the drive, its record (the slot the run clears),
// its area map (capacity and user space) and the two sizes, which fill the
// user space.
struct DivisionJob {
    DeviceEntry device;
    SecurityRecord record;
    AreaMap map;
    std::uint32_t protectedSectors = 0;
    std::uint32_t freeSectors = 0;
    format::ProgramFileSource* programFile = nullptr;  // placed on the new Free Area (none when null)
    format::ProgramFileSource* configFile = nullptr;   // placed beside it as quenvault.conf (none when null)
    std::int32_t utcOffsetSeconds = 0;
};

// How a division ended.
enum class SetupRun : std::uint8_t {
    NotStarted,                // the sizes do not fit the drive or its volume did not open: nothing written or told
    Done,                      // divided with a Protected Area
    DoneWithoutProtectedArea,  // divided without one
    Failed,                    // a step failed
};

struct DivisionResult {
    SetupRun run = SetupRun::NotStarted;
    bool programFilePlaced = false;           // the new Free Area received the program file
    WrittenPart written = WrittenPart::None;  // Failed: what was being written when the run stopped
    bool notKept = false;  // Failed: the drive took every command, but the part did not read back as written
};

// Brings the sizes back to a pair that fills the user space (userSectors): the
// smaller of the two stays and the larger is derived from it; the Free Area
// keeps at least kMinFreeAreaSectors. False when the Protected Area is larger
// than the user space or the user space cannot keep the smallest Free Area.
bool settleDivision(std::uint32_t userSectors, std::uint32_t& protectedSectors, std::uint32_t& freeSectors);

// Runs the division on an open command context: the session handshake, the
// writes in their safe order with a read-back of each, and the closing
// handshake. The sizes must fill the user space (settleDivision).
DivisionResult runDivision(CommandContext& ctx, const DivisionJob& job, const StepProgress& progress);

}  // namespace qv
