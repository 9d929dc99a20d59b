#pragma once
// ProcessTable and DiskAccessProbe on Windows: the process list from a
// Toolhelp snapshot (this desktop session's processes), the relaunch through the shell with the
// verb "runas" (the elevation prompt; pass-through needs an administrator's
// rights on Windows), and the disk probe that opens the first disk interface
// for reading and writing.
#include <string>
#include <vector>

#include "platform/Processes.h"

namespace qv::win {

class WindowsProcessTable final : public ProcessTable {
public:
    std::string programFilePath() override;
    std::optional<std::vector<std::string>> runningImageNames() override;
    // Starts the program elevated ("runas"), shown normally; true when the
    // shell started it (false when the user refused, or it is missing).
    bool startProgram(const std::string& path, const std::vector<std::string>& arguments,
                      const std::string& workingFolder) override;
};

class WindowsDiskAccessProbe final : public DiskAccessProbe {
public:
    bool probeDirectDiskAccess() override;
};

// One command line of the arguments, each quoted so that the C run-time's
// parser gives them back unchanged.
std::wstring quoteArguments(const std::vector<std::string>& arguments);

}  // namespace qv::win
