/*
 * Compiles the FAT32 and FAT16 loader bytes into the program and hands them out as fixed-size
 * views of static data.
 */
#include "format/BootCode.h"

namespace qv::format {
namespace {

constexpr std::uint8_t kFat32Loader[] = {
#include "format/Fat32Loader.inc"
};
constexpr std::uint8_t kFat16Loader[] = {
#include "format/Fat16Loader.inc"
};
// An included table of the wrong length stops the build here.
static_assert(sizeof(kFat32Loader) == kFat32LoaderBytes);
static_assert(sizeof(kFat16Loader) == kFat16LoaderBytes);

}  // namespace

std::span<const std::uint8_t, kFat32LoaderBytes> fat32Loader() { return std::span(kFat32Loader); }
std::span<const std::uint8_t, kFat16LoaderBytes> fat16Loader() { return std::span(kFat16Loader); }

}  // namespace qv::format
