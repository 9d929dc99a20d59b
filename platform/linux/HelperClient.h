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
#include <string>
#include <string_view>
#include <vector>

#include "platform/DriveLock.h"
#include "platform/Eject.h"
#include "platform/PassThrough.h"
#include "platform/linux/HelperProtocol.h"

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

private:
    void drop();
    int fd_;
    pid_t pid_;
};

class HelperClient final : public DeviceOpener, public DeviceEjector, public DriveLocker {
public:
    // Starts the helper with this fixed argument vector (no shell): the
    // installed program through pkexec in production, the build tree's helper
    // in tests. nullptr when it cannot be started.
    static std::unique_ptr<HelperClient> start(const std::vector<std::string>& argv);
    // pkexec with the installed helper.
    static std::vector<std::string> installedHelperCommand();

    std::unique_ptr<DeviceHandle> openVolume(std::string_view driveName, OpenMode mode) override;
    std::unique_ptr<DeviceHandle> openDevicePath(std::string_view interfacePath) override;
    OpResult ejectUsbDevice(std::uint32_t parentInstance) override;
    DriveLockAttempt tryLock(LockTarget kind, std::string_view name) override;

    bool alive() const { return channel_->alive(); }

private:
    explicit HelperClient(std::shared_ptr<HelperChannel> channel) : channel_(std::move(channel)) {}
    std::unique_ptr<DeviceHandle> open(helperproto::OpenKind kind, std::string_view name);
    std::shared_ptr<HelperChannel> channel_;
};

}  // namespace qv::linuxhelper
