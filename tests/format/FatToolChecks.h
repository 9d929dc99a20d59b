#pragma once
// Checks a volume image with the system's FAT tools, as gtest failures:
// fsck.fat -n finds nothing but the label that lives only in the root
// directory, mdir shows the label, and mcopy gives back the program file and
// the drive configuration beside it byte for byte. A missing tool is a
// failure, never a pass.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv::format::testing {

struct VolumeExpectation {
    std::string label;
    std::vector<std::uint8_t> programFile;  // empty: the volume holds no program file
    std::vector<std::uint8_t> configFile;   // empty: no quenvault.conf beside it
    std::optional<std::uint64_t> usedClusters;
    std::optional<std::uint64_t> totalClusters;
};

void checkVolumeWithTools(const std::string& imagePath, const VolumeExpectation& expected);

}  // namespace qv::format::testing
