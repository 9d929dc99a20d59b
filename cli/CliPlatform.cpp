/*
 * Builds the drive platform for a folder of emulated drives, and one without drives for commands
 * that need none. The emulated one joins device access, drive locks, scanning and the shared count
 * of password attempts over a single EmulatorPlatform, and adds an installer when a program file
 * is given. Callers see only the CliPlatform interface.
 */
#include "cli/CliPlatform.h"

#include "app/DeviceProgramInstaller.h"
#include "operations/DiscoveryScanner.h"
#include "platform/emulator/EmulatorPlatform.h"

namespace qv::cli {

namespace {

// ---- emulated drives ----

class EmulatorCliPlatform final : public CliPlatform {
public:
    EmulatorCliPlatform(const std::string& folder, const Config& config, Clock& clock,
                        const std::optional<std::string>& programFile, const std::string& configFile,
                        std::int32_t utcOffsetSeconds)
        : platform_(folder, config),
          locks_(platform_.locker(), clock, kCommandLineDriveWait, kCommandLineDriveWait),
          scanner_(platform_.tree(), platform_.opener(), clock, config, false, &locks_) {
        EmulatorDeviceTree& tree = platform_.emulatedTree();
        // The count of attempts is tied to a drive's plug key, which is looked up in the tree by
        // name. The tree belongs to platform_, which outlives attempts_.
        attempts_ = makeSharedLoginAttempts([&tree](std::string_view name) { return tree.plugKey(name); });
        if (programFile) {
            // Without a program file installer() returns nullptr, and a configuration file given
            // alone is ignored.
            programSource_ = std::make_unique<ProgramFileOnDisk>(*programFile);
            if (!configFile.empty()) configSource_ = std::make_unique<ProgramFileOnDisk>(configFile);
            installer_ = std::make_unique<DeviceProgramInstaller>(platform_.opener(), clock, config, *programSource_,
                                                                  utcOffsetSeconds, configSource_.get());
        }
    }

    DeviceOpener& opener() override { return platform_.opener(); }
    DriveScanner& scanner() override { return scanner_; }
    ProgramFileInstaller* installer() override { return installer_.get(); }
    DriveLocks* driveLocks() override { return &locks_; }
    LoginAttempts* loginAttempts() override { return attempts_.get(); }
    VolumeMounter& mounter() override { return mounter_; }

private:
    // The order of the members matters: locks_ and scanner_ are constructed from platform_, and
    // scanner_ also takes the address of locks_. The two sources stand before installer_, so they
    // are destroyed after it.
    EmulatorPlatform platform_;
    NoVolumeMounter mounter_{"emulated drives: the program mounts nothing itself"};
    DriveLocks locks_;
    DiscoveryScanner scanner_;
    std::unique_ptr<LoginAttempts> attempts_;
    std::unique_ptr<ProgramFileOnDisk> programSource_;
    std::unique_ptr<ProgramFileOnDisk> configSource_;
    std::unique_ptr<DeviceProgramInstaller> installer_;
};

// Serves as its own opener and scanner: opening yields nullptr, and a scan leaves the table as it
// was. The installer, locks and attempts stay at the nullptr of the base class.
class DrivelessPlatform final : public CliPlatform, DeviceOpener, DriveScanner {
public:
    DeviceOpener& opener() override { return *this; }
    DriveScanner& scanner() override { return *this; }

private:
    std::unique_ptr<DeviceHandle> openVolume(std::string_view, OpenMode) override { return nullptr; }
    std::unique_ptr<DeviceHandle> openDevicePath(std::string_view) override { return nullptr; }
    void scanAndFold(DeviceTable&) override {}
    bool isSupported(const DeviceEntry&) const override { return false; }
};

}  // namespace

std::unique_ptr<CliPlatform> makeDrivelessPlatform() { return std::make_unique<DrivelessPlatform>(); }

std::unique_ptr<CliPlatform> makeEmulatorPlatform(const std::string& folder, const Config& config, Clock& clock,
                                                  const std::optional<std::string>& programFile,
                                                  const std::string& configFile, std::int32_t utcOffsetSeconds) {
    return std::make_unique<EmulatorCliPlatform>(folder, config, clock, programFile, configFile, utcOffsetSeconds);
}

}  // namespace qv::cli
