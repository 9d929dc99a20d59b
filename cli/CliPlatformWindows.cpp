// The system's drives on Windows: reached directly through the pass-through,
// which needs an administrator's rights (run the command line elevated).
#include "app/DeviceProgramInstaller.h"
#include "cli/CliPlatform.h"
#include "operations/DiscoveryScanner.h"
#include "platform/windows/WindowsDeviceHandle.h"
#include "platform/windows/WindowsDeviceTree.h"
#include "platform/windows/WindowsDriveLock.h"
#include "platform/windows/WindowsEject.h"
#include "platform/windows/WindowsProcesses.h"

namespace qv::cli {

namespace {

// One opener_ is shared by the scanner, the drive locks and the installer. loginAttempts(),
// mounter() and problem() are not overridden here, so the base class's versions apply.
class WindowsCliPlatform final : public CliPlatform {
public:
    WindowsCliPlatform(const Config& config, Clock& clock, const std::optional<std::string>& programFile,
                       const std::string& configFile, std::int32_t utcOffsetSeconds)
        : locker_(tree_, opener_),
          locks_(locker_, clock, kCommandLineDriveWait, kCommandLineDriveWait),
          scanner_(tree_, opener_, clock, config, win::WindowsDiskAccessProbe().probeDirectDiskAccess(), &locks_) {
        // No program file means no installer, and configFile is then ignored even when it is
        // given.
        if (programFile) {
            programSource_ = std::make_unique<ProgramFileOnDisk>(*programFile);
            // With an empty name configSource_ stays null and the installer is passed a null
            // pointer.
            if (!configFile.empty()) configSource_ = std::make_unique<ProgramFileOnDisk>(configFile);
            installer_ = std::make_unique<DeviceProgramInstaller>(opener_, clock, config, *programSource_,
                                                                  utcOffsetSeconds, configSource_.get());
        }
    }

    DeviceOpener& opener() override { return opener_; }
    DriveScanner& scanner() override { return scanner_; }
    DeviceEjector* ejector() override { return &ejector_; }
    ProgramFileInstaller* installer() override { return installer_.get(); }
    DriveLocks* driveLocks() override { return &locks_; }

private:
    // The order matters: tree_ and opener_ must exist before locker_ is given them, locker_ before
    // locks_, and locks_ before scanner_ takes its address. Destruction runs the other way.
    win::WindowsDeviceTree tree_;
    win::WindowsDeviceOpener opener_;
    win::WindowsEjector ejector_;
    win::WindowsDriveLocker locker_;
    DriveLocks locks_;
    DiscoveryScanner scanner_;
    std::unique_ptr<ProgramFileOnDisk> programSource_;
    std::unique_ptr<ProgramFileOnDisk> configSource_;
    // Declared last, so it is destroyed before the two sources it was given.
    std::unique_ptr<DeviceProgramInstaller> installer_;
};

}  // namespace

// Windows keeps no runtime folder of the user's session here: each run counts on its own.
std::unique_ptr<LoginAttempts> makeSharedLoginAttempts(std::function<std::optional<std::string>(std::string_view)>) {
    // The key function is never called, and the caller has to expect null.
    return nullptr;
}

// The error text is left untouched, since no step here reports a failure through it; the result is
// not null.
std::unique_ptr<CliPlatform> makeSystemPlatform(const Config& config, Clock& clock, std::string&,
                                                const std::optional<std::string>& programFile,
                                                const std::string& configFile, std::int32_t utcOffsetSeconds) {
    return std::make_unique<WindowsCliPlatform>(config, clock, programFile, configFile, utcOffsetSeconds);
}

// Windows has no installed layout with a root-only configuration: the program
// reads the file beside it.
std::unique_ptr<CliPlatform> makeInstalledSystemPlatform(std::optional<Config>&, Clock&, std::string& error,
                                                         const std::optional<std::string>&, std::int32_t) {
    // Nothing is built on this path: config stays as the caller left it, and the result is always
    // null with this text.
    error = "no drive configuration: put quenvault.conf beside the program";
    return nullptr;
}

}  // namespace qv::cli
