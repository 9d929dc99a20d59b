#pragma once
// The platform of the emulator: a folder of plugged emulated drives, seen
// through a device tree and opened through emulated handles. The folder is
// named by a command-line option of the front ends or, failing that, by the
// environment variable QUENVAULT_EMULATOR_DIR.
#include <optional>
#include <string>
#include <string_view>

#include "platform/DeviceTree.h"
#include "platform/DriveLock.h"
#include "platform/PassThrough.h"
#include "platform/emulator/EmulatedDriveLock.h"
#include "platform/emulator/EmulatedHandle.h"
#include "platform/emulator/EmulatorDeviceTree.h"
#include "util/Config.h"

namespace qv {

inline constexpr const char* kEmulatorDirVariable = "QUENVAULT_EMULATOR_DIR";

// The option's value when one is given (and not empty), else the variable's;
// nullopt when neither names a folder.
std::optional<std::string> emulatorFolder(std::optional<std::string_view> optionValue);

// Puts folder into QUENVAULT_EMULATOR_DIR, for the programs this one starts
// (a relaunched copy gets only its switch and finds the folder there).
void passEmulatorFolderOn(const std::string& folder);

class EmulatorPlatform {
public:
    EmulatorPlatform(std::string folder, const Config& config);
    EmulatorPlatform(const EmulatorPlatform&) = delete;
    EmulatorPlatform& operator=(const EmulatorPlatform&) = delete;

    DeviceTree& tree() { return tree_; }
    DeviceOpener& opener() { return opener_; }
    // The drive session locks of this program.
    DriveLocker& locker() { return locker_; }
    EmulatorDeviceTree& emulatedTree() { return tree_; }
    const std::string& folder() const { return tree_.folder(); }

private:
    EmulatorDeviceTree tree_;
    EmulatedDeviceOpener opener_;
    EmulatedDriveLocker locker_;
};

}  // namespace qv
