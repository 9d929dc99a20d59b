#pragma once
// Dividing a drive anew: the user space split between a Protected Area and a
// Free Area by the split rule, both formatted, no password afterwards
// (setup/DivisionRun.h does the writes). The question before it is the front
// end's: it calls planDivide, asks, then runDivide (or divide, which does
// both under one hold of the drive).
#include <cstdint>
#include <optional>
#include <string_view>

#include "operations/DriveFailure.h"
#include "operations/DriveServices.h"
#include "operations/DriveTable.h"
#include "setup/DivisionRun.h"
#include "setup/SplitRule.h"

namespace qv {

// The split rule's scale: the positions of the setup slider, 0..kSplitScale.
inline constexpr std::uint32_t kSplitScale = 256;

// What a divide is asked for: a position on the split rule's scale, or a size for one area.
struct SplitRequest {
    enum class Kind : std::uint8_t { Position, AreaSize };
    Kind kind = Kind::Position;
    std::uint32_t position = 0;                 // Position: 0..kSplitScale (larger values count as the right end)
    SizeTarget target = SizeTarget::Protected;  // AreaSize: the area the size is for
    std::uint32_t sectors = 0;                  // AreaSize

    static SplitRequest at(std::uint32_t position) { return {Kind::Position, position, SizeTarget::Protected, 0}; }
    static SplitRequest size(SizeTarget target, std::uint32_t sectors) { return {Kind::AreaSize, 0, target, sectors}; }
};

// The request over a user space of userSectors with the allocation unit: the
// position it comes to and its split (choice), or for a size the drive cannot
// give none, with the sizes it can. nullopt when the user space cannot be
// divided at all (it cannot keep the smallest Free Area).
std::optional<SizeRequest> resolveSplit(std::uint32_t userSectors, std::uint32_t unit, const SplitRequest& request);

// What a checked divide will write.
struct DividePlan {
    std::uint32_t position = 0;  // on the split rule's scale
    AreaSplit split;
    SizeRequest sizes;  // what the drive can give the area a size was asked for
};

// How a divide ended.
struct Divided {
    AreaSplit split;
    bool programFilePlaced = false;  // the new Free Area received the program file
    bool withProtectedArea() const { return split.protectedSectors > 0; }
};

// The steps a divide's DeviceError or DriveGone names.
inline constexpr std::string_view kStepDivideReadAreas = "read the area table";
inline constexpr std::string_view kStepDivideUserSpace = "find the user space";
inline constexpr std::string_view kStepDivideHoldVolumes = "hold the volumes";
inline constexpr std::string_view kStepDivideOpen = "open the drive";
inline constexpr std::string_view kStepDivide = "divide the drive";

// Checks what a divide needs, writing nothing: the drive session lock
// (DriveInUse), the drive answers with its area map, re-read into the record
// (DriveGone or DeviceError, step kStepDivideReadAreas), a user space (a damaged
// table is replaced by the controller's capacity; DeviceError, kStepDivideUserSpace),
// no unit held open elsewhere (VolumeInUse; a lock the system refused
// otherwise: DeviceError, kStepDivideHoldVolumes), and the request on the split rule
// (TooSmall, SizeRefused).
Outcome<DividePlan> planDivide(const DriveServices& services, DriveRecord& drive, const SplitRequest& request);

// The job a plan comes to on the drive (the program file and configuration
// from services).
DivisionJob divisionJob(const DriveServices& services, const DriveRecord& drive, const AreaSplit& split);

// Runs a division under the drive session lock (taken again at once when the
// caller holds it). Sizes that do not fill the user space are settled
// (settleDivision; SizeRefused when they cannot be). DriveGone with
// kStepDivideOpen when the drive's volume does not open (nothing was sent);
// DeviceError or DriveGone with kStepDivide when a step failed.
Outcome<Divided> runDivide(const DriveServices& services, const DivisionJob& job, const StepProgress& progress);

// planDivide and runDivide under one hold of the drive, then the eject
// request (services.ejector) once the drive is given back.
Outcome<Divided> divide(const DriveServices& services, DriveRecord& drive, const SplitRequest& request,
                        const StepProgress& progress);

}  // namespace qv
