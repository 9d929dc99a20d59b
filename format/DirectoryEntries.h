#pragma once
// The entries of the first root-directory sector: the volume label and, for
// each file placed in a fresh volume, three entries: two long-name entries
// and the short one. The files are the program "Dravik Quenvault.exe"
// (DRAVIK~1EXE) and its drive configuration "quenvault.conf" (QUENVA~1CON).
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "format/LocalTime.h"

namespace qv::format {

inline constexpr std::size_t kDirEntrySize = 32;
using DirEntry = std::array<std::uint8_t, kDirEntrySize>;

inline constexpr std::string_view kProgramFileName = "Dravik Quenvault.exe";
inline constexpr std::string_view kProgramShortName = "DRAVIK~1EXE";
inline constexpr std::string_view kConfigFileName = "quenvault.conf";
inline constexpr std::string_view kConfigShortName = "QUENVA~1CON";
inline constexpr std::size_t kProgramFileEntries = 3;

// A file of the root folder by its long name (ASCII, 14 to 25 characters:
// exactly two long-name entries) and its short name (11 bytes, padded).
struct RootFileName {
    std::string_view longName;
    std::string_view shortName;
};
inline constexpr RootFileName kProgramFile{kProgramFileName, kProgramShortName};
inline constexpr RootFileName kConfigFile{kConfigFileName, kConfigShortName};

// Checksum of an 11-byte short name as the long-name entries carry it.
std::uint8_t shortNameChecksum(std::span<const std::uint8_t, 11> name);

// The volume-label entry: the label's bytes (at most 11, padded with spaces),
// attribute 0x08, write time and date of the build.
DirEntry volumeLabelEntry(std::string_view label, const LocalTime& now);

struct ProgramFileEntry {
    std::uint32_t firstCluster = 0;  // 0 for an empty file
    std::uint32_t sizeBytes = 0;
    LocalTime created;   // creation time and date, last-access date
    LocalTime modified;  // last-write time and date
};

// The long-name entries (sequence 0x42 then 0x01) followed by the short entry.
std::array<DirEntry, kProgramFileEntries> rootFileEntries(const RootFileName& name, const ProgramFileEntry& file);
inline std::array<DirEntry, kProgramFileEntries> programFileEntries(const ProgramFileEntry& file) {
    return rootFileEntries(kProgramFile, file);
}

}  // namespace qv::format
