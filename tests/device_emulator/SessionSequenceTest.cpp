// The command layer against the emulated controller: the session handshake and
// the authenticated lock-state change, as the controller logs them, for drives
// of HandshakeLevel 0, 1 and 2.
#include <gtest/gtest.h>
#include "TestPaths.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "device/VendorCommands.h"
#include "emulator/ImageDrive.h"
#include "platform/Clock.h"
#include "platform/ConfigFile.h"
#include "platform/emulator/EmulatedHandle.h"
#include "tests/support/TestSystem.h"

namespace qv {
namespace {

using emu::Operation;

// Owns a temporary folder for the object's lifetime. The tests declare it before the drive handle,
// so by reverse destruction order the handle goes first and the folder is removed after it.
class ScratchDir {
public:
    ScratchDir() { path_ = qv::testing::makeTempFolder("qvdev"); }
    ~ScratchDir() {
        // The error_code overload keeps a failed removal from throwing out of the destructor, and
        // the empty check skips a folder that could not be made.
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    bool ok() const { return !path_.empty(); }

private:
    std::string path_;
};

Config loadTestConfig() {
    auto loaded = loadConfigFile(QV_TEST_SOURCE_DIR "/config/quenvault.conf");
    // ASSERT_* needs a function returning void, so a load failure is recorded here and the caller
    // goes on with a default Config.
    EXPECT_TRUE(loaded.config) << loaded.error;
    return loaded.config ? *loaded.config : Config{};
}

// Identifies the drive the way discovery does: the inquiry gives the position
// of the vendor tag (the command-set index), the device information gives the
// handshake level.
DeviceEntry identify(CommandContext& ctx) {
    DeviceEntry entry;
    EXPECT_TRUE(VendorInquiry(ctx, entry.InquiryReply, kInquiryReplySize));
    const std::size_t tags = entry.InquiryReply[5];
    // Tag i takes the four bytes from 6 + 4 * i, so tag 2 lies in bytes 14 to 17. The second
    // condition stops the walk at the end of the reply even if the count in byte 5 claims more
    // tags. There is no break: with several matches the last one wins, and with none the index
    // keeps its default.
    for (std::size_t i = 0; i < tags && 6 + 4 * i + 4 <= entry.InquiryReply.size(); ++i) {
        if (std::equal(ctx.config.vendorSignature.begin(), ctx.config.vendorSignature.end(),
                       entry.InquiryReply.begin() + 6 + 4 * i)) {
            entry.CommandSetIndex = static_cast<std::uint8_t>(i);
        }
    }
    // Has to follow the loop, because the read is addressed with the index found there. Its result
    // is not checked here; the first test asserts the level that comes out of it.
    ReadDeviceInfo(ctx, entry.DeviceInfo, entry.CommandSetIndex);
    return entry;
}

std::vector<Operation> operations(const std::vector<emu::CommandLogEntry>& log) {
    std::vector<Operation> ops;
    for (const auto& e : log) ops.push_back(e.operation);
    return ops;
}

struct LevelCase {
    std::uint8_t level;
    bool zeroAuthenticateFirst;  // device selection's Authenticate of 12 zero bytes
    std::vector<Operation> expected;
};

TEST(SessionSequence, UnlockInsideASessionAsTheControllerSeesIt) {
    const Config config = loadTestConfig();
    // For levels 0 and 1 the handshakes and PrepareStateChange are expected to add nothing to the
    // log, so the one Authenticate is the explicit zero one. For level 2 each RunHandshake shows
    // up as a challenge read followed by a handshake.
    const LevelCase cases[] = {
        {0,
         true,
         {Operation::Authenticate, Operation::ReadCapacity, Operation::SetAreaState, Operation::QueryAreaState}},
        {1,
         true,
         {Operation::Authenticate, Operation::ReadCapacity, Operation::SetAreaState, Operation::QueryAreaState}},
        {2,
         false,
         {Operation::ReadChallenge, Operation::SessionHandshake, Operation::ReadCapacity, Operation::ReadChallenge,
          Operation::Authenticate, Operation::ReadChallenge, Operation::SetAreaState, Operation::QueryAreaState,
          Operation::ReadChallenge, Operation::SessionHandshake}},
    };
    for (const auto& c : cases) {
        // The cast makes the trace print a number; a std::uint8_t would be streamed as a
        // character.
        SCOPED_TRACE(int(c.level));
        ScratchDir dir;
        ASSERT_TRUE(dir.ok());
        emu::CreateOptions options;
        // 64 * 1024 * 512 is 33,554,432 bytes, or 32 MiB.
        options.sizeBytes = 64ULL * 1024 * 512;
        options.allocationUnit = 1024;
        options.handshakeLevel = c.level;
        const std::string image = dir.file("drive.img");
        const auto created = emu::createDrive(image, options, config);
        ASSERT_TRUE(created.ok) << created.error;
        auto handle = EmulatedHandle::open(image, emu::Unit::Free, OpenMode::Commands, config);
        ASSERT_NE(handle, nullptr);

        VirtualClock clock;
        CommandContext ctx{*handle, clock, config};
        const DeviceEntry drive = identify(ctx);
        ASSERT_EQ(drive.HandshakeLevel(), c.level);
        // Drops the inquiry and device information reads made by identify, which the expected
        // lists do not contain.
        handle->drive().clearCommandLog();

        // Must still be all zero for the Authenticate below. The same buffer then goes through
        // PrepareStateChange, and SetAreaState takes its first 12 bytes.
        std::array<std::uint8_t, 16> response16{};
        if (c.zeroAuthenticateFirst) Authenticate(ctx, std::span(response16).first<12>(), drive.CommandSetIndex);
        RunHandshake(ctx, drive, kSessionOpen);
        std::array<std::uint8_t, 512> capacity{};
        EXPECT_TRUE(ReadCapacity(ctx, capacity, capacity.size(), drive.CommandSetIndex));
        PrepareStateChange(ctx, drive, response16);
        EXPECT_TRUE(SetAreaState(ctx, std::span(response16).first<12>(), drive.CommandSetIndex, kAreaUnlocked));
        std::array<std::uint8_t, 32> state{};
        EXPECT_TRUE(QueryAreaState(ctx, state, state.size(), drive.CommandSetIndex));
        EXPECT_EQ(state[0], kAreaUnlocked);
        RunHandshake(ctx, drive, kSessionClose);

        const auto& log = handle->commandLog();
        EXPECT_EQ(operations(log), c.expected);
        // The sequence alone would also match if the controller had refused a command, so
        // acceptance is checked entry by entry.
        for (const auto& entry : log) EXPECT_TRUE(entry.accepted) << entry.toLine();
        // Checks the emulated drive's own state besides what the commands reported, including that
        // no session is left open at any level.
        const auto after = handle->drive().snapshot();
        ASSERT_TRUE(after);
        EXPECT_EQ(after->lockState, kAreaUnlocked);
        EXPECT_FALSE(after->sessionOpen);
    }
}

TEST(SessionSequence, UnlockAndLockAgainInOneSession) {
    const Config config = loadTestConfig();
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    emu::CreateOptions options;
    options.sizeBytes = 64ULL * 1024 * 512;
    options.allocationUnit = 1024;
    const std::string image = dir.file("drive.img");
    ASSERT_TRUE(emu::createDrive(image, options, config).ok);
    auto handle = EmulatedHandle::open(image, emu::Unit::Free, OpenMode::Commands, config);
    ASSERT_NE(handle, nullptr);
    VirtualClock clock;
    CommandContext ctx{*handle, clock, config};
    const DeviceEntry drive = identify(ctx);

    std::array<std::uint8_t, 16> response16{};
    RunHandshake(ctx, drive, kSessionOpen);
    PrepareStateChange(ctx, drive, response16);
    // Fatal on failure, since the final check for a locked area could not tell a relocked drive
    // from one that was not unlocked.
    ASSERT_TRUE(SetAreaState(ctx, std::span(response16).first<12>(), drive.CommandSetIndex, kAreaUnlocked));
    // Each state change gets its own preparation; the response used for the unlock is not reused
    // for the lock.
    PrepareStateChange(ctx, drive, response16);
    EXPECT_TRUE(SetAreaState(ctx, std::span(response16).first<12>(), drive.CommandSetIndex, kAreaLocked));
    RunHandshake(ctx, drive, kSessionClose);
    const auto after = handle->drive().snapshot();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->lockState, kAreaLocked);
    // The log is not cleared in this test, so the identification commands must have been accepted
    // too.
    for (const auto& entry : handle->commandLog()) EXPECT_TRUE(entry.accepted) << entry.toLine();
}

}  // namespace
}  // namespace qv
