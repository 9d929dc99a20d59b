#pragma once
// Builds a FAT32 or FAT16 file system over one area: plans the layout, clears
// the system area, writes boot sectors, FSInfo, the heads of both FATs and the
// first root-directory sector, and on a Free Area written through the area
// binding places the program file in the new volume, with its drive
// configuration beside it.
#include <cstdint>
#include <functional>
#include <string_view>

#include "format/FatLayout.h"
#include "format/ProgramFile.h"
#include "format/SectorWriter.h"
#include "platform/Clock.h"

namespace qv::format {

// Receives the build's progress: done of total steps of this build (the
// area binding reports 10, 20, 30, 40 while clearing, then 50, 70 and 90 of
// 100). The caller lets its user interface catch up there.
using ProgressSink = std::function<void(std::uint32_t done, std::uint32_t total)>;
inline constexpr std::uint32_t kBuildProgressSteps = 100;

struct FormatRequest {
    FatType type = FatType::Fat32;
    Binding binding = Binding::Area;
    std::uint64_t areaSectors = 0;
    std::uint32_t startSector = 0;  // FAT32, area binding: first sector of the volume (also the hidden count)
    std::string_view label;         // bytes of the volume label; empty for none
    bool placeProgramFile = false;  // area binding on the Free Area
};

struct FormatOptions {
    std::int32_t utcOffsetSeconds = 0;         // local zone, for the serial number and the time stamps
    ProgressSink progress;                     // area binding only; may be empty
    ProgramFileSource* programFile = nullptr;  // the file to place; none when null
    ProgramFileSource* configFile = nullptr;   // placed beside the program file as quenvault.conf; none when null
};

enum class FormatError : std::uint8_t {
    None,
    BadArgument,  // an area the builder does not format
    Layout,       // the area cannot hold a volume of this type; nothing written
    Write,        // a sector write failed; the build stopped there
    ProgramFile,  // the program file or its configuration could not be read or written completely
    Verify,       // the drive took a write but did not keep it, even when written once more
};

struct FormatResult {
    FormatError error = FormatError::None;
    bool ok() const { return error == FormatError::None; }
    explicit operator bool() const { return ok(); }
};

FormatResult buildFatVolume(SectorWriter& writer, const FormatRequest& request, Clock& clock,
                            const FormatOptions& options);

}  // namespace qv::format
