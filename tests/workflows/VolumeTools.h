#pragma once
// Looks at a formatted area of an emulated drive with the system's FAT tools.
#include <cstdint>
#include <string>

namespace qv::testing {

struct ToolRun {
    int exitCode = -1;
    std::string output;
};

// Copies sectors [first, first + count) of an image into a sparse file.
void extractArea(const std::string& imagePath, std::uint64_t first, std::uint64_t count, const std::string& outPath);
// Runs a shell command line (all arguments quoted by the caller) and collects its output.
ToolRun runTool(const std::string& commandLine);
// fsck.fat -n on a volume file.
ToolRun checkVolume(const std::string& volumePath);
// The bytes of a root-folder file of a volume file, read with mtools.
ToolRun readVolumeFile(const std::string& volumePath, const std::string& name);
std::string quoted(const std::string& text);
// Expects fsck.fat to find nothing wrong with the volume file, apart from the
// boot sector carrying no label while the root folder's label entry does.
void expectCleanVolume(const std::string& volumePath);

}  // namespace qv::testing
