#pragma once
// ProcessTable and DiskAccessProbe on Linux: the process list is read from
// /proc, programs are started with posix_spawn (no shell), and the disk probe
// opens the first disk of /sys/block for reading and writing.
#include "platform/Processes.h"

namespace qv {

class LinuxProcessTable final : public ProcessTable {
public:
    std::string programFilePath() override;
    std::optional<std::vector<std::string>> runningImageNames() override;
    // Only a program file on a removable drive's volume, outside an installed layout.
    bool programFileNeedsRelocation() override;
    bool startProgram(const std::string& path, const std::vector<std::string>& arguments,
                      const std::string& workingFolder) override;
};

class LinuxDiskAccessProbe final : public DiskAccessProbe {
public:
    bool probeDirectDiskAccess() override;
};

// The program file name of a process from its /proc/<pid>/exe link target or,
// when that cannot be read (another user's process), its first argument.
std::string imageNameFromProcEntry(std::string_view exeTarget, std::string_view cmdline);

}  // namespace qv
