/*
 * Talks to the helper process over one socket pair, turning device, lock, eject and configuration
 * calls into request frames and reading one reply for each. Starting a client spawns the helper
 * with the socket as its standard input and output; device handles and drive locks share the
 * client's channel and may outlive the client. A failed exchange or a reply that does not fit
 * closes the channel for good, and later calls then fail without sending anything. The exit status
 * collected at that point lets the configuration path explain why the helper did not serve.
 */
#include "platform/linux/HelperClient.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/linux/BlockDeviceHandle.h"
#include "platform/linux/SysfsBlockInfo.h"
#include "util/Bytes.h"
#include "util/Secret.h"

extern char** environ;

namespace qv::linuxhelper {

using helperproto::Op;
using helperproto::Reply;
using helperproto::Request;

HelperChannel::~HelperChannel() { drop(); }

// Closing comes first because the wait below has no time limit and the helper ends on the end of
// its input. Both members are reset to -1, so a second call, such as the destructor's after a
// failed exchange, does nothing.
void HelperChannel::drop() {
    if (fd_ >= 0) {
        ::close(fd_);  // the helper sees the end of its input and exits
        fd_ = -1;
    }
    if (pid_ > 0) {
        int status = 0;
        pid_t done = -1;
        while ((done = waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {}
        // An exit with 126 stays 126, while death by signal 9 becomes 137. The status stays unset
        // when waitpid itself failed.
        if (done == pid_) exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        pid_ = -1;
    }
}

// Writes one frame, then blocks until one frame comes back. Both buffers are wiped because they
// can carry command data or the drive configuration; the request is wiped before the result of the
// write is looked at, so a failed write leaves no copy either.
std::optional<Reply> HelperChannel::call(const Request& request) {
    if (fd_ < 0) return std::nullopt;
    auto payload = helperproto::encodeRequest(request);
    const bool sent = helperproto::writeFrame(fd_, payload);
    secureWipe(payload);
    std::vector<std::uint8_t> answer;
    if (!sent || helperproto::readFrame(fd_, answer) != helperproto::FrameStatus::Ok) {
        drop();
        return std::nullopt;
    }
    auto reply = helperproto::decodeReply(answer);
    secureWipe(answer);
    // Refused fits any request and reaches the caller as an ordinary reply; any other op must
    // equal the one sent.
    if (!reply || (reply->op != request.op && reply->op != Op::Refused)) {
        drop();  // out of step with the helper: give it up rather than misread later answers
        return std::nullopt;
    }
    return reply;
}

namespace {

// A device that is open in the helper, known here only by its id. Holding the channel by
// shared_ptr keeps the connection usable after the HelperClient that made the handle is destroyed.
class HelperHandle final : public DeviceHandle {
public:
    HelperHandle(std::shared_ptr<HelperChannel> channel, std::uint32_t id, std::string kernelName)
        : channel_(std::move(channel)), id_(id), kernelName_(std::move(kernelName)) {}
    // The answer is ignored, and on a dropped channel the call returns at once.
    ~HelperHandle() override {
        Request req;
        req.op = Op::Close;
        req.handle = id_;
        channel_->call(req);
    }

    ScsiOutcome execute(const ScsiRequest& request) override {
        // Checked before anything is sent. The CDB bound also limits the copy into req.cdb, and
        // the last test ties buffer and direction together: six CDB bytes with no data and None
        // pass, but FromDevice with an empty buffer gives EINVAL.
        if (request.cdb.empty() || request.cdb.size() > 16 || request.data.size() > helperproto::kMaxTransfer ||
            (request.data.empty() != (request.direction == DataDirection::None)))
            return ScsiOutcome::failedCall(EINVAL);
        Request req;
        req.op = Op::Execute;
        req.handle = id_;
        req.cdbLength = static_cast<std::uint8_t>(request.cdb.size());
        std::copy(request.cdb.begin(), request.cdb.end(), req.cdb.begin());
        req.direction = request.direction;
        // A longer timeout is shortened, not refused.
        req.timeoutSeconds = std::min(request.timeoutSeconds, helperproto::kMaxTimeoutSeconds);
        req.transferLength = static_cast<std::uint32_t>(request.data.size());
        // Only a write carries its data along; for a read, transferLength alone tells the helper
        // how much is wanted.
        if (request.direction == DataDirection::ToDevice) req.data.assign(request.data.begin(), request.data.end());
        auto reply = channel_->call(req);
        secureWipe(req.data);
        if (!reply) return ScsiOutcome::failedCall(EPIPE);
        if (reply->error != 0) return ScsiOutcome::failedCall(reply->error);
        // The caller's buffer is offered only for a read; otherwise decodeOutcome gets an empty
        // span and has no room to store data.
        const std::span<std::uint8_t> dataIn =
            request.direction == DataDirection::FromDevice ? request.data : std::span<std::uint8_t>{};
        const auto outcome = helperproto::decodeOutcome(reply->body, dataIn);
        secureWipe(reply->body);
        // A body that does not decode fails this command alone; the frame was read whole, so the
        // channel stays open.
        return outcome ? *outcome : ScsiOutcome::failedCall(EPROTO);
    }

    std::optional<std::uint32_t> queryBusType() override { return narrow(query(helperproto::QueryKind::BusType)); }
    std::optional<std::uint32_t> queryDeviceNumber() override {
        return narrow(query(helperproto::QueryKind::DeviceNumber));
    }
    std::optional<std::int64_t> queryLength() override {
        const auto body = query(helperproto::QueryKind::Length);
        if (!body) return std::nullopt;
        // Joins two big-endian words: a high word of 1 and a low word of 0 give 4294967296. Values
        // above INT64_MAX are turned down because the signed result could not hold them.
        const std::uint64_t v = (std::uint64_t{get_be32(*body, 0)} << 32) | get_be32(*body, 4);
        if (v > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(v);
    }
    std::optional<std::array<std::uint8_t, 8>> queryScsiAddress() override {
        const auto body = query(helperproto::QueryKind::ScsiAddress);
        if (!body) return std::nullopt;
        return *body;
    }

    OpResult lockVolume() override { return simple(Op::Lock); }
    OpResult dismountVolume() override { return simple(Op::Dismount); }
    OpResult unlockVolume() override { return simple(Op::Unlock); }

private:
    // The 8-byte value of a query answer, when the helper had one.
    std::optional<std::array<std::uint8_t, 8>> query(helperproto::QueryKind kind) {
        Request req;
        req.op = Op::Query;
        req.handle = id_;
        req.query = kind;
        const auto reply = channel_->call(req);
        // The body is a presence byte of 1 followed by the eight value bytes. A lost channel, a
        // helper error and a value the helper does not have all come back as nullopt, so callers
        // cannot tell them apart.
        if (!reply || reply->error != 0 || reply->body.size() != 9 || reply->body[0] != 1) return std::nullopt;
        std::array<std::uint8_t, 8> value{};
        std::copy(reply->body.begin() + 1, reply->body.end(), value.begin());
        return value;
    }
    // A 32-bit answer sits in the low half of the eight bytes: 00 00 00 00 00 00 00 07 gives 7. A
    // nonzero high half counts as no answer instead of being cut off.
    static std::optional<std::uint32_t> narrow(const std::optional<std::array<std::uint8_t, 8>>& value) {
        if (!value || get_be32(*value, 0) != 0) return std::nullopt;
        return get_be32(*value, 4);
    }
    // Serves the operations that need nothing but the handle id. EPIPE stands for a lost channel;
    // other error numbers are passed on as the helper gave them.
    OpResult simple(Op op) {
        Request req;
        req.op = op;
        req.handle = id_;
        const auto reply = channel_->call(req);
        if (!reply) return OpResult::failure(EPIPE);
        return reply->error == 0 ? OpResult::success() : OpResult::failure(reply->error);
    }

    std::shared_ptr<HelperChannel> channel_;
    std::uint32_t id_;
    std::string kernelName_;
};

// One drive session lock the helper holds for this program.
class HelperDriveLock final : public HeldDriveLock {
public:
    HelperDriveLock(std::shared_ptr<HelperChannel> channel, std::uint32_t id) : channel_(std::move(channel)), id_(id) {}
    // The hold lasts exactly as long as this object, so whoever keeps the lock must keep the
    // object.
    ~HelperDriveLock() override {
        Request req;
        req.op = Op::ReleaseDrive;
        req.handle = id_;
        channel_->call(req);  // a helper that is gone has let go already
    }

private:
    std::shared_ptr<HelperChannel> channel_;
    std::uint32_t id_;
};

// Leaves attempt.lock unset; only the success path of tryLock fills it in afterwards.
DriveLockAttempt lockAttempt(DriveLockState state, std::uint32_t osError) {
    DriveLockAttempt attempt;
    attempt.state = state;
    attempt.osError = osError;
    return attempt;
}

}  // namespace

std::vector<std::string> HelperClient::installedHelperCommand() { return installedHelperCommandFor(geteuid() == 0); }

// The helper goes last in both forms, which missingHelperPart relies on to choose its message.
std::vector<std::string> HelperClient::installedHelperCommandFor(bool root) {
    if (root) return {helperproto::installedHelperPath()};
    return {"/usr/bin/pkexec", helperproto::installedHelperPath()};
}

std::string HelperClient::systemConfigPath() { return helperproto::systemConfigPath(); }

// start() succeeds as soon as a process is spawned, so a refused authorisation or a helper that
// quit early first shows here, as a call without a reply. The failed call has already waited for
// the process, which is why its exit status can be read right after.
HelperConfigAnswer HelperClient::readConfig() {
    HelperConfigAnswer answer;
    Request req;
    req.op = Op::ReadConfig;
    auto reply = channel_->call(req);
    if (!reply) {
        // The helper ends before it serves when its configuration file is
        // refused (status 78); pkexec ends with 126 or 127 when the
        // authorisation was refused or could not be asked for.
        const std::optional<int> status = channel_->exitStatus();
        if (status == 78) {
            answer.error = "quenvault-helper refused the drive configuration " + systemConfigPath() +
                           ": it must be a complete configuration file that belongs to root and that only root "
                           "may write (reinstall the package to restore it)";
        } else {
            // The gathered facts leave pkexecStatus unset; filling it in lets the text tell 126
            // from other endings.
            PolkitFacts facts = polkitFactsOfThisSystem();
            facts.pkexecStatus = status;
            answer.error = helperNotStartedText(facts);
        }
        return answer;
    }
    if (reply->error != 0) {
        answer.error = "quenvault-helper holds no drive configuration";
        return answer;
    }
    // Only a view into the reply body, so the body must not be wiped until parseConfig has read
    // it.
    const std::string_view text(reinterpret_cast<const char*>(reply->body.data()), reply->body.size());
    ConfigParseResult parsed = parseConfig(text, "the drive configuration quenvault-helper sent");
    secureWipe(reply->body);
    if (!parsed.config) {
        answer.error = parsed.error;
        return answer;
    }
    answer.config = std::move(parsed.config);
    return answer;
}

// Gives nullptr when the program path is not absolute or when the socket pair or the spawn fails.
// The leading slash matters because posix_spawn does not search PATH and would resolve a relative
// name against the current directory.
std::unique_ptr<HelperClient> HelperClient::start(const std::vector<std::string>& argv) {
    if (argv.empty() || argv.front().empty() || argv.front()[0] != '/') return nullptr;
    int fds[2] = {-1, -1};
    // Close-on-exec keeps both original descriptors out of the child, leaving it only the two
    // copies made below. If it inherited the parent's end, the helper would hold its own peer open
    // and never see the end of its input.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return nullptr;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The helper's end becomes its standard input and output (dup2 clears close-on-exec).
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::vector<char*> args;
    // The pointers borrow from argv's strings, which outlive the spawn call; the cast is there
    // only because posix_spawn takes char* const[].
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    // The parent's copy of the helper's end is closed next, whether or not the spawn worked. Left
    // open, it would hide the helper's exit, and a read for a reply would wait forever.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        return nullptr;
    }
    return std::unique_ptr<HelperClient>(new HelperClient(std::make_shared<HelperChannel>(fds[0], pid)));
}

std::unique_ptr<DeviceHandle> HelperClient::open(helperproto::OpenKind kind, std::string_view name) {
    if (name.empty() || name.size() > helperproto::kMaxNameLength) return nullptr;
    Request req;
    req.op = Op::Open;
    req.kind = kind;
    req.name = std::string(name);
    const auto reply = channel_->call(req);
    // Success carries exactly four body bytes, the big-endian id that HelperHandle sends back with
    // its requests.
    if (!reply || reply->error != 0 || reply->body.size() != 4) return nullptr;
    return std::make_unique<HelperHandle>(channel_, get_be32(reply->body, 0), req.name);
}

std::unique_ptr<DeviceHandle> HelperClient::openVolume(std::string_view driveName, OpenMode mode) {
    // Query mode asks the helper nothing, so it needs no authorisation. The name has to pass as a
    // plain device name before it is looked up, and a device without a number gets no handle.
    if (mode == OpenMode::Query) {
        if (!linuxblk::isPlainDeviceName(driveName) || !linuxblk::deviceNumberOf(driveName)) return nullptr;
        return std::make_unique<linuxblk::QueryOnlyHandle>(std::string(driveName));
    }
    return open(helperproto::OpenKind::Volume, driveName);
}

std::unique_ptr<DeviceHandle> HelperClient::openDevicePath(std::string_view interfacePath) {
    return open(helperproto::OpenKind::DevicePath, interfacePath);
}

OpResult HelperClient::ejectUsbDevice(std::uint32_t parentInstance) {
    Request req;
    req.op = Op::Eject;
    req.parentInstance = parentInstance;
    const auto reply = channel_->call(req);
    if (!reply) return OpResult::failure(EPIPE);
    return reply->error == 0 ? OpResult::success() : OpResult::failure(reply->error);
}

// Sorts the answer into states: EWOULDBLOCK, another holder's lock, is Busy; EPERM is Unknown;
// other errors are Failed, as are a lost channel (EPIPE) and a body that is not four bytes long
// (EPROTO). A name that is empty or too long is Unknown without asking the helper.
DriveLockAttempt HelperClient::tryLock(LockTarget kind, std::string_view name) {
    if (name.empty() || name.size() > helperproto::kMaxNameLength) return lockAttempt(DriveLockState::Unknown, 0);
    Request req;
    req.op = Op::LockDrive;
    req.kind = kind == LockTarget::Volume ? helperproto::OpenKind::Volume : helperproto::OpenKind::DevicePath;
    req.name = std::string(name);
    const auto reply = channel_->call(req);
    if (!reply) return lockAttempt(DriveLockState::Failed, EPIPE);
    if (reply->error == EWOULDBLOCK) return lockAttempt(DriveLockState::Busy, reply->error);
    // The helper serves only the units of the drives present now.
    if (reply->error == EPERM) return lockAttempt(DriveLockState::Unknown, reply->error);
    if (reply->error != 0) return lockAttempt(DriveLockState::Failed, reply->error);
    if (reply->body.size() != 4) return lockAttempt(DriveLockState::Failed, EPROTO);
    DriveLockAttempt attempt = lockAttempt(DriveLockState::Taken, 0);
    attempt.lock = std::make_unique<HelperDriveLock>(channel_, get_be32(reply->body, 0));
    return attempt;
}

std::string missingHelperPart(const std::vector<std::string>& command) {
    // The helper comes last; what comes before it starts it (pkexec).
    for (std::size_t i = 0; i < command.size(); ++i) {
        // Each element is tested as the path of a program, so a command with option words among
        // its arguments does not suit this check.
        if (access(command[i].c_str(), X_OK) == 0) continue;
        // For {pkexec, helper}, index 0 leads to the pkexec message and index 1 to this one; for
        // {helper} alone, index 0 is already the last.
        if (i + 1 == command.size()) {
            return command[i] +
                   " is missing: install the program (cmake --install, or the Debian package) to reach "
                   "the system's drives, or use --emulator DIR for emulated drives";
        }
        return command[i] +
               " is missing: the system's drives are reached through polkit's pkexec (Debian package "
               "\"pkexec\"); install it, run the command as root, or use --emulator DIR for emulated drives";
    }
    return {};
}

namespace {

bool isSocket(const char* path) {
    struct stat st {};
    return path != nullptr && ::stat(path, &st) == 0 && S_ISSOCK(st.st_mode);
}

bool isFile(const char* path) {
    struct stat st {};
    return ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// Looks only at the file system and contacts neither the bus nor polkit, so a true fact means
// present, not working.
PolkitFacts polkitFactsOfThisSystem() {
    PolkitFacts facts;
    // pkexec reaches polkit over the system bus at its well-known socket.
    facts.systemBus = isSocket("/run/dbus/system_bus_socket") || isSocket("/var/run/dbus/system_bus_socket");
    facts.polkit = isFile("/usr/share/dbus-1/system-services/org.freedesktop.PolicyKit1.service") ||
                   isFile("/usr/lib/polkit-1/polkitd") || isFile("/usr/libexec/polkitd");
    return facts;
}

// Goes through the causes in order of dependence: pkexec needs the bus to reach polkit, and polkit
// to decide. A status of 126 on a system without a bus socket therefore still names the bus.
std::string helperNotStartedText(const PolkitFacts& facts) {
    const std::string start = "quenvault-helper did not start through pkexec: ";
    const std::string otherWays = "run the command as root, or use --emulator DIR for emulated drives";
    if (!facts.systemBus) {
        return start +
               "no D-Bus system bus is running, and pkexec asks polkit over it (start the system's "
               "D-Bus service, Debian package \"dbus\"), or " +
               otherWays;
    }
    if (!facts.polkit) {
        return start + "polkit is not installed, and pkexec asks it (Debian package \"polkitd\"), or " + otherWays;
    }
    if (facts.pkexecStatus == 126) {
        return start + "the authorisation was refused (the authentication dialog was dismissed); try again, or " +
               otherWays;
    }
    // pkexec ends with 127 both when polkit said no and when no agent was there to ask the user.
    return start +
           "the authorisation was refused, or no polkit authentication agent answered (on a text "
           "console, run the command under pkttyagent), or " +
           otherWays;
}

std::string helperNotStartedText() { return helperNotStartedText(polkitFactsOfThisSystem()); }

// Checks for the programs first, so that a missing one gets its own installation hint instead of
// the text for a failed start. On return either helper and config are both set, or error tells why
// and both are empty.
HelperWithConfig startHelperForConfig(const std::vector<std::string>& command) {
    HelperWithConfig result;
    if (std::string missing = missingHelperPart(command); !missing.empty()) {
        result.error = std::move(missing);
        return result;
    }
    result.helper = HelperClient::start(command);
    if (!result.helper) {
        result.error = helperNotStartedText();
        return result;
    }
    HelperConfigAnswer answer = result.helper->readConfig();
    if (!answer.config) {
        // Destroying the client closes the channel and waits for the helper to end; the answer
        // holds its own error text, so it can still be moved out afterwards.
        result.helper.reset();
        result.error = std::move(answer.error);
        return result;
    }
    result.config = std::move(answer.config);
    return result;
}

}  // namespace qv::linuxhelper
