// The drive session's locks on the units' nodes, on stand-in files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/linux/DiskSessionLocks.h"
#include "platform/linux/SysfsBlockInfo.h"
#include "tests/linux/StandInFile.h"

namespace qv::linuxblk {
namespace {

TEST(DiskSessionLocks, ADriveIsHeldByOneSetOfLocksAtATimeAndTakenAgainByItsOwn) {
    StandIn freeUnit;
    StandIn securedUnit;
    DiskSessionLocks mine;
    DiskSessionLocks other;  // another program's helper
    const auto first = mine.take("usb1", {file(securedUnit.path()), file(freeUnit.path())});
    ASSERT_EQ(first.error, 0U);
    const auto again = mine.take("usb1", {file(freeUnit.path()), file(securedUnit.path())});
    ASSERT_EQ(again.error, 0U);
    EXPECT_NE(again.id, first.id);
    // Either unit of the drive is taken: the whole drive is.
    EXPECT_EQ(other.take("usb1", {file(securedUnit.path())}).error, static_cast<std::uint32_t>(EWOULDBLOCK));
    EXPECT_TRUE(mine.release(first.id));
    EXPECT_FALSE(mine.release(first.id));
    EXPECT_EQ(other.take("usb1", {file(freeUnit.path())}).error, static_cast<std::uint32_t>(EWOULDBLOCK));
    EXPECT_TRUE(mine.release(again.id));
    // All or nothing: a take that meets one held node keeps none of the others.
    ASSERT_EQ(other.take("usb1", {file(securedUnit.path())}).error, 0U);
    EXPECT_EQ(mine.take("usb1", {file(freeUnit.path()), file(securedUnit.path())}).error,
              static_cast<std::uint32_t>(EWOULDBLOCK));
    DiskSessionLocks third;
    EXPECT_EQ(third.take("usb1", {file(freeUnit.path())}).error, 0U);
    other.releaseAll();
    EXPECT_EQ(other.holds(), 0U);
    EXPECT_EQ(mine.take("usb1", {file(securedUnit.path())}).error, 0U);
}

TEST(DiskSessionLocks, HoldsAreBoundedAndAMissingNodeIsRefused) {
    StandIn unit;
    DiskSessionLocks locks;
    for (std::size_t i = 0; i < kMaxSessionLocks; ++i) ASSERT_EQ(locks.take("usb1", {file(unit.path())}).error, 0U);
    EXPECT_EQ(locks.take("usb1", {file(unit.path())}).error, static_cast<std::uint32_t>(EMFILE));
    DiskSessionLocks fresh;
    EXPECT_EQ(fresh.take("usb2", {file("/tmp/qv-no-such-unit")}).error, static_cast<std::uint32_t>(ENOENT));
    EXPECT_EQ(fresh.take("usb2", {}).error, static_cast<std::uint32_t>(ENODEV));
}

// A session lock opens each unit's node by path: what opens there must be the
// block device enumerated, or nothing is taken (a node put in its place since).
TEST(DiskSessionLocks, TheNodeOpenedMustBeTheDeviceEnumerated) {
    StandIn standIn;
    StandIn other;
    DiskSessionLocks locks;
    EXPECT_EQ(locks.take("usb1", {{standIn.path(), packDeviceNumber(8, 16)}}).error, static_cast<std::uint32_t>(EPERM));
    // All or nothing: the node that did open is not kept either.
    EXPECT_EQ(locks.take("usb1", {file(other.path()), {standIn.path(), packDeviceNumber(8, 16)}}).error,
              static_cast<std::uint32_t>(EPERM));
    EXPECT_EQ(locks.holds(), 0U);
    DiskSessionLocks third;
    EXPECT_EQ(third.take("usb1", {file(other.path())}).error, 0U);

    struct stat st {};
    const char* node = "/dev/loop0";
    const int probe = ::open(node, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (probe < 0 || fstat(probe, &st) != 0 || !S_ISBLK(st.st_mode)) {
        if (probe >= 0) close(probe);
        GTEST_SKIP() << "no block device to open here";
    }
    close(probe);
    const std::uint32_t number = packDeviceNumber(major(st.st_rdev), minor(st.st_rdev));
    DiskSessionLocks real;
    EXPECT_EQ(real.take("usb2", {{node, number + 1}}).error, static_cast<std::uint32_t>(EPERM));
    EXPECT_EQ(real.take("usb2", {{node, number}}).error, 0U);
}

}  // namespace
}  // namespace qv::linuxblk
