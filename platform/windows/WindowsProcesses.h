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
    // A copy runs only for a program file on a removable drive (a USB stick,
    // a CD-ROM unit, any disk on the USB bus): never for a program installed
    // on a fixed disk or started from a network share.
    bool programFileNeedsRelocation() override;
    // Starts the program elevated ("runas"), shown normally; true when the
    // shell started it (false when the user refused, or it is missing). The
    // program started is always this program's copy, in a folder its user
    // may write: the file is opened so that no one can change, rename or
    // delete it until the start is done, and it starts only when it holds
    // this program's bytes exactly.
    bool startProgram(const std::string& path, const std::vector<std::string>& arguments,
                      const std::string& workingFolder) override;
};

// Whether a program file on a drive of this type (GetDriveType), on the USB
// bus or not, runs from a copy.
bool relocationNeededOn(unsigned driveType, bool onUsbBus);

class WindowsDiskAccessProbe final : public DiskAccessProbe {
public:
    bool probeDirectDiskAccess() override;
};

// One command line of the arguments, each quoted so that the C run-time's
// parser gives them back unchanged.
std::wstring quoteArguments(const std::vector<std::string>& arguments);

}  // namespace qv::win
