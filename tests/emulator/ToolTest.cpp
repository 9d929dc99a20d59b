// The quenvault-emu program, run as the scripts run it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include "TestPaths.h"

#include <cstdio>
#include <sstream>
#include <vector>

#include "emulator/Cli.h"

#include "tests/emulator/EmulatorTestSupport.h"

namespace qv::emu::test {
namespace {

struct ToolRun {
    // Stays -1 when the tool could not be started or did not exit normally, so it can't be taken
    // for an exit code.
    int status = -1;
    std::string out;
};

// Runs the built tool with arguments the test chose (no outside input).
ToolRun tool(const std::string& args) {
    // The shell splits the arguments at spaces, so paths must not contain any. The error stream is
    // dropped, which leaves only standard output to compare.
    std::string command = std::string(QV_TEST_BINARY_DIR "/emulator/quenvault-emu ") + args + " 2>/dev/null";
    ToolRun r;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return r;
    char buffer[4096];
    // Bytes are appended by count, since the buffer isn't null-terminated.
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) r.out.append(buffer, n);
    // pclose returns a wait status, not the exit code, which has to be unpacked from it.
    int raw = ::pclose(pipe);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

TEST(Tool, CreateMakesASparseFactoryFreshDrive) {
    ScratchDir dir;
    const std::string image = dir.file("big.img");
    ASSERT_EQ(
        tool("create " + image + " --size 64G --handshake-level 3 --model QM528XT --version 2.1 --serial S1").status,
        0);
    struct stat st {};
    ASSERT_EQ(::stat(image.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, std::int64_t{64} << 30);
    // st_blocks counts units of 512 bytes whatever the file system's block size is. An image of 64
    // GiB may take up less than 1 MiB on disk.
    EXPECT_LT(st.st_blocks * 512, std::int64_t{1} << 20) << "the image must stay sparse";

    ToolRun json = tool("inspect " + image + " --json");
    ASSERT_EQ(json.status, 0);
    // 2^36 / 512 = 134,217,728 sectors. The single layout entry, of type 5, takes the last
    // allocation unit and so starts at 134,217,728 - 8192 = 134,209,536.
    const std::uint64_t sectors = (std::uint64_t{64} << 30) / 512;
    for (const std::string& expected :
         {std::string("\"capacitySectors\": ") + std::to_string(sectors), std::string("\"allocationUnit\": 8192"),
          std::string("\"model\": \"QM528XT\""), std::string("\"version\": \"2.1\""),
          std::string("\"handshakeLevel\": 3"), std::string("\"locked\": true"),
          "\"entries\": [{\"type\": 5, \"start\": " + std::to_string(sectors - 8192) + ", \"size\": 8192}]",
          std::string("\"securitySlots\": [null, null, null, null, null, null, null, null]")}) {
        EXPECT_NE(json.out.find(expected), std::string::npos) << expected << "\n" << json.out;
    }
    ToolRun text = tool("inspect " + image);
    EXPECT_EQ(text.status, 0);
    EXPECT_NE(text.out.find("security slots:   free free"), std::string::npos) << text.out;
}

TEST(Tool, AreaGivesByteOffsetsAndSlotsShowTheirTags) {
    Config config = testConfig();
    ScratchDir dir;
    const std::string image = makeDrive(dir, config);
    // The output is the offset and the length in bytes on one line, for scripts to read: here 0
    // and 64512 * 512 = 33,030,144.
    EXPECT_EQ(tool("area " + image + " free").out, "0 " + std::to_string(std::uint64_t{kTestUser} * 512) + "\n");
    EXPECT_EQ(tool("area " + image + " protected").status, 1) << "a factory-fresh drive has no Protected Area";

    {
        // The inner block closes the handle before the tool looks at the image again, so the tool
        // sees what was left in the file.
        auto h = openUnit(image, Unit::Free, config);
        TestHost host(*h, config);
        ASSERT_TRUE(host.handshake(0x80).good());
        std::vector<std::uint8_t> records(64);
        constexpr std::uint32_t kProtected = 2 * kTestUnit;
        // The last sector address comes first, then three records of 16 bytes: security (5) at
        // 64512, protected (3) at 62464, free (7) at 0. The areas meet without gaps, with the free
        // area in front.
        put_be32(records, 0, kTestMedium - 1);
        put_be32(records, 4, 1);
        put_be32(records, 16, kTestUser);
        put_be32(records, 20, kTestUnit);
        records[24] = 5;
        put_be32(records, 32, kTestUser - kProtected);
        put_be32(records, 36, kProtected);
        records[40] = 3;
        put_be32(records, 52, kTestUser - kProtected);
        records[56] = 7;
        ASSERT_TRUE(host.send({0x02, 0, 0, 64}, records, DataDirection::ToDevice).good());
        std::vector<std::uint8_t> slot(512);
        slot[0] = 3;
        slot[1] = 0x41;
        // Selector 5 is the security area and address 2 its third slot, which is why the tool
        // later shows two empty slots before the tag 3, the first byte of the slot.
        ASSERT_TRUE(host.sectors(true, 5, 2, slot).good());
    }
    // With the protected area at sector 62464, the line reads 31,981,568 and 1,048,576.
    EXPECT_EQ(tool("area " + image + " protected").out, std::to_string(std::uint64_t{kTestUser - 2 * kTestUnit} * 512) +
                                                            " " + std::to_string(std::uint64_t{2 * kTestUnit} * 512) +
                                                            "\n");
    EXPECT_NE(tool("inspect " + image + " --json").out.find("\"securitySlots\": [null, null, 3, null"),
              std::string::npos);
}

TEST(Tool, ReplugAndHooksChangeThePluggedDrive) {
    Config config = testConfig();
    ScratchDir dir;
    const std::string image = makeDrive(dir, config);
    ASSERT_EQ(tool("fault " + image + " --vanish").status, 0);
    // The fault was set by another process, so it has to be kept outside the tool for this open to
    // see it. The drive stays gone until it is replugged.
    EXPECT_EQ(EmulatedHandle::open(image, Unit::Free, OpenMode::Commands, config), nullptr);
    ASSERT_EQ(tool("replug " + image).status, 0);
    auto h = openUnit(image, Unit::Free, config);
    ASSERT_EQ(tool("in-use " + image + " free on").status, 0);
    // The handle was opened before the tool ran, so it must notice the change while it is open.
    EXPECT_FALSE(h->lockVolume().ok);
    ASSERT_EQ(tool("fault " + image + " --fail-op read-challenge").status, 0);
    TestHost host(*h, config);
    std::array<std::uint8_t, 2> c{};
    // An injected failure shows as an operating system error, not as a refusal with sense data
    // from the controller.
    EXPECT_EQ(host.send({0x08, 0, 0, 2}, c, DataDirection::FromDevice).osError, static_cast<std::uint32_t>(EIO));

    // Gone at the second inquiry from now: the first still answers.
    ASSERT_EQ(tool("fault " + image + " --clear").status, 0);
    ASSERT_EQ(tool("fault " + image + " --vanish-at-op inquiry 2").status, 0);
    std::array<std::uint8_t, 36> inquiry{};
    const std::array<std::uint8_t, 6> cdb{0x12, 0, 0, 0, 36, 0};
    // Counts as the first inquiry, so the drive must still be there; the same command again finds
    // it gone with ENODEV.
    EXPECT_TRUE(h->execute(ScsiRequest{cdb, inquiry, DataDirection::FromDevice, 3}).good());
    EXPECT_EQ(h->execute(ScsiRequest{cdb, inquiry, DataDirection::FromDevice, 3}).osError,
              static_cast<std::uint32_t>(ENODEV));
    // The loss is not limited to the command that met it: a new open fails as well.
    EXPECT_EQ(EmulatedHandle::open(image, Unit::Free, OpenMode::Commands, config), nullptr);
}

TEST(Tool, RejectsBadArguments) {
    ScratchDir dir;
    const std::string image = dir.file("d.img");
    for (const std::string& args :
         {"create " + image, "create " + image + " --size 12Q", "create " + image + " --size 1000",
          "create " + image + " --size 8G --kind odd", "inspect " + image + " --xml", "area " + image + " middle",
          "fault " + image + " --fail-op nothing", "fault " + image + " --vanish-at-op write10 0",
          "fault " + image + " --vanish-at-op write10", "frobnicate " + image}) {
        SCOPED_TRACE(args);
        // Any exit code but 0 will do here, since the cases fail for different reasons; an image
        // that isn't there is held to exactly 1.
        EXPECT_NE(tool(args).status, 0);
    }
    EXPECT_EQ(tool("inspect " + dir.file("missing.img")).status, 1);
}

// --help says what the program is and how each command is called, on standard
// output, in lines a terminal of 80 columns shows whole.
TEST(Tool, HelpDescribesTheProgramAndItsCommands) {
    for (const char* args : {"--help", "-h"}) {
        SCOPED_TRACE(args);
        const ToolRun help = tool(args);
        EXPECT_EQ(help.status, 0);
        EXPECT_TRUE(help.out.starts_with("quenvault-emu makes and inspects emulated")) << help.out;
        for (const char* command : {"create", "inspect", "area", "replug", "fault", "in-use", "serve-usb", "SIZE:"}) {
            EXPECT_NE(help.out.find(command), std::string::npos) << command;
        }
        // Walks the text line by line. A last line without a line break makes find return npos,
        // and substr then takes what is left; start must be set to the end in that case, because
        // npos + 1 would wrap to 0 and the loop would never finish.
        std::size_t start = 0;
        while (start < help.out.size()) {
            const std::size_t end = help.out.find('\n', start);
            const std::string line = help.out.substr(start, end - start);
            EXPECT_LE(line.size(), 80u) << line;
            start = end == std::string::npos ? help.out.size() : end + 1;
        }
    }
}

// A slip in a command, an option of create or a fault is answered with the
// word meant; what is no slip gets no guess.
TEST(Tool, AMisspeltWordGetsTheOneMeant) {
    ScratchDir dir;
    const std::string image = dir.file("d.img");
    struct Case {
        // The arguments without the program's name, as runCli takes them.
        std::vector<std::string> args;
        const char* told;  // the first line on the error stream
    };
    // Swapped letters and a missing dash are close enough for a suggestion. frobnicate, --colour
    // and --fail-nth are not, and their expected lines end without one.
    const Case cases[] = {
        {{"craete", image}, "quenvault-emu: unknown command: craete; did you mean create?"},
        {{"inspcet"}, "quenvault-emu: unknown command: inspcet; did you mean inspect?"},
        {{"--hlep"}, "quenvault-emu: unknown command: --hlep; did you mean --help?"},
        {{"frobnicate", image}, "quenvault-emu: unknown command: frobnicate"},
        {{"create", image, "--szie", "8G"}, "quenvault-emu: unknown option: --szie; did you mean --size?"},
        {{"create", image, "--size", "8G", "--flashbit"},
         "quenvault-emu: unknown option: --flashbit; did you mean --flash-bit?"},
        {{"create", image, "--colour", "red"}, "quenvault-emu: unknown option: --colour"},
        {{"fault", image, "--vansh"}, "quenvault-emu: unknown fault: --vansh; did you mean --vanish?"},
        {{"fault", image, "--fail-nth"}, "quenvault-emu: unknown fault"},
    };
    const Config config = testConfig();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.told);
        std::ostringstream out;
        std::ostringstream err;
        // Called in this process instead of through the shell, so that the error stream can be
        // read. Wrong usage gives 2, unlike the 1 for a missing image.
        EXPECT_EQ(runCli(c.args, config, out, err), 2);
        const std::string said = err.str();
        // Only the first line is compared, so whatever follows it may change freely. Without a
        // line break the whole text is taken.
        EXPECT_EQ(said.substr(0, said.find('\n')), c.told);
        EXPECT_TRUE(out.str().empty());
    }
    // Several cases are create commands with a usable path, so a message alone isn't enough: the
    // file must not exist either.
    struct stat st {};
    EXPECT_NE(::stat(image.c_str(), &st), 0) << "nothing was created";
}

}  // namespace
}  // namespace qv::emu::test
