#pragma once
// The program's side of quenvault-helper: a DeviceOpener whose handles
// forward every command and volume operation to the helper over one
// socket pair (the helper's standard input and output). Opening a volume for
// queries needs no privileges and is answered here from sysfs. The drive
// session locks are the helper's too: it holds the flocks on the drive's
// device nodes for this program, and lets them go when the program does.
//
// One client serves one thread (the user-interface thread); calls are
// synchronous. When the helper is gone every operation fails (EPIPE).
#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DriveLock.h"
#include "platform/Eject.h"
#include "platform/PassThrough.h"
#include "platform/linux/HelperProtocol.h"
#include "util/Config.h"

namespace qv::linuxhelper {

// The connection to one running helper process.
class HelperChannel {
public:
    HelperChannel(int fd, pid_t pid) : fd_(fd), pid_(pid) {}
    ~HelperChannel();
    HelperChannel(const HelperChannel&) = delete;
    HelperChannel& operator=(const HelperChannel&) = delete;

    // Sends one request and reads its answer. nullopt when the helper is gone
    // or answered something that does not fit the request.
    std::optional<helperproto::Reply> call(const helperproto::Request& request);
    bool alive() const { return fd_ >= 0; }
    // How the helper process ended (its exit status, 128 + the signal when
    // killed) once the channel gave it up; nullopt before.
    std::optional<int> exitStatus() const { return exitStatus_; }

private:
    void drop();
    int fd_;
    pid_t pid_;
    std::optional<int> exitStatus_;
};

// The drive configuration the helper handed over, or why there is none.
struct HelperConfigAnswer {
    std::optional<Config> config;
    std::string error;  // one line for the user; never a secret value
};

class HelperClient final : public DeviceOpener, public DeviceEjector, public DriveLocker {
public:
    // Starts the helper with this fixed argument vector (no shell): the
    // installed program through pkexec in production, the build tree's helper
    // in tests. nullptr when it cannot be started.
    static std::unique_ptr<HelperClient> start(const std::vector<std::string>& argv);
    // The installed helper: through pkexec, or for root (who opens the
    // drive's nodes and reads the root-only drive configuration itself) the
    // same program started directly, with no pkexec, no polkit and no D-Bus.
    static std::vector<std::string> installedHelperCommand();
    static std::vector<std::string> installedHelperCommandFor(bool root);
    // The drive configuration file the installed helper reads.
    static std::string systemConfigPath();

    std::unique_ptr<DeviceHandle> openVolume(std::string_view driveName, OpenMode mode) override;
    std::unique_ptr<DeviceHandle> openDevicePath(std::string_view interfacePath) override;
    OpResult ejectUsbDevice(std::uint32_t parentInstance) override;
    DriveLockAttempt tryLock(LockTarget kind, std::string_view name) override;

    bool alive() const { return channel_->alive(); }

    // Asks the helper for the drive configuration it loaded (ReadConfig). A
    // helper that could not be started, was not authorised or refused its
    // configuration file is told apart by how its process ended.
    HelperConfigAnswer readConfig();

private:
    explicit HelperClient(std::shared_ptr<HelperChannel> channel) : channel_(std::move(channel)) {}
    std::unique_ptr<DeviceHandle> open(helperproto::OpenKind kind, std::string_view name);
    std::shared_ptr<HelperChannel> channel_;
};

// What is missing of the command that starts the helper ({pkexec, helper},
// or {helper} alone): the message naming it, empty when all is there.
std::string missingHelperPart(const std::vector<std::string>& command);

// What pkexec needs around it, as a system has it, and how pkexec ended.
struct PolkitFacts {
    bool systemBus = true;            // the D-Bus system bus's socket is there
    bool polkit = true;               // polkit's service is installed (started on demand over the bus)
    std::optional<int> pkexecStatus;  // pkexec's exit status, once it ended
};
// This system's bus and polkit, with no exit status.
PolkitFacts polkitFactsOfThisSystem();
// The message for a helper that did not start through pkexec, naming what
// was missing: the system bus, polkit, an authentication agent or the
// authorisation itself.
std::string helperNotStartedText(const PolkitFacts& facts);
// The same with this system's facts.
std::string helperNotStartedText();

// An installed program's way to its drives and their configuration, which
// only the helper may read.
struct HelperWithConfig {
    std::unique_ptr<HelperClient> helper;
    std::optional<Config> config;
    std::string error;  // when there is no config: what to tell the user
};
// Starts the helper with command and asks it for the drive configuration.
HelperWithConfig startHelperForConfig(const std::vector<std::string>& command);

}  // namespace qv::linuxhelper
