#pragma once
// The running program and the system's process list.
#include <optional>
#include <string>
#include <vector>

namespace qv {

class ProcessTable {
public:
    virtual ~ProcessTable() = default;
    // Full path of the running program file; empty when unknown.
    virtual std::string programFilePath() = 0;
    // The program file name of every running process of this user (in this
    // session where the system tells), this one included; nullopt when the
    // list cannot be taken.
    virtual std::optional<std::vector<std::string>> runningImageNames() { return std::nullopt; }
    // Where the platform keeps count of the desktop program's instances itself:
    // registers this process as one for the rest of its life and returns how
    // many run for this user in this desktop session, this one included.
    // nullopt where instances are counted by image name instead.
    virtual std::optional<int> registerInstance() { return std::nullopt; }
    // Whether a normal start runs from a copy instead of the program file
    // itself, so that the file is not in use on a drive the program may lock
    // or format. Where the program is started from its drive (the usual case
    // on Windows) always; a platform that can tell where the file lies says
    // so only for a file on a removable drive, and never for an installed
    // program.
    virtual bool programFileNeedsRelocation() { return true; }
    // Starts a program with the given arguments in a working folder, without a
    // shell; true when it was started.
    virtual bool startProgram(const std::string& path, const std::vector<std::string>& arguments,
                              const std::string& workingFolder) = 0;
};

// Whether the program can open a disk device for reading and writing.
class DiskAccessProbe {
public:
    virtual ~DiskAccessProbe() = default;
    virtual bool probeDirectDiskAccess() = 0;
};

}  // namespace qv
