#pragma once
// The drives the command line works on: the system's (through the privileged
// helper) or a folder of emulated ones. Either way the platform also tells
// which program file a freshly formatted Free Area receives, and how.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/AppServices.h"
#include "format/ProgramFile.h"
#include "operations/DriveLocks.h"
#include "platform/Clock.h"
#include "platform/Eject.h"
#include "platform/LocalZone.h"
#include "platform/ProgramFileOnDisk.h"
#include "platform/VolumeMounter.h"
#include "util/Config.h"

namespace qv::cli {

class CliPlatform {
public:
    virtual ~CliPlatform() = default;
    virtual DeviceOpener& opener() = 0;
    virtual DriveScanner& scanner() = 0;
    virtual DeviceEjector* ejector() { return nullptr; }
    virtual ProgramFileInstaller* installer() { return nullptr; }
    // The drive session locks, waited for as a command line does; none without drives.
    virtual DriveLocks* driveLocks() { return nullptr; }
    // The failed password attempts every program of the user shares; none: this run counts on its own.
    virtual LoginAttempts* loginAttempts() { return nullptr; }
    // Why no drive can be reached (the helper ended, for instance); empty when nothing is known.
    virtual std::string problem() const { return {}; }
    // Mounts the areas' file systems for the user; where the system has no
    // mount service, one that answers NotAvailable and the program mounts nothing.
    virtual VolumeMounter& mounter() { return noMounter_; }

private:
    NoVolumeMounter noMounter_{"no mount service on this system: the program mounts nothing itself"};
};

// The emulated drives in folder. A Free Area the format run formats receives
// programFile through the drive's own unit, as on a real drive, with the drive
// configuration configFile beside it.
std::unique_ptr<CliPlatform> makeEmulatorPlatform(const std::string& folder, const Config& config, Clock& clock,
                                                  const std::optional<std::string>& programFile,
                                                  const std::string& configFile, std::int32_t utcOffsetSeconds = 0);

// No drives at all, for the commands that need none.
std::unique_ptr<CliPlatform> makeDrivelessPlatform();

// The system's drives (CliPlatformLinux.cpp: through the privileged helper;
// CliPlatformWindows.cpp: directly); nullptr (with the reason in error) when
// they cannot be reached. A Free Area the format run formats receives
// programFile (none when nullopt) with the drive configuration configFile
// beside it, time-stamped in the local zone given.
std::unique_ptr<CliPlatform> makeSystemPlatform(const Config& config, Clock& clock, std::string& error,
                                                const std::optional<std::string>& programFile = std::nullopt,
                                                const std::string& configFile = {}, std::int32_t utcOffsetSeconds = 0);

// The failed password attempts kept in the user's runtime folder, for drives
// whose plug key keyOf gives; nullptr where the system has no such folder
// (CliPlatformLinux.cpp, CliPlatformWindows.cpp).
std::unique_ptr<LoginAttempts> makeSharedLoginAttempts(
    std::function<std::optional<std::string>(std::string_view driveName)> keyOf);

// The system's drives for an installed program, whose drive configuration
// only the privileged side may read (CliPlatformLinux.cpp: the helper hands it
// over as it starts): config receives it, and a Free Area the format run
// formats receives programFile with a quenvault.conf written from it. nullptr
// (with the reason in error) when the helper cannot be started, is not
// authorised or refuses its configuration.
std::unique_ptr<CliPlatform> makeInstalledSystemPlatform(std::optional<Config>& config, Clock& clock,
                                                         std::string& error,
                                                         const std::optional<std::string>& programFile,
                                                         std::int32_t utcOffsetSeconds);

}  // namespace qv::cli
