// The emulated drive as several programs share it: persistence of the
// controller state, power cycles, the units, the layout, locking and faults.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "emulator/AreaLayout.h"
#include "tests/emulator/EmulatorTestSupport.h"

namespace qv::emu::test {
namespace {

// Gives each test a newly made drive in its own scratch directory. The controller state lives in
// files and not in a handle, so handles opened one after another or side by side see the same
// session, areas and faults.
class Drive : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared, and makeDrive needs both the
    // configuration and the directory, so image must stay after them.
    Config config = testConfig();
    ScratchDir dir;
    std::string image = makeDrive(dir, config);

    std::unique_ptr<EmulatedHandle> open(Unit unit = Unit::Free) { return openUnit(image, unit, config); }

    // Sends a standard READ(10), the way an ordinary disk host reads, with the address big-endian
    // in bytes 2 to 5 and the block count in bytes 7 and 8. The buffer should be a multiple of 512
    // bytes, since the division drops a remainder: 1000 bytes would ask for one block.
    static ScsiOutcome read10(DeviceHandle& h, std::uint32_t lba, std::span<std::uint8_t> data) {
        std::array<std::uint8_t, 10> cdb{0x28};
        put_be32(cdb, 2, lba);
        put_be16(cdb, 7, static_cast<std::uint16_t>(data.size() / 512));
        return h.execute(ScsiRequest{cdb, data, DataDirection::FromDevice, 9});
    }

    // Layout records: header, type 5 at the top, type 3 below it, type 7 from 0.
    std::vector<std::uint8_t> layout(std::uint32_t protectedSize) const {
        // A 16-byte header plus 16 bytes per entry: 64 bytes with three entries, 48 when the type
        // 3 entry is left out.
        std::vector<std::uint8_t> r(protectedSize ? 64 : 48);
        // The header carries the address of the last sector, not the number of sectors.
        put_be32(r, 0, kTestMedium - 1);
        put_be32(r, 4, 1);
        std::size_t at = 16;
        auto entry = [&](std::uint32_t start, std::uint32_t size, std::uint8_t type) {
            put_be32(r, at, start);
            put_be32(r, at + 4, size);
            r[at + 8] = type;
            at += 16;
        };
        // The entries land at 16, 32 and 48, with start, size and type at +0, +4 and +8. The
        // invalid-layout test patches fixed offsets, such as 36 for the size of the type 3 entry,
        // so it depends on this order.
        entry(kTestUser, kTestUnit, 5);
        if (protectedSize) entry(kTestUser - protectedSize, protectedSize, 3);
        entry(0, kTestUser - protectedSize, 7);
        return r;
    }

    // Reads the file directly, past the emulator, to show where data really lies on the medium.
    // After a short read the remaining bytes are zero.
    std::vector<std::uint8_t> imageBytes(std::uint64_t offset, std::size_t n) const {
        std::ifstream in(image, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(offset));
        std::vector<std::uint8_t> out(n);
        in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(n));
        return out;
    }
};

#ifndef _WIN32
// An emulated drive's image holds its Protected Area and its state file the
// session lock: no other user may read them or hold the drive. They are made
// for their owner alone, also when a drive is made again over older files,
// and so is the command log.
TEST_F(Drive, ItsFilesAreItsOwnersAlone) {
    // A file that cannot be examined yields 07777, which never equals 0600, so a missing file
    // fails the check too.
    auto mode = [](const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 07777U;
    };
    EXPECT_EQ(mode(image), 0600U);
    EXPECT_EQ(mode(statePath(image)), 0600U);

    // Loosening the modes first proves that creating the drive again tightens files that already
    // exist, not just new ones.
    ASSERT_EQ(::chmod(image.c_str(), 0644), 0);
    ASSERT_EQ(::chmod(statePath(image).c_str(), 0644), 0);
    CreateOptions o;
    o.sizeBytes = std::uint64_t{kTestMedium} * 512;
    o.allocationUnit = kTestUnit;
    o.logToFile = true;
    ASSERT_TRUE(createDrive(image, o, config).ok);
    EXPECT_EQ(mode(image), 0600U);
    EXPECT_EQ(mode(statePath(image)), 0600U);

    // The handshake gives the drive commands to log, so the log file exists before its mode is
    // checked.
    auto h = open();
    TestHost host(*h, config);
    host.handshake(0x80);
    EXPECT_EQ(mode(logPath(image)), 0600U);
}
#endif

TEST_F(Drive, StatePersistsAcrossHandlesAndLocksAtReplug) {
    {
        // This handle closes at the end of the block, so the files alone carry the session and the
        // unlocked area to the next one.
        auto h = open();
        TestHost host(*h, config);
        ASSERT_TRUE(host.handshake(0x80).good());
        ASSERT_TRUE(host.changeState(3).good());
    }
    {
        // A second program finds the session still open and the area unlocked.
        auto h = open();
        TestHost host(*h, config);
        EXPECT_EQ(host.areaState(), 3);
    }
    // The power cycle goes through a temporary handle; the handles from both blocks above are
    // already gone.
    ASSERT_TRUE(open()->drive().replug().ok);
    auto h = open();
    TestHost host(*h, config);
    // Sent as a raw command because a refusal is expected: the query needs a session, and the one
    // from before the replug must be gone.
    std::array<std::uint8_t, 2> state{};
    EXPECT_FALSE(host.send({0x05, 3, 0, 0}, state, DataDirection::FromDevice).good()) << "session ends at power-off";
    ASSERT_TRUE(host.handshake(0x80).good());
    // The new session finds area state 0 where it was 3 before the replug, so unlocking does not
    // survive the power cycle.
    EXPECT_EQ(host.areaState(), 0);
}

TEST_F(Drive, SetAreaLayoutMovesTheAreasAndTheSecuredUnitOpensOnlyWhenUnlocked) {
    constexpr std::uint32_t kProtected = 4 * kTestUnit;
    auto h = open();
    TestHost host(*h, config);
    ASSERT_TRUE(host.handshake(0x80).good());
    auto records = layout(kProtected);
    ASSERT_TRUE(
        host.send({0x02, 0, 0, static_cast<std::uint16_t>(records.size())}, records, DataDirection::ToDevice).good());

    std::vector<std::uint8_t> sector(512, 0xA5);
    // Area 3 takes writes through the vendor commands while the secured unit is still locked; the
    // lock checked below concerns reads through that unit.
    ASSERT_TRUE(host.sectors(true, 3, 0, sector).good());
    std::fill(sector.begin(), sector.end(), 0x5A);
    // Area addresses count from the start of the area, so this is the last sector of the reduced
    // free area.
    ASSERT_TRUE(host.sectors(true, 7, kTestUser - kProtected - 1, sector).good());
    std::vector<std::uint8_t> beyond(512);
    EXPECT_FALSE(host.sectors(true, 7, kTestUser - kProtected, beyond).good()) << "the free area shrank";

    // The Protected Area starts at U - P in the image, the free area's last sector lies just below it.
    const std::uint64_t protectedOffset = std::uint64_t{kTestUser - kProtected} * 512;
    EXPECT_EQ(imageBytes(protectedOffset, 512), std::vector<std::uint8_t>(512, 0xA5));
    EXPECT_EQ(imageBytes(protectedOffset - 512, 512), std::vector<std::uint8_t>(512, 0x5A));

    // The unit can be opened while locked, and the same handle must notice the unlocking later
    // without being opened again.
    auto secured = open(Unit::Secured);
    std::vector<std::uint8_t> block(512);
    ScsiOutcome locked = read10(*secured, 0, block);
    EXPECT_EQ(locked.category, ResultCategory::CheckCondition);
    EXPECT_EQ(senseKey(locked), 0x02);  // NOT READY
    EXPECT_FALSE(secured->queryLength());

    ASSERT_TRUE(host.changeState(3).good());
    ASSERT_TRUE(read10(*secured, 0, block).good());
    EXPECT_EQ(block, std::vector<std::uint8_t>(512, 0xA5));
    EXPECT_EQ(secured->queryLength(), std::int64_t{kProtected} * 512);
    // The unit has kProtected sectors, numbered from 0, so this address is the first one past its
    // end.
    EXPECT_FALSE(read10(*secured, kProtected, block).good());
}

TEST_F(Drive, RefusesInvalidLayoutsAndKeepsTheOldOne) {
    auto h = open();
    TestHost host(*h, config);
    ASSERT_TRUE(host.handshake(0x80).good());
    struct Case {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> spoil;
    };
    // Each case patches one field of a valid 64-byte layout: entry type 5 starts at 16, type 3 at
    // 32 and type 7 at 48. In the second case the type 3 area starts two units below kTestUser, so
    // a size of two units plus one sector reaches one sector into the type 5 area.
    const Case cases[] = {
        {"wrong capacity in header", [](auto& r) { put_be32(r, 0, kTestMedium); }},
        {"protected overlaps security", [](auto& r) { put_be32(r, 36, kTestUnit * 2 + 1); }},
        {"free overlaps protected", [](auto& r) { put_be32(r, 52, kTestUser); }},
        {"security beyond the medium", [](auto& r) { put_be32(r, 20, kTestUnit + 1); }},
        {"security area missing", [](auto& r) { r[24] = 7; }},
        {"unknown type", [](auto& r) { r[40] = 9; }},
        {"empty entry", [](auto& r) { put_be32(r, 36, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto records = layout(2 * kTestUnit);
        c.spoil(records);
        EXPECT_FALSE(host.send({0x02, 0, 0, 64}, records, DataDirection::ToDevice).good());
        // The drive's own state is checked as well as the refusal, since a layout applied halfway
        // before being refused would also be wrong.
        auto state = h->drive().snapshot();
        ASSERT_TRUE(state);
        EXPECT_EQ(state->freeArea.size, kTestUser);
        EXPECT_EQ(state->protectedArea.size, 0u);
    }
}

TEST_F(Drive, FactoryAreaTableDescribesADriveWithoutProtectedArea) {
    auto h = open();
    TestHost host(*h, config);
    ASSERT_TRUE(host.handshake(0x80).good());
    std::vector<std::uint8_t> table(512);
    ASSERT_TRUE(host.sectors(false, 0, 0, table).good());
    EXPECT_TRUE(std::equal(config.vendorSignature.begin(), config.vendorSignature.end(), table.begin()));
    // The table holds the number of sectors here, while the header of the layout command holds
    // that number less one.
    EXPECT_EQ(get_be32(table, 4), kTestMedium);
    EXPECT_EQ(get_be32(table, 16), kTestUser);
    EXPECT_EQ(get_be32(table, 20), kTestUnit);
    EXPECT_EQ(table[24], 5);
    // The second entry would start at 32; type 0 at offset 40 shows that the table ends after the
    // first.
    EXPECT_EQ(table[40], 0);

    // The host's own table is stored as written.
    std::vector<std::uint8_t> mine(512);
    // Neighbouring bytes differ by 7 modulo 256, so a shifted or partly stored sector would not
    // compare equal.
    for (std::size_t i = 0; i < mine.size(); ++i) mine[i] = static_cast<std::uint8_t>(i * 7);
    ASSERT_TRUE(host.sectors(true, 0, 0, mine).good());
    ASSERT_TRUE(host.sectors(false, 0, 0, table).good());
    EXPECT_EQ(table, mine);
}

TEST_F(Drive, FileLockKeepsTwoUsersConsistent) {
    constexpr std::uint32_t kEach = 150;
    // Every command counts towards a fault that never fires; a lost update shows in the count.
    ASSERT_TRUE(open()->drive().update([](DriveState& s) { s.faults.failNth = 1'000'000; }).ok);
    auto work = [&] {
        auto h = open();
        TestHost host(*h, config);
        bool allGood = true;
        for (std::uint32_t i = 0; i < kEach; ++i) {
            std::array<std::uint8_t, 2> c{};
            // The bitwise form still sends the command after an earlier failure, so each user
            // issues all its commands and the final count stays meaningful.
            allGood &= host.send({0x08, 0, 0, 2}, c, DataDirection::FromDevice).good();
        }
        return allGood;
    };
    // Each user opens the drive's files on its own, as another program would:
    // the lock is held per open file, so the two threads contend like two processes.
    bool otherGood = false;
    std::thread other([&] { otherGood = work(); });
    EXPECT_TRUE(work());
    // Joining comes before otherGood is read, because the other thread writes it without further
    // synchronisation.
    other.join();
    EXPECT_TRUE(otherGood);
    // Two users with 150 commands each must give 300. A read and write back of the state outside
    // the lock would lose some of them.
    EXPECT_EQ(open()->drive().snapshot()->faults.commandsSinceArmed, 2 * kEach);
}

TEST_F(Drive, FaultInjection) {
    auto h = open();
    TestHost host(*h, config);
    std::array<std::uint8_t, 16> info{};
    // This command works without a session, so the test needs no handshake whose own commands
    // would advance the fault counter.
    auto deviceInfo = [&] { return host.send({0x07, 0, 0, 0}, info, DataDirection::FromDevice); };

    ASSERT_TRUE(h->drive().update([](DriveState& s) { s.faults.failNth = 3; }).ok);
    EXPECT_TRUE(deviceInfo().good());
    EXPECT_TRUE(deviceInfo().good());
    ScsiOutcome third = deviceInfo();
    EXPECT_EQ(third.category, ResultCategory::OsError);
    EXPECT_EQ(third.osError, static_cast<std::uint32_t>(EIO));
    EXPECT_TRUE(deviceInfo().good()) << "the Nth command fails once";

    // Unlike the counted fault, this one stays active: the chosen operation fails twice in a row
    // while device info still succeeds.
    ASSERT_TRUE(h->drive()
                    .update([](DriveState& s) {
                        s.faults.failOperationActive = true;
                        s.faults.failOperation = static_cast<std::uint8_t>(Operation::ReadChallenge);
                    })
                    .ok);
    std::array<std::uint8_t, 2> c{};
    EXPECT_FALSE(host.send({0x08, 0, 0, 2}, c, DataDirection::FromDevice).good());
    EXPECT_FALSE(host.send({0x08, 0, 0, 2}, c, DataDirection::FromDevice).good());
    EXPECT_TRUE(deviceInfo().good());

    // A vanished drive affects the handle that is already open as well as new ones: commands
    // report ENODEV, queries come back empty, and opening yields null.
    ASSERT_TRUE(h->drive().update([](DriveState& s) { s.faults.vanished = true; }).ok);
    ScsiOutcome gone = deviceInfo();
    EXPECT_EQ(gone.category, ResultCategory::OsError);
    EXPECT_EQ(gone.osError, static_cast<std::uint32_t>(ENODEV));
    EXPECT_FALSE(h->queryBusType());
    EXPECT_FALSE(h->lockVolume().ok);
    EXPECT_EQ(EmulatedHandle::open(image, Unit::Free, OpenMode::Commands, config), nullptr);

    // The replug has to go through the old handle, since no new one can be opened while the drive
    // is gone. The same handle then works again.
    ASSERT_TRUE(h->drive().replug().ok);
    EXPECT_TRUE(deviceInfo().good());
    EXPECT_EQ(h->queryBusType(), 7u);
}

TEST_F(Drive, VolumeLockFailsWhileTheUnitIsInUse) {
    auto free = open(Unit::Free);
    auto secured = open(Unit::Secured);
    // The mark is set through the image path and not through a handle, and it belongs to one unit:
    // the free unit reports EBUSY while the secured one can still be locked.
    ASSERT_TRUE(markUnitInUse(image, Unit::Free, true, config).ok);
    OpResult busy = free->lockVolume();
    EXPECT_FALSE(busy.ok);
    EXPECT_EQ(busy.osError, static_cast<std::uint32_t>(EBUSY));
    EXPECT_TRUE(secured->lockVolume().ok);
    ASSERT_TRUE(markUnitInUse(image, Unit::Free, false, config).ok);
    EXPECT_TRUE(free->lockVolume().ok);
    EXPECT_TRUE(free->dismountVolume().ok);
    EXPECT_TRUE(free->unlockVolume().ok);
    EXPECT_NE(free->queryDeviceNumber(), secured->queryDeviceNumber());
}

TEST_F(Drive, LogsEveryCommandInMemoryAndInTheLogFile) {
    // The flag is part of the stored drive state, so a handle opened afterwards picks it up.
    ASSERT_TRUE(open()->drive().update([](DriveState& s) { s.logToFile = true; }).ok);
    auto h = open();
    TestHost host(*h, config);
    // 1024 bytes are two sectors, which is the count expected in the log entries below.
    std::vector<std::uint8_t> sector(1024);
    EXPECT_FALSE(host.sectors(false, 7, 5, sector).good());  // no session yet
    ASSERT_TRUE(host.handshake(0x80).good());
    ASSERT_TRUE(host.sectors(false, 7, 5, sector).good());

    const auto& log = h->commandLog();
    // One refused read, two commands from the handshake (challenge, then session) and one accepted
    // read. The size is asserted first because the lines below index the log.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].operation, Operation::ReadSectors);
    EXPECT_FALSE(log[0].accepted);
    EXPECT_EQ(log[1].operation, Operation::ReadChallenge);
    EXPECT_EQ(log[2].operation, Operation::SessionHandshake);
    EXPECT_EQ(log[3].area, 7);
    EXPECT_EQ(log[3].address, 5u);
    EXPECT_EQ(log[3].count, 2u);
    EXPECT_TRUE(log[3].accepted);

    std::ifstream in(logPath(image));
    std::string first, line, last;
    std::getline(in, first);
    while (std::getline(in, line)) last = line;
    EXPECT_EQ(first, "op=read-sectors unit=free area=7 address=5 count=2 refused (no open session)");
    EXPECT_EQ(last, "op=read-sectors unit=free area=7 address=5 count=2 accepted");
}

TEST_F(Drive, AStateFileOfAnotherKindIsNotTakenForADrive) {
    // One content is merely too short; the other has 1024 bytes, all zero. Both must be refused
    // with an error that mentions the state file.
    for (const std::string& content : {std::string("short"), std::string(1024, '\0')}) {
        SCOPED_TRACE(content.size());
        // The temporary stream is destroyed at the end of this statement, so the content is
        // flushed and the file closed before the drive is opened.
        std::ofstream(statePath(image), std::ios::binary | std::ios::trunc) << content;
        std::string error;
        EXPECT_EQ(ImageDrive::open(image, config, &error), nullptr);
        EXPECT_NE(error.find(".state"), std::string::npos) << error;
    }
}

// Stands outside the fixture because it needs a drive of another kind and size than makeDrive
// provides. Such a disk has no secured unit and refuses the vendor inquiry, yet answers the
// standard capacity command.
TEST(DriveKinds, ForeignDiskFailsTheVendorInquiryButReadsAsADisk) {
    Config config = testConfig();
    ScratchDir dir;
    CreateOptions o;
    o.sizeBytes = 4 << 20;
    o.kind = DriveKind::Foreign;
    std::string image = dir.file("foreign.img");
    ASSERT_TRUE(createDrive(image, o, config).ok);
    EXPECT_EQ(EmulatedHandle::open(image, Unit::Secured, OpenMode::Commands, config), nullptr);
    auto h = openUnit(image, Unit::Free, config);
    TestHost host(*h, config);
    std::array<std::uint8_t, 134> inquiry{};
    Tag4 sig = config.inquirySignature;
    EXPECT_FALSE(host.send({0x00, 0, 0, 0x80, 0, 0, &sig}, inquiry, DataDirection::FromDevice).good());
    std::array<std::uint8_t, 8> capacity{};
    std::array<std::uint8_t, 10> cdb{0x25};
    ASSERT_TRUE(h->execute(ScsiRequest{cdb, capacity, DataDirection::FromDevice, 9}).good());
    // READ CAPACITY(10) returns the address of the last block: 4 MiB are 8192 sectors of 512
    // bytes, so 8191 is expected.
    EXPECT_EQ(get_be32(capacity, 0), (4u << 20) / 512 - 1);
    EXPECT_EQ(h->queryLength(), std::int64_t{4} << 20);
}

}  // namespace
}  // namespace qv::emu::test
