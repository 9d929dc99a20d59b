// The system's drives on Linux: reached through the privileged helper.
#include <unistd.h>

#include "app/DeviceProgramInstaller.h"
#include "app/DiscoveryScanner.h"
#include "cli/CliPlatform.h"
#include "platform/linux/HelperClient.h"
#include "platform/linux/LinuxProcesses.h"
#include "platform/linux/SharedLoginAttempts.h"
#include "platform/linux/UdevDeviceTree.h"

namespace qv::cli {

namespace {

// The program file reaches a real Free Area through the helper's handle on
// its unit, with block reads and writes: this program has no access of its own.
class LinuxCliPlatform final : public CliPlatform {
public:
    LinuxCliPlatform(std::unique_ptr<linuxhelper::HelperClient> helper, const Config& config, Clock& clock,
                     const std::optional<std::string>& programFile, const std::string& configFile,
                     std::int32_t utcOffsetSeconds)
        : helper_(std::move(helper)),
          locks_(*helper_, clock, kCommandLineDriveWait, kCommandLineDriveWait),
          scanner_(tree_, *helper_, clock, config, LinuxDiskAccessProbe().probeDirectDiskAccess(), &locks_),
          attempts_(makeRuntimeLoginAttempts([](std::string_view name) { return usbPlugKey(name); })) {
        if (programFile) {
            programSource_ = std::make_unique<ProgramFileOnDisk>(*programFile);
            if (!configFile.empty()) configSource_ = std::make_unique<ProgramFileOnDisk>(configFile);
            installer_ = std::make_unique<DeviceProgramInstaller>(*helper_, clock, config, *programSource_,
                                                                  utcOffsetSeconds, configSource_.get());
        }
    }

    DeviceOpener& opener() override { return *helper_; }
    DriveScanner& scanner() override { return scanner_; }
    DeviceEjector* ejector() override { return helper_.get(); }
    ProgramFileInstaller* installer() override { return installer_.get(); }
    DriveLocks* driveLocks() override { return &locks_; }
    LoginAttempts* loginAttempts() override { return attempts_.get(); }
    std::string problem() const override {
        return helper_->alive() ? std::string()
                                : "quenvault-helper is not running (authorisation refused, or no polkit agent)";
    }

private:
    std::unique_ptr<linuxhelper::HelperClient> helper_;
    DriveLocks locks_;
    linuxudev::UdevDeviceTree tree_;
    DiscoveryScanner scanner_;
    std::unique_ptr<LoginAttempts> attempts_;
    std::unique_ptr<ProgramFileOnDisk> programSource_;
    std::unique_ptr<ProgramFileOnDisk> configSource_;
    std::unique_ptr<DeviceProgramInstaller> installer_;
};

// What is missing of the command that starts the helper ({pkexec, helper}); empty when both are there.
std::string missingHelperPart(const std::vector<std::string>& command) {
    if (command.size() >= 1 && access(command[0].c_str(), X_OK) != 0) {
        return command[0] +
               " is missing: the system's drives are reached through polkit's pkexec (Debian package "
               "\"pkexec\"); install it, or use --emulator DIR for emulated drives";
    }
    if (command.size() >= 2 && access(command[1].c_str(), X_OK) != 0) {
        return command[1] +
               " is missing: install the program (cmake --install, or the Debian package) to reach "
               "the system's drives, or use --emulator DIR for emulated drives";
    }
    return {};
}

}  // namespace

std::unique_ptr<LoginAttempts> makeSharedLoginAttempts(
    std::function<std::optional<std::string>(std::string_view driveName)> keyOf) {
    return makeRuntimeLoginAttempts(std::move(keyOf));
}

std::unique_ptr<CliPlatform> makeSystemPlatform(const Config& config, Clock& clock, std::string& error,
                                                const std::optional<std::string>& programFile,
                                                const std::string& configFile, std::int32_t utcOffsetSeconds) {
    const std::vector<std::string> command = linuxhelper::HelperClient::installedHelperCommand();
    if (const std::string missing = missingHelperPart(command); !missing.empty()) {
        error = missing;
        return nullptr;
    }
    std::unique_ptr<linuxhelper::HelperClient> helper = linuxhelper::HelperClient::start(command);
    if (!helper || !helper->alive()) {
        error =
            "quenvault-helper did not start through pkexec: the authorisation was refused, or no polkit "
            "authentication agent answered (on a text console, run the command under pkttyagent, or use "
            "--emulator DIR for emulated drives)";
        return nullptr;
    }
    return std::make_unique<LinuxCliPlatform>(std::move(helper), config, clock, programFile, configFile,
                                              utcOffsetSeconds);
}

}  // namespace qv::cli
