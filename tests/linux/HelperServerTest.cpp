// The helper's request handling, in process: only units of a supported drive
// open, commands and volume operations reach the opened unit, and everything
// else is refused. Regular files stand in for the units.
#include <gtest/gtest.h>
#include "TestPaths.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "helper/HelperConfig.h"
#include "helper/HelperServer.h"
#include "helper/HelperUnits.h"
#include "platform/linux/BlockDeviceHandle.h"
#include "platform/linux/SysfsBlockInfo.h"
#include "tests/device/FakeDevice.h"
#include "util/Bytes.h"

namespace qv::helper {
namespace {

using helperproto::Op;
using helperproto::OpenKind;
using helperproto::Reply;
using helperproto::Request;

class TempFile {
public:
    explicit TempFile(std::size_t size) {
        char name[] = "/tmp/qv-unit-XXXXXX";
        const int fd = mkstemp(name);
        path_ = name;
        if (fd >= 0) {
            [[maybe_unused]] const int rc = ftruncate(fd, static_cast<off_t>(size));
            close(fd);
        }
    }
    ~TempFile() { unlink(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

class FakeUnits final : public UnitSource {
public:
    std::vector<linuxudev::BlockUnit> units;
    std::uint32_t ejected = 0;
    std::vector<linuxudev::BlockUnit> supportedUnits() override { return units; }
    OpResult eject(const std::vector<linuxudev::BlockUnit>&, std::uint32_t parentInstance) override {
        ejected = parentInstance;
        return OpResult::success();
    }
    // Regular files stand in for the units: they have no device number.
    std::optional<std::uint32_t> nodeNumber(const linuxudev::BlockUnit&) override { return std::nullopt; }
};

std::unique_ptr<DeviceHandle> openStandIn(const linuxudev::BlockUnit& unit) {
    return linuxblk::BlockDeviceHandle::open(unit.devnode, "");
}

class HelperServerTest : public ::testing::Test {
protected:
    HelperServerTest() : file_(4096), server_(units_, openStandIn) {
        linuxudev::BlockUnit unit;
        unit.kernelName = "sdq";
        unit.devnode = file_.path();
        unit.usb = true;
        unit.parentSyspath = "/sys/devices/pci0000:00/usb1/1-2";
        units_.units.push_back(unit);
    }

    Reply call(const Request& req) { return server_.handle(helperproto::encodeRequest(req)); }

    Reply open(OpenKind kind, const std::string& name) {
        Request req;
        req.op = Op::Open;
        req.kind = kind;
        req.name = name;
        return call(req);
    }

    std::uint32_t openUnit() {
        const Reply reply = open(OpenKind::Volume, "sdq");
        EXPECT_EQ(reply.error, 0U);
        return reply.body.size() == 4 ? get_be32(reply.body, 0) : 0;
    }

    Reply onHandle(Op op, std::uint32_t handle) {
        Request req;
        req.op = op;
        req.handle = handle;
        return call(req);
    }

    TempFile file_;
    FakeUnits units_;
    HelperServer server_;
    const Config config_ = test::testConfig();
};

// A vendor command block of the given operation, signed with signature.
std::array<std::uint8_t, 16> vendorBlock(std::uint8_t operation, const Tag4& signature) {
    std::array<std::uint8_t, 16> cdb{0xFC, 0, operation};
    std::copy(signature.begin(), signature.end(), cdb.begin() + 12);
    return cdb;
}

TEST_F(HelperServerTest, SupportedUnitOpensByNameOrNodeAndCommandsReachIt) {
    EXPECT_EQ(open(OpenKind::DevicePath, file_.path()).error, 0U);
    const std::uint32_t handle = openUnit();
    server_.setConfig(config_);

    Request exec;
    exec.op = Op::Execute;
    exec.handle = handle;
    exec.cdbLength = 16;
    exec.cdb = vendorBlock(0x00, config_.inquirySignature);  // the identification inquiry
    exec.direction = DataDirection::FromDevice;
    exec.timeoutSeconds = 3;
    exec.transferLength = 134;
    const Reply reply = call(exec);
    ASSERT_EQ(reply.error, 0U);
    std::array<std::uint8_t, 134> data{};
    const auto outcome = helperproto::decodeOutcome(reply.body, data);
    ASSERT_TRUE(outcome);
    // A regular file has no SCSI pass-through: the unit itself answered the call.
    EXPECT_EQ(outcome->category, ResultCategory::OsError);
    EXPECT_EQ(outcome->osError, static_cast<std::uint32_t>(ENOTTY));

    Request length;
    length.op = Op::Query;
    length.handle = handle;
    length.query = helperproto::QueryKind::Length;
    const Reply size = call(length);
    ASSERT_EQ(size.body.size(), 9U);
    EXPECT_EQ(size.body[0], 1);
    EXPECT_EQ(get_be32(size.body, 5), 4096U);

    EXPECT_EQ(onHandle(Op::Lock, handle).error, 0U);
    EXPECT_EQ(onHandle(Op::Dismount, handle).error, 0U);
    EXPECT_EQ(onHandle(Op::Unlock, handle).error, 0U);
    EXPECT_EQ(onHandle(Op::Close, handle).error, 0U);
    EXPECT_EQ(onHandle(Op::Lock, handle).error, static_cast<std::uint32_t>(EBADF));
}

// Only the commands the program sends reach a unit, vendor commands only in
// the program's shape and with the configured signature (the whole table is
// in CommandFilterTest.cpp); a firmware download, FORMAT UNIT or any other
// command is refused before it reaches the unit.
TEST_F(HelperServerTest, OnlyTheCommandsTheProgramSendsReachTheUnit) {
    const std::uint32_t handle = openUnit();
    server_.setConfig(config_);
    struct Case {
        const char* name;
        std::array<std::uint8_t, 16> cdb;
        std::uint8_t length;
        DataDirection direction;
        std::uint32_t transfer;
        bool permitted;
    };
    const Tag4 other{'Q', 'Q', 'Q', 'Q'};
    const Case cases[] = {
        {"vendor read capacity", vendorBlock(0x01, config_.vendorSignature), 16, DataDirection::FromDevice, 12, true},
        {"vendor authenticate", vendorBlock(0x04, config_.vendorSignature), 16, DataDirection::ToDevice, 12, true},
        {"vendor read capacity, another signature", vendorBlock(0x01, other), 16, DataDirection::FromDevice, 12, false},
        {"vendor read capacity, 512 bytes", vendorBlock(0x01, config_.vendorSignature), 16, DataDirection::FromDevice,
         512, false},
        {"vendor operation 0x09", vendorBlock(0x09, config_.vendorSignature), 16, DataDirection::FromDevice, 12, false},
        {"vendor none", vendorBlock(0x01, config_.vendorSignature), 16, DataDirection::None, 0, false},
        {"vendor, short block", vendorBlock(0x01, config_.vendorSignature), 12, DataDirection::FromDevice, 12, false},
        {"read(10)", {0x28}, 10, DataDirection::FromDevice, 512, true},
        {"write(10)", {0x2A}, 10, DataDirection::ToDevice, 512, true},
        {"read capacity(10)", {0x25}, 10, DataDirection::FromDevice, 8, true},
        {"synchronize cache(10)", {0x35}, 10, DataDirection::None, 0, true},
        {"read(10) without data", {0x28}, 10, DataDirection::None, 0, false},
        {"read(10) writing", {0x28}, 10, DataDirection::ToDevice, 512, false},
        {"write(10) reading", {0x2A}, 10, DataDirection::FromDevice, 512, false},
        {"format unit", {0x04}, 6, DataDirection::None, 0, false},
        {"write buffer (firmware)", {0x3B}, 10, DataDirection::ToDevice, 512, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Request exec;
        exec.op = Op::Execute;
        exec.handle = handle;
        exec.cdbLength = c.length;
        exec.cdb = c.cdb;
        exec.direction = c.direction;
        exec.timeoutSeconds = 3;
        exec.transferLength = c.transfer;
        if (c.direction == DataDirection::ToDevice) exec.data.assign(c.transfer, 0xA5);
        const Reply reply = call(exec);
        if (c.permitted) {
            // The unit (a regular file here) answered: no pass-through on it.
            ASSERT_EQ(reply.error, 0U);
            std::vector<std::uint8_t> data(exec.direction == DataDirection::FromDevice ? c.transfer : 0);
            const auto outcome = helperproto::decodeOutcome(reply.body, data);
            ASSERT_TRUE(outcome);
            EXPECT_EQ(outcome->osError, static_cast<std::uint32_t>(ENOTTY));
        } else {
            EXPECT_EQ(reply.error, static_cast<std::uint32_t>(EPERM));
            EXPECT_TRUE(reply.body.empty());
        }
    }
}

// Until the helper has its configuration, it knows no signature: no vendor
// command reaches a unit.
TEST_F(HelperServerTest, NoVendorCommandReachesAUnitBeforeTheConfigurationIsSet) {
    Request exec;
    exec.op = Op::Execute;
    exec.handle = openUnit();
    exec.cdbLength = 16;
    exec.cdb = vendorBlock(0x01, config_.vendorSignature);
    exec.direction = DataDirection::FromDevice;
    exec.timeoutSeconds = 3;
    exec.transferLength = 12;
    EXPECT_EQ(call(exec).error, static_cast<std::uint32_t>(EPERM));
    server_.setConfig(config_);
    EXPECT_EQ(call(exec).error, 0U);
}

// A unit is opened by its path; what lies at that path must be the block
// device enumerated, or the open is refused.
TEST(HelperOpenUnit, TheOpenedNodeMustBeTheEnumeratedBlockDevice) {
    TempFile file(4096);
    linuxudev::BlockUnit unit;
    unit.kernelName = "sdq";
    unit.devnode = file.path();  // a regular file put where a unit was
    unit.deviceNumber = linuxblk::packDeviceNumber(8, 16);
    errno = 0;
    EXPECT_EQ(openUnit(unit, nullptr, ""), nullptr);
    EXPECT_EQ(errno, EPERM);
    unit.devnode = "/dev/null";  // another kind of device
    unit.deviceNumber = linuxblk::packDeviceNumber(1, 3);
    errno = 0;
    EXPECT_EQ(openUnit(unit, nullptr, ""), nullptr);
    EXPECT_EQ(errno, EPERM);

    // A real block device opens under its own number only.
    struct stat st {};
    unit.devnode = "/dev/loop0";
    if (::stat(unit.devnode.c_str(), &st) != 0 || !S_ISBLK(st.st_mode) || ::access("/dev/loop0", R_OK | W_OK) != 0) {
        GTEST_SKIP() << "no block device to open here";
    }
    unit.kernelName = "loop0";
    unit.deviceNumber = linuxblk::packDeviceNumber(major(st.st_rdev), minor(st.st_rdev));
    EXPECT_NE(openUnit(unit, nullptr, ""), nullptr);
    unit.deviceNumber = linuxblk::packDeviceNumber(major(st.st_rdev), minor(st.st_rdev) + 1);
    EXPECT_EQ(openUnit(unit, nullptr, ""), nullptr);
}

TEST_F(HelperServerTest, NamesAndPathsItDidNotEnumerateAreRefused) {
    const std::pair<OpenKind, std::string> refused[] = {
        {OpenKind::Volume, "sda"},
        {OpenKind::Volume, "sdq1"},
        {OpenKind::Volume, "../sdq"},
        {OpenKind::Volume, file_.path()},  // a node where a name is expected
        {OpenKind::DevicePath, "sdq"},     // a name where a node is expected
        {OpenKind::DevicePath, "/dev/sda"},
        {OpenKind::DevicePath, "/tmp/../tmp/" + file_.path().substr(5)},  // other spellings of the same file
        {OpenKind::DevicePath, "/tmp//" + file_.path().substr(5)},
        {OpenKind::DevicePath, "/etc/shadow"},
    };
    for (const auto& [kind, name] : refused) {
        SCOPED_TRACE(name);
        const Reply reply = open(kind, name);
        EXPECT_EQ(reply.error, static_cast<std::uint32_t>(EPERM));
        EXPECT_TRUE(reply.body.empty());
    }
}

TEST_F(HelperServerTest, UnknownHandlesAndMalformedRequestsAreRefused) {
    for (const Op op : {Op::Close, Op::Execute, Op::Query, Op::Lock, Op::Dismount, Op::Unlock}) {
        Request req;
        req.op = op;
        req.handle = 42;
        if (op == Op::Execute) req.cdbLength = 6;
        EXPECT_EQ(call(req).error, static_cast<std::uint32_t>(EBADF)) << static_cast<int>(op);
    }
    const std::vector<std::uint8_t> garbage = {0x99, 1, 2, 3};
    const Reply reply = server_.handle(garbage);
    EXPECT_EQ(reply.op, Op::Refused);
    EXPECT_EQ(reply.error, static_cast<std::uint32_t>(EINVAL));
}

// The program cannot read the root-only file: the helper hands over the
// configuration it loaded, whole, in the file's own form; before it has one it
// refuses instead of sending anything.
TEST_F(HelperServerTest, HandsOverTheConfigurationItLoaded) {
    Request req;
    req.op = Op::ReadConfig;
    EXPECT_EQ(call(req).error, static_cast<std::uint32_t>(ENOENT));

    const ConfigLoadResult loaded = loadConfigFile(QV_TEST_SOURCE_DIR "/config/quenvault.conf");
    ASSERT_TRUE(loaded.config) << loaded.error;
    server_.setConfig(*loaded.config);
    const Reply reply = call(req);
    ASSERT_EQ(reply.error, 0U);
    EXPECT_EQ(reply.op, Op::ReadConfig);
    const std::string text(reply.body.begin(), reply.body.end());
    const ConfigParseResult parsed = parseConfig(text, "reply");
    ASSERT_TRUE(parsed.config) << parsed.error;
    EXPECT_TRUE(std::ranges::equal(parsed.config->aesKey.span(), loaded.config->aesKey.span()));
    EXPECT_TRUE(std::ranges::equal(parsed.config->handshakeResponse.span(), loaded.config->handshakeResponse.span()));
    EXPECT_EQ(parsed.config->usbProductId, loaded.config->usbProductId);
}

TEST_F(HelperServerTest, OpenHandlesAreBounded) {
    for (std::size_t i = 0; i < kMaxOpenHandles; ++i) ASSERT_NE(openUnit(), 0U);
    EXPECT_EQ(open(OpenKind::Volume, "sdq").error, static_cast<std::uint32_t>(EMFILE));
}

TEST_F(HelperServerTest, EjectOnlyForTheUsbDeviceOfASupportedUnit) {
    const std::uint32_t parent = linuxudev::instanceNumber(units_.units[0].parentSyspath);
    Request req;
    req.op = Op::Eject;
    req.parentInstance = parent + 1;
    EXPECT_EQ(call(req).error, static_cast<std::uint32_t>(EPERM));
    EXPECT_EQ(units_.ejected, 0U);
    req.parentInstance = parent;
    EXPECT_EQ(call(req).error, 0U);
    EXPECT_EQ(units_.ejected, parent);
}

// A unit source that counts its enumerations; the test moves its mark as the
// machine's devices would move the kernel's event count.
class CountingUnits final : public UnitSource {
public:
    std::vector<linuxudev::BlockUnit> units;
    std::optional<std::uint64_t> mark = 1;
    bool settling = false;  // every look at the mark finds it moved
    int enumerations = 0;
    std::vector<linuxudev::BlockUnit> supportedUnits() override {
        ++enumerations;
        return units;
    }
    OpResult eject(const std::vector<linuxudev::BlockUnit>&, std::uint32_t) override { return OpResult::success(); }
    std::optional<std::uint64_t> changeMark() override {
        if (settling && mark) ++*mark;
        return mark;
    }
};

linuxudev::BlockUnit standInUnit(const std::string& kernelName, const std::string& node) {
    linuxudev::BlockUnit unit;
    unit.kernelName = kernelName;
    unit.devnode = node;
    unit.usb = true;
    unit.parentSyspath = "/sys/devices/pci0000:00/usb1/1-" + kernelName;
    return unit;
}

class HelperEnumerationTest : public ::testing::Test {
protected:
    HelperEnumerationTest()
        : server_(source_, [this](const linuxudev::BlockUnit& unit) {
              opened_.push_back(unit.devnode);
              return openStandIn(unit);
          }) {}

    // Plugs n drives of one unit each, sda, sdb, ...
    void plug(std::size_t n) {
        while (files_.size() < n) {
            files_.push_back(std::make_unique<TempFile>(4096));
            source_.units.push_back(
                standInUnit(std::string("sd") + static_cast<char>('a' + files_.size() - 1), files_.back()->path()));
        }
    }

    std::uint32_t openError(const std::string& name) {
        Request req;
        req.op = Op::Open;
        req.kind = OpenKind::Volume;
        req.name = name;
        const Reply reply = server_.handle(helperproto::encodeRequest(req));
        if (reply.error == 0 && reply.body.size() == 4) {
            Request close;
            close.op = Op::Close;
            close.handle = get_be32(reply.body, 0);
            EXPECT_EQ(server_.handle(helperproto::encodeRequest(close)).error, 0U);
        }
        return reply.error;
    }

    // What discovery asks of every drive: the inquiry on one handle, the
    // device information and flash status on a second.
    void discoveryPass() {
        for (const auto& unit : source_.units) {
            for (int i = 0; i < 2; ++i) EXPECT_EQ(openError(unit.kernelName), 0U) << unit.kernelName;
        }
    }

    CountingUnits source_;
    std::vector<std::unique_ptr<TempFile>> files_;
    std::vector<std::string> opened_;
    HelperServer server_;
};

// One enumeration serves a whole discovery pass however many drives there
// are; the next pass enumerates again only when the machine moved. A source
// that cannot tell enumerates at every open, as before.
TEST_F(HelperEnumerationTest, ADiscoveryPassEnumeratesOnceHoweverManyDrives) {
    for (const std::size_t drives : {1, 3, 12}) {
        SCOPED_TRACE(std::to_string(drives) + " drives");
        plug(drives);
        ++*source_.mark;  // the drives just plugged
        source_.enumerations = 0;
        discoveryPass();
        EXPECT_EQ(source_.enumerations, 1);
        discoveryPass();  // nothing moved since
        EXPECT_EQ(source_.enumerations, 1);
    }
    source_.mark.reset();
    source_.enumerations = 0;
    discoveryPass();
    EXPECT_EQ(source_.enumerations, static_cast<int>(2 * source_.units.size()));
}

// A kept list never opens what is not a supported unit now: a name missing
// from it and a kept unit that no longer opens are looked up afresh, a pull
// the mark shows is seen at once, and a list taken while the machine moved is
// not kept.
TEST_F(HelperEnumerationTest, AKeptListIsCheckedAgainstTheMachineBeforeItServes) {
    plug(2);
    discoveryPass();
    ASSERT_EQ(source_.enumerations, 1);

    // Plugged since, the mark not yet moved: found on a new enumeration.
    plug(3);
    EXPECT_EQ(openError("sdc"), 0U);
    EXPECT_EQ(source_.enumerations, 2);
    // Never a supported unit: refused, one enumeration per request.
    EXPECT_EQ(openError("sdz"), static_cast<std::uint32_t>(EPERM));
    EXPECT_EQ(source_.enumerations, 3);

    // sda pulled and its name given to another device the list has not seen:
    // the kept node fails to open, the new list names the node to open.
    TempFile replacement(4096);
    files_[0].reset();
    source_.units[0].devnode = replacement.path();
    opened_.clear();
    EXPECT_EQ(openError("sda"), 0U);
    EXPECT_EQ(opened_.back(), replacement.path());
    EXPECT_EQ(source_.enumerations, 4);

    // Pulled, and the mark says so: refused without trying the kept node.
    source_.units.erase(source_.units.begin() + 1);
    ++*source_.mark;
    opened_.clear();
    EXPECT_EQ(openError("sdb"), static_cast<std::uint32_t>(EPERM));
    EXPECT_TRUE(opened_.empty());

    // Enumerated while the devices were still moving: used once, not kept.
    source_.settling = true;
    const int before = source_.enumerations;
    discoveryPass();
    EXPECT_EQ(source_.enumerations - before, static_cast<int>(2 * source_.units.size()));
}

TEST_F(HelperServerTest, EndOfInputClosesEveryUnitAndReleasesItsLock) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    Request openReq;
    openReq.op = Op::Open;
    openReq.name = "sdq";
    ASSERT_TRUE(helperproto::writeFrame(fds[0], helperproto::encodeRequest(openReq)));
    Request lockReq;
    lockReq.op = Op::Lock;
    lockReq.handle = 1;
    ASSERT_TRUE(helperproto::writeFrame(fds[0], helperproto::encodeRequest(lockReq)));
    shutdown(fds[0], SHUT_WR);

    EXPECT_EQ(server_.serve(fds[1], fds[1]), 0);
    std::vector<std::uint8_t> payload;
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(helperproto::readFrame(fds[0], payload), helperproto::FrameStatus::Ok);
        EXPECT_EQ(helperproto::decodeReply(payload)->error, 0U);
    }
    const int other = ::open(file_.path().c_str(), O_RDONLY);
    EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);  // nobody holds the unit any more
    close(other);
    close(fds[0]);
    close(fds[1]);
}

Reply lockDrive(HelperServer& server, const std::string& name, OpenKind kind = OpenKind::Volume) {
    Request req;
    req.op = Op::LockDrive;
    req.kind = kind;
    req.name = name;
    return server.handle(helperproto::encodeRequest(req));
}

Reply onServer(HelperServer& server, Op op, std::uint32_t handle) {
    Request req;
    req.op = op;
    req.handle = handle;
    return server.handle(helperproto::encodeRequest(req));
}

TEST_F(HelperServerTest, DriveLockCoversEveryUnitOfTheDriveAndItsOwnClientWorksInsideIt) {
    TempFile secured(4096);
    TempFile otherDrive(4096);
    linuxudev::BlockUnit unit = units_.units[0];
    unit.kernelName = "sdr";  // the second unit of the same USB device
    unit.devnode = secured.path();
    units_.units.push_back(unit);
    unit.kernelName = "sds";  // a unit of another drive
    unit.devnode = otherDrive.path();
    unit.parentSyspath = "/sys/devices/pci0000:00/usb1/1-3";
    units_.units.push_back(unit);

    linuxblk::DiskSessionLocks sessions;
    HelperServer mine(
        units_,
        [&sessions](const linuxudev::BlockUnit& u) {
            return linuxblk::BlockDeviceHandle::open(u.devnode, "", &sessions);
        },
        &sessions);
    HelperServer theirs(units_, openStandIn);  // another program's helper

    const Reply held = lockDrive(mine, "sdq");
    ASSERT_EQ(held.error, 0U);
    ASSERT_EQ(held.body.size(), 4U);
    EXPECT_EQ(lockDrive(mine, secured.path(), OpenKind::DevicePath).error, 0U);  // taken again by its own client
    EXPECT_EQ(lockDrive(theirs, "sdr").error, static_cast<std::uint32_t>(EWOULDBLOCK));
    EXPECT_EQ(lockDrive(theirs, "sds").error, 0U);
    EXPECT_EQ(lockDrive(theirs, "sdz").error, static_cast<std::uint32_t>(EPERM));

    // Inside the session the unit takes its volume lock; for another program it is in use.
    Request open;
    open.op = Op::Open;
    open.name = "sdr";
    const Reply mineOpened = mine.handle(helperproto::encodeRequest(open));
    const Reply theirsOpened = theirs.handle(helperproto::encodeRequest(open));
    ASSERT_EQ(mineOpened.error, 0U);
    ASSERT_EQ(theirsOpened.error, 0U);
    EXPECT_EQ(onServer(mine, Op::Lock, get_be32(mineOpened.body, 0)).error, 0U);
    EXPECT_EQ(onServer(theirs, Op::Lock, get_be32(theirsOpened.body, 0)).error, static_cast<std::uint32_t>(EBUSY));
    EXPECT_EQ(onServer(mine, Op::Close, get_be32(mineOpened.body, 0)).error, 0U);

    // Every hold given back: the drive is free for the other program.
    EXPECT_EQ(onServer(mine, Op::ReleaseDrive, get_be32(held.body, 0)).error, 0U);
    EXPECT_EQ(onServer(mine, Op::ReleaseDrive, get_be32(held.body, 0)).error, static_cast<std::uint32_t>(EBADF));
    EXPECT_EQ(lockDrive(theirs, "sdq").error, static_cast<std::uint32_t>(EWOULDBLOCK));
    EXPECT_EQ(onServer(mine, Op::ReleaseDrive, get_be32(held.body, 0) + 1).error, 0U);
    EXPECT_EQ(lockDrive(theirs, "sdq").error, 0U);
}

// The drive session lock opens the units' nodes by path: a source of real
// units asks for the enumerated device number there, which a file put in a
// unit's place does not have.
TEST_F(HelperServerTest, ADriveLockRefusesANodeThatIsNotTheDeviceEnumerated) {
    class EnumeratedUnits final : public UnitSource {
    public:
        std::vector<linuxudev::BlockUnit> units;
        std::vector<linuxudev::BlockUnit> supportedUnits() override { return units; }
        OpResult eject(const std::vector<linuxudev::BlockUnit>&, std::uint32_t) override { return OpResult::success(); }
    } source;
    source.units = units_.units;
    source.units[0].deviceNumber = linuxblk::packDeviceNumber(8, 16);
    HelperServer server(source, openStandIn);
    EXPECT_EQ(lockDrive(server, "sdq").error, static_cast<std::uint32_t>(EPERM));
    const int other = ::open(file_.path().c_str(), O_RDONLY);
    EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);  // nothing was kept
    close(other);
}

TEST_F(HelperServerTest, AClientThatGoesAwayLeavesItsDriveFree) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    Request req;
    req.op = Op::LockDrive;
    req.name = "sdq";
    ASSERT_TRUE(helperproto::writeFrame(fds[0], helperproto::encodeRequest(req)));
    shutdown(fds[0], SHUT_WR);
    EXPECT_EQ(server_.serve(fds[1], fds[1]), 0);
    std::vector<std::uint8_t> payload;
    ASSERT_EQ(helperproto::readFrame(fds[0], payload), helperproto::FrameStatus::Ok);
    EXPECT_EQ(helperproto::decodeReply(payload)->error, 0U);
    const int other = ::open(file_.path().c_str(), O_RDONLY);
    EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    close(other);
    close(fds[0]);
    close(fds[1]);
}

TEST_F(HelperServerTest, OversizedFrameIsAnsweredAndEndsTheStream) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    const std::uint8_t prefix[4] = {0x00, 0x10, 0x00, 0x00};  // 1 MiB announced
    ASSERT_EQ(write(fds[0], prefix, 4), 4);
    EXPECT_EQ(server_.serve(fds[1], fds[1]), 2);
    std::vector<std::uint8_t> payload;
    ASSERT_EQ(helperproto::readFrame(fds[0], payload), helperproto::FrameStatus::Ok);
    const auto reply = helperproto::decodeReply(payload);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->op, Op::Refused);
    EXPECT_EQ(reply->error, static_cast<std::uint32_t>(EMSGSIZE));
    close(fds[0]);
    close(fds[1]);
}

}  // namespace
}  // namespace qv::helper
