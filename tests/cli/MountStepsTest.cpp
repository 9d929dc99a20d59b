// The mount steps of unlock --mount and lock on a scripted mounter: what the
// command line prints and which exit code it ends with for each answer.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/ExitCodes.h"
#include "cli/MountSteps.h"

namespace qv::cli {
namespace {

// Answers as it is told and keeps what it was asked.
class FakeMounter final : public VolumeMounter {
public:
    std::string mechanism() const override { return mechanism_; }
    // Follows from the scripted answer, so a case that sets NotAvailable also makes the service
    // look absent without a second switch.
    bool available() const override { return answer.error != MountError::NotAvailable; }
    MountOutcome mount(const std::string& volume) override {
        // Recorded before the answer goes back, so a refused call shows up in the list too.
        // Mounting and unmounting share the one scripted answer.
        asked.push_back("mount " + volume);
        return answer;
    }
    MountOutcome unmount(const std::string& volume) override {
        asked.push_back("unmount " + volume);
        return answer;
    }
    // Indexing the map gives an empty list for a volume nobody entered, which is how a test says
    // that nothing is mounted.
    std::vector<std::string> mountPoints(const std::string& volume) override { return points[volume]; }
    std::vector<ProcessHolder> holdersOf(const std::string&) override { return {}; }

    std::string mechanism_ = "udisks2 2.9.4 on the system bus";
    MountOutcome answer;
    std::map<std::string, std::vector<std::string>> points;
    std::vector<std::string> asked;
};

// The three streams a step can write to, kept apart so that a test can tell results, errors and
// progress messages from each other. The MountOutput refers to these streams, so a Streams object
// has to outlive the call it is passed to.
struct Streams {
    std::ostringstream out, err, messages;
    MountOutput output(bool json = false, bool verbose = false) { return {out, err, messages, json, verbose}; }
};

// Each answer fixes four things at once: exit code, returned mount point, standard output and
// standard error. Only a successful mount yields a mount point. A missing service still ends with
// kExitDone and a warning, while a service that refuses ends with kExitDeviceError.
TEST(MountSteps, UnlockMountTellsWhereOrWhyNot) {
    struct Case {
        const char* name;
        MountOutcome answer;
        int code;
        std::string mountPoint;
        std::string out;
        std::string err;
    };
    // The warning for a missing service quotes mechanism(), not the detail "udisks2 is not
    // running". For a refusal the detail follows the reason after a colon; with an empty detail,
    // as in the last case, the message ends at the closing bracket.
    const Case cases[] = {
        {"mounted",
         {MountError::None, "/media/ana/QV", {}, {}},
         kExitDone,
         "/media/ana/QV",
         "Mounted the Protected Area at /media/ana/QV\n",
         ""},
        {"no service: open as before",
         {MountError::NotAvailable, {}, "udisks2 is not running", {}},
         kExitDone,
         "",
         "",
         "quenvault-cli: warning: the Protected Area is open but not mounted: udisks2 2.9.4 on the system bus\n"},
        {"not authorised",
         {MountError::NotAuthorised, {}, "Not authorized to perform operation", {}},
         kExitDeviceError,
         "",
         "",
         "quenvault-cli: the Protected Area is open, but udisks2 did not mount it (not authorised): Not authorized to "
         "perform operation\n"},
        {"no file system",
         {MountError::NoFileSystem, {}, "", {}},
         kExitDeviceError,
         "",
         "",
         "quenvault-cli: the Protected Area is open, but udisks2 did not mount it (no file system it can mount)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMounter mounter;
        mounter.answer = c.answer;
        Streams s;
        const AreaMount mounted = mountOpenedArea(mounter, "sdc", s.output());
        EXPECT_EQ(mounted.code, c.code);
        EXPECT_EQ(mounted.mountPoint, c.mountPoint);
        EXPECT_EQ(s.out.str(), c.out);
        EXPECT_EQ(s.err.str(), c.err);
        // Holds for the NotAvailable case as well: the step asks for the mount and judges by the
        // answer.
        EXPECT_EQ(mounter.asked, std::vector<std::string>{"mount sdc"});
    }
}

TEST(MountSteps, VerboseSaysHowMountsAreMadeAndJsonLeavesTheResultToTheStatus) {
    FakeMounter mounter;
    mounter.answer = {MountError::None, "/media/ana/QV", {}, {}};
    Streams s;
    // With JSON on, the mount point comes back only in the return value and standard output stays
    // empty, so that the caller can print its own single object. The verbose line goes to standard
    // error for the same reason.
    EXPECT_EQ(mountOpenedArea(mounter, "sdc", s.output(true, true)).mountPoint, "/media/ana/QV");
    EXPECT_EQ(s.out.str(), "");
    EXPECT_EQ(s.err.str(), "quenvault-cli: mounts: udisks2 2.9.4 on the system bus\n");
}

// Two inputs steer each block: points decides whether there is anything to unmount, and answer
// decides how the attempt ends. A code other than kExitDone means that the area must not be locked
// yet.
TEST(MountSteps, LockUnmountsOnlyWhatIsMountedAndRefusesWhileBusy) {
    {
        SCOPED_TRACE("not mounted: the service is not even asked");
        FakeMounter mounter;
        Streams s;
        EXPECT_EQ(unmountBeforeLock(mounter, "sdc", s.output()), kExitDone);
        EXPECT_TRUE(mounter.asked.empty());
    }
    {
        SCOPED_TRACE("unmounted");
        FakeMounter mounter;
        mounter.points["sdc"] = {"/media/ana/QV"};
        mounter.answer = {MountError::None, "/media/ana/QV", {}, {}};
        Streams s;
        EXPECT_EQ(unmountBeforeLock(mounter, "sdc", s.output()), kExitDone);
        EXPECT_EQ(mounter.asked, std::vector<std::string>{"unmount sdc"});
        // The success line goes to messages rather than to out, which keeps it apart from the
        // results.
        EXPECT_EQ(s.messages.str(), "Unmounted the Protected Area from /media/ana/QV\n");
    }
    {
        SCOPED_TRACE("busy: the holders named, in text and in JSON");
        FakeMounter mounter;
        mounter.points["sdc"] = {"/media/ana/QV"};
        mounter.answer = {MountError::Busy, "/media/ana/QV", "target is busy", {{4242, "bash"}, {4250, "less\x1b[2J"}}};
        Streams s;
        // JSON is on here, yet the sentence for people still goes to standard error; the object on
        // standard output comes in addition to it.
        EXPECT_EQ(unmountBeforeLock(mounter, "sdc", s.output(true)), kExitDriveInUse);
        EXPECT_EQ(s.err.str(),
                  "quenvault-cli: the Protected Area is in use at /media/ana/QV and stays open; held by bash (pid "
                  "4242), less\\x1b[2J (pid 4250): close them or leave the folder, then lock again\n");
        EXPECT_EQ(s.out.str(),
                  "{\"mount_point\":\"/media/ana/QV\",\"holders\":[{\"name\":\"bash\",\"pid\":4242},"
                  "{\"name\":\"less\\u001b[2J\",\"pid\":4250}]}\n");
    }
    {
        SCOPED_TRACE("no service: the lock goes on as it always did");
        FakeMounter mounter;
        // The volume is listed as mounted, so the unmount is really tried; the missing service
        // then neither stops the lock nor prints a warning.
        mounter.points["sdc"] = {"/media/ana/QV"};
        mounter.answer = {MountError::NotAvailable, {}, "no D-Bus system bus", {}};
        Streams s;
        EXPECT_EQ(unmountBeforeLock(mounter, "sdc", s.output()), kExitDone);
        EXPECT_EQ(s.err.str(), "");
    }
    {
        SCOPED_TRACE("refused: the area stays open");
        FakeMounter mounter;
        mounter.points["sdc"] = {"/media/ana/QV"};
        // Unlike a missing service, a refusal leaves the file system mounted, so the step ends
        // with an error code instead of letting the lock go on.
        mounter.answer = {MountError::NotAuthorised, "/media/ana/QV", "Not authorized", {}};
        Streams s;
        EXPECT_EQ(unmountBeforeLock(mounter, "sdc", s.output()), kExitDeviceError);
        EXPECT_EQ(s.err.str(),
                  "quenvault-cli: udisks2 did not unmount the Protected Area (not authorised): Not authorized; it "
                  "stays open\n");
    }
}

}  // namespace
}  // namespace qv::cli
