// The system's drives on Linux: reached through the privileged helper.
#include <unistd.h>

#include <ctime>

#include "app/DeviceProgramInstaller.h"
#include "app/DriveConfigFile.h"
#include "cli/CliPlatform.h"
#include "operations/DiscoveryScanner.h"
#include "platform/linux/HelperClient.h"
#include "platform/linux/LinuxProcesses.h"
#include "platform/linux/LinuxVolumeMounter.h"
#include "platform/linux/SharedLoginAttempts.h"
#include "platform/linux/UdevDeviceTree.h"

namespace qv::cli {

namespace {

// The program file reaches a real Free Area through the helper's handle on
// its unit, with block reads and writes: this program has no access of its own.
class LinuxCliPlatform final : public CliPlatform {
public:
    // configSource: the drive configuration placed beside the program (none when null).
    LinuxCliPlatform(std::unique_ptr<linuxhelper::HelperClient> helper, const Config& config, Clock& clock,
                     const std::optional<std::string>& programFile,
                     std::unique_ptr<format::ProgramFileSource> configSource, std::int32_t utcOffsetSeconds)
        : helper_(std::move(helper)),
          locks_(*helper_, clock, kCommandLineDriveWait, kCommandLineDriveWait),
          scanner_(tree_, *helper_, clock, config, LinuxDiskAccessProbe().probeDirectDiskAccess(), &locks_),
          attempts_(makeRuntimeLoginAttempts([](std::string_view name) { return usbPlugKey(name); })) {
        // Without a program file the three pointers stay null, installer() returns null and a
        // configSource that was passed in is not kept.
        if (programFile) {
            programSource_ = std::make_unique<ProgramFileOnDisk>(*programFile);
            // Moved into the member before the next statement calls get() on it; in the other
            // order the installer would be handed null.
            configSource_ = std::move(configSource);
            installer_ = std::make_unique<DeviceProgramInstaller>(*helper_, clock, config, *programSource_,
                                                                  utcOffsetSeconds, configSource_.get());
        }
    }

    DeviceOpener& opener() override { return *helper_; }
    DriveScanner& scanner() override { return scanner_; }
    // The same helper object serves as opener and ejector; the caller gets a plain pointer and
    // does not own it.
    DeviceEjector* ejector() override { return helper_.get(); }
    ProgramFileInstaller* installer() override { return installer_.get(); }
    DriveLocks* driveLocks() override { return &locks_; }
    LoginAttempts* loginAttempts() override { return attempts_.get(); }
    // Mounts are the user's own, made through udisks2 by this process, never by the helper.
    VolumeMounter& mounter() override { return mounter_; }
    // Asks the helper on each call, so one that ended after the start is told too; an empty string
    // means no problem.
    std::string problem() const override {
        return helper_->alive() ? std::string()
                                : "quenvault-helper is not running (authorisation refused, or no polkit agent)";
    }

private:
    // Members are built in declaration order and destroyed in reverse. helper_ comes first because
    // locks_, scanner_ and installer_ are each given *helper_, and so it is also the last of them
    // to go.
    std::unique_ptr<linuxhelper::HelperClient> helper_;
    DriveLocks locks_;
    linuxudev::UdevDeviceTree tree_;
    DiscoveryScanner scanner_;
    std::unique_ptr<LoginAttempts> attempts_;
    std::unique_ptr<ProgramFileOnDisk> programSource_;
    std::unique_ptr<format::ProgramFileSource> configSource_;
    // Declared below both sources so that it is destroyed before them: it was given
    // *programSource_ and a plain pointer to the object configSource_ owns.
    std::unique_ptr<DeviceProgramInstaller> installer_;
    linuxblk::LinuxVolumeMounter mounter_;
};

}  // namespace

// Here the caller supplies the function that gives a drive's key, where the platform's own
// constructor passes usbPlugKey.
std::unique_ptr<LoginAttempts> makeSharedLoginAttempts(
    std::function<std::optional<std::string>(std::string_view driveName)> keyOf) {
    return makeRuntimeLoginAttempts(std::move(keyOf));
}

std::unique_ptr<CliPlatform> makeSystemPlatform(const Config& config, Clock& clock, std::string& error,
                                                const std::optional<std::string>& programFile,
                                                const std::string& configFile, std::int32_t utcOffsetSeconds) {
    const std::vector<std::string> command = linuxhelper::HelperClient::installedHelperCommand();
    // Checked before anything is started, so a missing part is told by its own text and not as a
    // failed start.
    if (const std::string missing = linuxhelper::missingHelperPart(command); !missing.empty()) {
        error = missing;
        return nullptr;
    }
    std::unique_ptr<linuxhelper::HelperClient> helper = linuxhelper::HelperClient::start(command);
    // A null helper and one that is no longer alive count alike; in the second case returning
    // destroys the helper object.
    if (!helper || !helper->alive()) {
        error = linuxhelper::helperNotStartedText();
        return nullptr;
    }
    std::unique_ptr<format::ProgramFileSource> configSource;
    // An empty name leaves the source null, which the constructor takes as no configuration to
    // place.
    if (!configFile.empty()) configSource = std::make_unique<ProgramFileOnDisk>(configFile);
    return std::make_unique<LinuxCliPlatform>(std::move(helper), config, clock, programFile, std::move(configSource),
                                              utcOffsetSeconds);
}

std::unique_ptr<CliPlatform> makeInstalledSystemPlatform(std::optional<Config>& config, Clock& clock,
                                                         std::string& error,
                                                         const std::optional<std::string>& programFile,
                                                         std::int32_t utcOffsetSeconds) {
    linuxhelper::HelperWithConfig started =
        linuxhelper::startHelperForConfig(linuxhelper::HelperClient::installedHelperCommand());
    // Success is judged by the configuration alone; on failure the caller's config is left as it
    // was.
    if (!started.config) {
        error = std::move(started.error);
        return nullptr;
    }
    // Moved to the caller's optional first, since the next statement dereferences config and
    // started ends with this function.
    config = std::move(started.config);
    return std::make_unique<LinuxCliPlatform>(std::move(started.helper), *config, clock, programFile,
                                              driveConfigFileFromMemory(*config, std::time(nullptr)), utcOffsetSeconds);
}

}  // namespace qv::cli
