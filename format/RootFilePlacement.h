#pragma once
// Places the program file, and its drive configuration beside it when one is
// given, into the root folder of a volume this builder has just formatted (FAT32 or FAT16, the root folder empty apart
// from the volume label), reading and writing the volume through a BlockDevice. Everything is checked before the first
// write; the file's data goes down first, then its cluster chain in both FATs, its directory entries and, on FAT32, the
// FSInfo counts, so an interrupted placement never leaves an entry pointing at stale sectors.
#include <cstdint>

#include "format/BlockDevice.h"
#include "format/LocalTime.h"
#include "format/ProgramFile.h"

namespace qv::format {

enum class PlaceError : std::uint8_t {
    None,
    NotOurVolume,  // no boot sector of ours, sizes outside the unit, or a root folder in use
    NoRoom,        // the file does not fit in the free clusters after the root directory
    ProgramFile,   // a file could not be queried, opened or read completely
    Read,          // a sector read failed; nothing written
    Write,         // a sector write failed; the placement stopped there
};

struct PlaceResult {
    PlaceError error = PlaceError::None;
    bool ok() const { return error == PlaceError::None; }
    explicit operator bool() const { return ok(); }
};

// now: the local time the entries give as the file's creation. config, when
// not null, goes into the clusters after the program as quenvault.conf; a
// configuration that cannot be queried or opened is left out and the program
// goes alone.
PlaceResult placeProgramFileInRoot(BlockDevice& device, ProgramFileSource& file, const LocalTime& now,
                                   ProgramFileSource* config = nullptr);

}  // namespace qv::format
