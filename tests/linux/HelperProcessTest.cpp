// quenvault-helper run directly (no pkexec) over its pipe: it refuses units
// that are not a supported drive's, answers malformed and oversized requests
// with a refusal, and ends cleanly when its parent goes away.
#include <gtest/gtest.h>
#include "TestPaths.h"

#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <string>

#include "platform/ConfigFile.h"
#include "platform/linux/HelperClient.h"
#include "platform/linux/HelperProtocol.h"

// Runs the built helper binary as a real child process and checks what comes back over its socket.
// RawHelper speaks the framed protocol itself, so a test can send bytes that form no valid request
// and read the exit status. The HelperClient tests go through the client class instead and see
// refusals as null handles, failed results or error texts. Some of them start /bin/true, small
// scripts or missing paths in the helper's place to reach the failures of a start.
extern char** environ;

namespace qv {
namespace {

// Has to come out as an absolute path, since HelperClient::start() refuses a relative one.
const std::string kHelper = std::string(QV_TEST_BINARY_DIR) + "/helper/quenvault-helper";

// The helper on one end of a socket pair, started without a shell.
class RawHelper {
public:
    // The child gets the same socket as standard input and output. A failed socketpair leaves fd_
    // and pid_ at -1; a failed spawn leaves only pid_ at -1, and exitStatus() then returns -1.
    explicit RawHelper(std::vector<std::string> extraArgs = {}) {
        int fds[2];
        // Close-on-exec keeps the parent's end out of the child; the copies that dup2 puts at 0
        // and 1 survive the exec. If the child inherited fds[0], it would hold its own input open
        // and closeInput() would never end it.
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 0);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        std::vector<char*> argv{const_cast<char*>(kHelper.c_str())};
        for (auto& a : extraArgs) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, kHelper.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // With the parent's copy of the child's end closed, a helper that dies shows up as end of
        // stream in readFrame() instead of a read that waits forever.
        close(fds[1]);
        fd_ = fds[0];
    }
    // The socket is closed before the wait: the helper runs until its input ends, so waiting first
    // would hang.
    ~RawHelper() {
        if (fd_ >= 0) close(fd_);
        if (pid_ > 0) exitStatus();
    }
    int fd() const { return fd_; }
    void closeInput() {
        close(fd_);
        fd_ = -1;
    }
    // Blocks until the child ends and reaps it once; clearing pid_ keeps the destructor from
    // waiting for it again. A child that never started, a second call and death by a signal all
    // give -1.
    int exitStatus() {
        int status = 0;
        if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // One request, one reply. A failed write, a frame status other than Ok and a reply that does
    // not decode all come back as nullopt.
    std::optional<helperproto::Reply> send(std::span<const std::uint8_t> payload) {
        if (!helperproto::writeFrame(fd_, payload)) return std::nullopt;
        std::vector<std::uint8_t> answer;
        if (helperproto::readFrame(fd_, answer) != helperproto::FrameStatus::Ok) return std::nullopt;
        return helperproto::decodeReply(answer);
    }

private:
    int fd_ = -1;
    pid_t pid_ = -1;
};

TEST(HelperProcess, RefusesUnitsItDoesNotServeAndKeepsServing) {
    RawHelper helper;
    ASSERT_GE(helper.fd(), 0);
    for (const std::string name : {"sda", "nvme0n1", "/dev/sda", "/dev/null", "/etc/passwd"}) {
        helperproto::Request req;
        req.op = helperproto::Op::Open;
        // The spelling picks the kind, so "sda" is asked for as a volume and "/dev/sda" as a
        // device path, and neither is refused merely for being the wrong sort of name.
        req.kind = name[0] == '/' ? helperproto::OpenKind::DevicePath : helperproto::OpenKind::Volume;
        req.name = name;
        const auto reply = helper.send(helperproto::encodeRequest(req));
        ASSERT_TRUE(reply) << name;
        EXPECT_EQ(reply->error, static_cast<std::uint32_t>(EPERM)) << name;
    }
    // Bytes that do not decode get op Refused with EINVAL, where the well-formed requests above
    // got EPERM. An answer here also shows that the five refusals did not end the helper.
    const std::vector<std::uint8_t> malformed = {3, 0, 0, 0, 1, 17};
    const auto refused = helper.send(malformed);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->op, helperproto::Op::Refused);
    EXPECT_EQ(refused->error, static_cast<std::uint32_t>(EINVAL));

    helper.closeInput();  // the parent goes away
    EXPECT_EQ(helper.exitStatus(), 0);
}

TEST(HelperProcess, OversizedRequestIsRefusedAndEndsTheHelper) {
    RawHelper helper;
    ASSERT_GE(helper.fd(), 0);
    // Only the length prefix is sent, announcing 4294967295 bytes. The helper has to answer from
    // the prefix alone; if it waited for the payload, the read below would block.
    const std::uint8_t prefix[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    ASSERT_EQ(write(helper.fd(), prefix, 4), 4);
    std::vector<std::uint8_t> answer;
    ASSERT_EQ(helperproto::readFrame(helper.fd(), answer), helperproto::FrameStatus::Ok);
    const auto reply = helperproto::decodeReply(answer);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->error, static_cast<std::uint32_t>(EMSGSIZE));
    // The input is still open here, so the helper ended by itself; 2 sets this apart from the 0 of
    // a parent that went away.
    EXPECT_EQ(helper.exitStatus(), 2);
}

TEST(HelperProcess, TakesNoArguments) {
    RawHelper helper({"--config=/tmp/other.conf"});
    // A failed spawn would give -1, so 64 also proves that the helper ran and turned the argument
    // down.
    EXPECT_EQ(helper.exitStatus(), 64);
}

TEST(HelperClient, ForwardsToTheHelperAndFailsCleanlyForRefusedUnits) {
    auto client = linuxhelper::HelperClient::start({kHelper});
    ASSERT_TRUE(client);
    EXPECT_EQ(client->openVolume("sda", OpenMode::Commands), nullptr);
    EXPECT_EQ(client->openDevicePath("/dev/sda"), nullptr);
    EXPECT_EQ(client->openVolume("../../etc/passwd", OpenMode::Query), nullptr);
    EXPECT_FALSE(client->ejectUsbDevice(12345).ok);
    // The drive lock of a unit the helper does not serve: no such drive.
    EXPECT_EQ(client->tryLock(LockTarget::Volume, "sda").state, DriveLockState::Unknown);
    EXPECT_EQ(client->tryLock(LockTarget::DevicePath, "/dev/sda").state, DriveLockState::Unknown);
    // A refusal is an answer, not a broken pipe, so the client stays usable after all of them.
    EXPECT_TRUE(client->alive());
}

TEST(HelperClient, AHelperThatIsGoneFailsEveryOperation) {
    // /bin/true starts and ends without answering, so start() succeeds and the first operation
    // finds the other side gone.
    auto client = linuxhelper::HelperClient::start({"/bin/true"});
    ASSERT_TRUE(client);
    EXPECT_EQ(client->openVolume("sdb", OpenMode::Commands), nullptr);
    EXPECT_FALSE(client->alive());
    EXPECT_EQ(client->openDevicePath("/dev/sdb"), nullptr);
    EXPECT_EQ(client->ejectUsbDevice(1).osError, static_cast<std::uint32_t>(EPIPE));
    const DriveLockAttempt lock = client->tryLock(LockTarget::Volume, "sdb");
    // Failed, not Unknown: with no helper to ask, nothing was learned about the drive.
    EXPECT_EQ(lock.state, DriveLockState::Failed);
    EXPECT_EQ(lock.osError, static_cast<std::uint32_t>(EPIPE));
}

// An installed program takes the drive configuration from the helper: the
// build tree's helper hands over its own, and every way the start can fail
// ends in a message that says which it was.
TEST(HelperClient, TakesTheConfigurationFromTheHelperOrSaysWhyNot) {
    const ConfigLoadResult shipped = loadConfigFile(QV_TEST_SOURCE_DIR "/config/quenvault.conf");
    ASSERT_TRUE(shipped.config) << shipped.error;
    linuxhelper::HelperWithConfig started = linuxhelper::startHelperForConfig({kHelper});
    ASSERT_TRUE(started.config) << started.error;
    ASSERT_TRUE(started.helper);
    EXPECT_TRUE(std::ranges::equal(started.config->aesKey.span(), shipped.config->aesKey.span()));
    EXPECT_TRUE(std::ranges::equal(started.config->handshakeResponse.span(), shipped.config->handshakeResponse.span()));
    // The same helper goes on serving the drives.
    EXPECT_EQ(started.helper->openVolume("sda", OpenMode::Commands), nullptr);
    EXPECT_TRUE(started.helper->alive());

    // Stand-ins for pkexec's ending: a script that ends with the status given.
    const auto endingWith = [](int status) {
        // The status is part of the file name because the three scripts are all written before the
        // loop runs the first; a shared name would leave only the last status.
        const std::string path = ::testing::TempDir() + "qv-ends-" + std::to_string(status) + ".sh";
        std::ofstream(path) << "exit " << status << "\n";
        ::chmod(path.c_str(), 0755);
        return std::vector<std::string>{"/bin/sh", path};
    };
    struct Case {
        std::vector<std::string> command;
        std::string expected;
    };
    const std::string refused =
        "quenvault-helper refused the drive configuration " + linuxhelper::HelperClient::systemConfigPath();
    // The expected text starts from this machine's own facts, as the message depends on whether a
    // system bus and polkit are present; only the exit status is set by hand.
    const auto notStarted = [](int status) {
        linuxhelper::PolkitFacts facts = linuxhelper::polkitFactsOfThisSystem();
        facts.pkexecStatus = status;
        return linuxhelper::helperNotStartedText(facts);
    };
    // In a command of two words a missing first word is reported as pkexec and a missing second
    // one as the helper; a command of one word names the helper itself.
    const Case cases[] = {
        {endingWith(78), refused},           // the helper refused its file
        {endingWith(126), notStarted(126)},  // the authorisation dismissed
        {endingWith(127), notStarted(127)},  // not authorised, no agent
        {{"/nonexistent/pkexec", kHelper},
         "/nonexistent/pkexec is missing: the system's drives are reached "
         "through polkit's pkexec"},
        {{"/bin/sh", "/nonexistent/quenvault-helper"},
         "/nonexistent/quenvault-helper is missing: install the "
         "program"},
        {{"/nonexistent/quenvault-helper"}, "/nonexistent/quenvault-helper is missing: install the program"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command.back());
        const linuxhelper::HelperWithConfig failed = linuxhelper::startHelperForConfig(c.command);
        EXPECT_FALSE(failed.config);
        EXPECT_FALSE(failed.helper);
        // Only the beginning is compared, so the message may go on with details such as why the
        // file was refused.
        EXPECT_EQ(failed.error.substr(0, c.expected.size()), c.expected) << failed.error;
    }
}

// The message names what pkexec lacked, the first missing piece first.
TEST(HelperClient, NotStartedTextNamesWhatWasMissing) {
    struct Case {
        const char* name;
        linuxhelper::PolkitFacts facts;
        const char* says;
        // Text that must be absent, so that a message listing every possible cause does not pass.
        const char* saysNot;
    };
    // The facts are, in order, whether there is a system bus, whether polkit is installed, and
    // pkexec's exit status. The first row lacks both bus and polkit and must name the bus alone.
    const Case cases[] = {
        {"no system bus", {false, false, 127}, "no D-Bus system bus is running", "polkit is not installed"},
        {"no polkit", {true, false, 127}, "polkit is not installed", "authentication agent"},
        {"dismissed", {true, true, 126}, "the authentication dialog was dismissed", "pkttyagent"},
        {"no agent or not authorised", {true, true, 127}, "no polkit authentication agent answered", "dismissed"},
        {"not known how it ended", {true, true, std::nullopt}, "pkttyagent", "dismissed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = linuxhelper::helperNotStartedText(c.facts);
        EXPECT_EQ(text.rfind("quenvault-helper did not start through pkexec: ", 0), 0u) << text;
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
        EXPECT_EQ(text.find(c.saysNot), std::string::npos) << text;
        EXPECT_NE(text.find("run the command as root"), std::string::npos) << text;
    }
}

// Root opens the drive itself: the helper's own code, started directly,
// without pkexec (and so without polkit and the system bus).
TEST(HelperClient, RootStartsTheHelperWithoutPkexec) {
    const std::string helper = helperproto::installedHelperPath();
    EXPECT_EQ(linuxhelper::HelperClient::installedHelperCommandFor(true), std::vector<std::string>{helper});
    EXPECT_EQ(linuxhelper::HelperClient::installedHelperCommandFor(false),
              (std::vector<std::string>{"/usr/bin/pkexec", helper}));
    // Compared against the effective user, so the test holds when run as root and as an ordinary
    // user.
    EXPECT_EQ(linuxhelper::HelperClient::installedHelperCommand(),
              linuxhelper::HelperClient::installedHelperCommandFor(::geteuid() == 0));
}

// A bare name would leave it to the surroundings which program runs, and an empty command names
// none; both give null instead of a client.
TEST(HelperClient, StartRefusesARelativeProgramPath) {
    EXPECT_EQ(linuxhelper::HelperClient::start({"quenvault-helper"}), nullptr);
    EXPECT_EQ(linuxhelper::HelperClient::start({}), nullptr);
}

}  // namespace
}  // namespace qv
