#pragma once
// ProcessTable and DiskAccessProbe on Linux: instances are counted through
// the user's instance lock files (InstanceRegistry), programs are started with
// posix_spawn (no shell), and the disk probe opens the first disk of
// /sys/block for reading and writing.
#include <memory>

#include "platform/Processes.h"
#include "platform/linux/InstanceRegistry.h"

namespace qv {

class LinuxProcessTable final : public ProcessTable {
public:
    std::string programFilePath() override;
    // Holds this process's instance slot while the table lives.
    std::optional<int> registerInstance() override;
    // Only a program file on a removable drive's volume, outside an installed layout.
    bool programFileNeedsRelocation() override;
    bool startProgram(const std::string& path, const std::vector<std::string>& arguments,
                      const std::string& workingFolder) override;

private:
    std::unique_ptr<InstanceRegistry> instances_;
};

class LinuxDiskAccessProbe final : public DiskAccessProbe {
public:
    bool probeDirectDiskAccess() override;
};

}  // namespace qv
