// Password files: one attempt per line, line ends stripped, size bounded.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <functional>
#include <optional>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "cli/SecretInput.h"
#include "tests/support/TestSystem.h"

namespace qv::cli {
namespace {

// Takes the lines one by one until next() has none left, which uses the object up: a second call
// would return nothing.
std::vector<std::string> drain(SecretLines& lines) {
    std::vector<std::string> out;
    while (auto line = lines.next()) out.push_back(line->text());
    return out;
}

TEST(SecretLines, SplitsLinesAndWipesTheText) {
    // A line end closes a line and does not begin another, so "Secret1\n" and "Secret1" both give
    // one attempt and an empty text gives none. A carriage return before the line end goes with
    // it.
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"Secret1\n", {"Secret1"}},
        {"Secret1", {"Secret1"}},
        {"Secret1\r\nnext\r\n", {"Secret1", "next"}},
        {"a\n\nb\n", {"a", "", "b"}},  // an empty line is an (empty) attempt
        {"", {}},
        {"pass word \n", {"pass word "}},  // blanks belong to the password
    };
    // A reference to a case that is not const, because fromText() empties the string it is given;
    // the check after the call looks at that very string.
    for (Case& c : cases) {
        SCOPED_TRACE(c.text);
        SecretLines lines = SecretLines::fromText(c.text);
        EXPECT_TRUE(c.text.empty());
        EXPECT_EQ(drain(lines), c.lines);
        EXPECT_TRUE(lines.empty());
    }
}

TEST(SecretLines, RefusesMissingAndOversizedFiles) {
    // The process number keeps test programs that run at the same time out of each other's
    // folders.
    const auto dir =
        std::filesystem::temp_directory_path() / ("qv-secret-" + std::to_string(qv::testing::processNumber()));
    std::filesystem::create_directories(dir);
    const auto big = dir / "big.txt";
    // One byte over the limit, the smallest size that must be refused. The unnamed stream closes
    // at the end of the statement, so the file is complete before it is read.
    std::ofstream(big) << std::string(kMaxSecretFileBytes + 1, 'x');
    const auto good = dir / "good.txt";
    std::ofstream(good) << "Secret1\n";

    std::string error;
    EXPECT_FALSE(SecretLines::fromFile((dir / "missing.txt").string(), error));
    EXPECT_NE(error.find("missing.txt"), std::string::npos);
    // The string is used again; without clearing it, the text from the missing file would satisfy
    // the next check for a message.
    error.clear();
    EXPECT_FALSE(SecretLines::fromFile(big.string(), error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find("xxxx"), std::string::npos);  // the contents never reach a message
    auto lines = SecretLines::fromFile(good.string(), error);
    ASSERT_TRUE(lines);
    EXPECT_EQ(drain(*lines), std::vector<std::string>{"Secret1"});
    std::filesystem::remove_all(dir);
}

#ifndef _WIN32
// Where a password may come from: a pipe or a FIFO handed over by name, a
// file of the user's own that no other user may write. Each case names its
// source as the user would type it.
TEST(SecretLines, PasswordSourcesAreReadOrRefused) {
    namespace fs = std::filesystem;
    const auto dir = fs::temp_directory_path() / ("qv-secret-kinds-" + std::to_string(qv::testing::processNumber()));
    // Clears what an earlier run with the same process number may have left: mkfifo and
    // create_symlink fail when their name already exists.
    fs::remove_all(dir);
    fs::create_directories(dir);
    auto fileWithMode = [&](const std::string& name, mode_t mode) {
        const fs::path path = dir / name;
        std::ofstream(path) << "Secret1\n";
        // Set after creation, because the mode of a new file is cut down by the umask and the
        // messages quote the exact mode.
        EXPECT_EQ(::chmod(path.c_str(), mode), 0);
        return path.string();
    };
    // A pipe's read end holding text, its write end closed, as a shell's <(...) gives it.
    auto pipeHolding = [](const std::string& text) {
        // The text is written before anyone reads, so it has to fit into the pipe's own buffer.
        // Closing the write end lets the reader see the end of the input instead of waiting for
        // more. The caller owns the returned descriptor.
        int ends[2];
        EXPECT_EQ(::pipe(ends), 0);
        EXPECT_EQ(::write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(ends[1]);
        return ends[0];
    };
    std::vector<int> opened;            // descriptors to close after the case
    int savedInput = -1;                // standard input while a case replaces it
    std::optional<std::thread> writer;  // a FIFO's writer, which opens it after the reader
    fs::path fifo;

    struct Case {
        const char* what;
        // Called only when the case's turn comes, so pipes, FIFOs and a replaced standard input
        // exist for that one case. The functions change the variables above by reference, and the
        // end of the loop body tidies up from them.
        std::function<std::string()> source;
        const char* error;    // nullptr: read as "Secret1"
        const char* warning;  // what the warning says ("" none)
    };
    const std::vector<Case> cases = {
        {"a pipe as /dev/fd/N",
         [&] {
             opened.push_back(pipeHolding("Secret1\n"));
             return "/dev/fd/" + std::to_string(opened.back());
         },
         nullptr, ""},
        {"a pipe as /proc/self/fd/N",
         [&] {
             opened.push_back(pipeHolding("Secret1\r\n"));
             return "/proc/self/fd/" + std::to_string(opened.back());
         },
         nullptr, ""},
        {"a pipe as /dev/stdin",
         [&] {
             // The copy keeps the real standard input for restoring later. After dup2 the pipe's
             // first descriptor is closed, which leaves descriptor 0 as the only read end.
             savedInput = ::dup(0);
             const int pipe = pipeHolding("Secret1\n");
             ::dup2(pipe, 0);
             ::close(pipe);
             return std::string("/dev/stdin");
         },
         nullptr, ""},
        {"a pipe that holds more than a password file",
         [&] {
             // A pipe has no size to ask for beforehand, so the limit has to take effect while
             // reading.
             opened.push_back(pipeHolding(std::string(kMaxSecretFileBytes + 1, 'x')));
             return "/dev/fd/" + std::to_string(opened.back());
         },
         "larger than a password file", ""},
        {"a descriptor that is not open", [] { return std::string("/dev/fd/987"); }, "no such descriptor", ""},
        {"a FIFO whose writer comes after the reader",
         [&] {
             fifo = dir / "fifo";
             EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
             // Opening a FIFO for writing waits until a reader opens it, so doing this on the
             // test's own thread would block before fromFile() is reached.
             writer.emplace([&] {
                 const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
                 // Eight bytes: the seven characters of the password and the line end.
                 if (fd >= 0 && ::write(fd, "Secret1\n", 8) != 8) ADD_FAILURE() << "writing the FIFO";
                 if (fd >= 0) ::close(fd);
             });
             return fifo.string();
         },
         nullptr, ""},
        {"a FIFO others may write",
         [&] {
             const fs::path path = dir / "open-fifo";
             EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
             // A usual umask of 022 would take the write bits away from a mode given to mkfifo, so
             // they are set afterwards. 0622 lets both group and others write.
             EXPECT_EQ(::chmod(path.c_str(), 0622), 0);
             return path.string();
         },
         "may be written by other users (mode 0622)", ""},
        {"a file of one's own", [&] { return fileWithMode("own.txt", 0600); }, nullptr, ""},
        {"a file others may read", [&] { return fileWithMode("shown.txt", 0644); }, nullptr,
         "may be read by other users (mode 0644)"},
        {"a file the group may read", [&] { return fileWithMode("group.txt", 0640); }, nullptr,
         "may be read by other users (mode 0640)"},
        {"a file the group may write", [&] { return fileWithMode("group-write.txt", 0660); },
         "may be written by other users (mode 0660)", ""},
        {"a file others may write", [&] { return fileWithMode("open.txt", 0606); },
         "may be written by other users (mode 0606)", ""},
        {"a file of another user",
         [&] {
             // The case needs a file whose owner is not the user running the test. An ordinary
             // user finds one in /etc/passwd; root owns that one, so root makes a file and gives
             // it to user 65534.
             if (::geteuid() != 0) return std::string("/etc/passwd");  // root's
             const std::string path = fileWithMode("theirs.txt", 0600);
             EXPECT_EQ(::chown(path.c_str(), 65534, 65534), 0);
             return path;
         },
         "belongs to another user", ""},
        {"a symbolic link",
         [&] {
             // The target would be accepted under its own name, being the user's own with mode
             // 0600, so the refusal can only come from the link.
             fs::create_symlink(fileWithMode("target.txt", 0600), dir / "link.txt");
             return (dir / "link.txt").string();
         },
         "is a symbolic link", ""},
        {"a folder", [&] { return dir.string(); }, "neither a regular file nor a FIFO", ""},
        {"a device", [] { return std::string("/dev/null"); }, "neither a regular file nor a FIFO", ""},
        {"a missing file", [&] { return (dir / "missing.txt").string(); }, "cannot read", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string source = c.source();
        std::string error;
        std::string warning;
        // The warning is separate from the error: a source can be read and still draw one, as with
        // mode 0644.
        std::optional<SecretLines> lines = SecretLines::fromFile(source, error, &warning);
        if (c.error == nullptr) {
            ASSERT_TRUE(lines) << error;
            EXPECT_EQ(drain(*lines), std::vector<std::string>{"Secret1"});
        } else {
            EXPECT_FALSE(lines);
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            EXPECT_EQ(error.find("Secret1"), std::string::npos);  // the contents never reach a message
        }
        // An empty expectation is checked as strictly as a text: refused sources and private files
        // must leave the warning untouched.
        if (*c.warning == '\0') {
            EXPECT_EQ(warning, "");
        } else {
            EXPECT_NE(warning.find(c.warning), std::string::npos) << warning;
        }
        if (writer) {  // a reader that never came would keep the writer waiting: one comes now
            // O_NONBLOCK lets the reading side open at once even with no writer there. It stays
            // open until the writer has been joined, so a writer still waiting gets its reader and
            // can finish.
            const int release = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            writer->join();
            writer.reset();
            if (release >= 0) ::close(release);
        }
        // Puts the real standard input back before the next case and closes the copy; -1 then
        // marks that nothing is replaced.
        if (savedInput >= 0) {
            ::dup2(savedInput, 0);
            ::close(savedInput);
            savedInput = -1;
        }
        for (const int fd : opened) ::close(fd);
        opened.clear();
    }
    fs::remove_all(dir);
}

// Which names hand over a descriptor rather than name a file, and which
// descriptors the program may read: only those it was given.
TEST(SecretLines, DescriptorNames) {
    // Whole names count: everything after /dev/fd/ must be digits, so "6x", "-1" and nothing at
    // all give no descriptor. "./-" is the way to name a file called "-".
    const std::pair<std::string, std::optional<int>> names[] = {
        {"-", 0},
        {"/dev/stdin", 0},
        {"/dev/fd/0", 0},
        {"/dev/fd/63", 63},
        {"/proc/self/fd/5", 5},
        {"/dev/fd/", std::nullopt},
        {"/dev/fd/6x", std::nullopt},
        {"/dev/fd/-1", std::nullopt},
        {"./-", std::nullopt},
        {"/dev/stdin/", std::nullopt},
        {"pw.txt", std::nullopt},
    };
    for (const auto& [name, fd] : names) EXPECT_EQ(descriptorNamed(name), fd) << name;

    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // Open descriptors pose no problem, and neither does a plain file name, which hands over no
    // descriptor; whether such a file can be read is not decided here.
    EXPECT_EQ(closedDescriptorProblem("/dev/fd/" + std::to_string(ends[0])), std::nullopt);
    EXPECT_EQ(closedDescriptorProblem("-"), std::nullopt);
    EXPECT_EQ(closedDescriptorProblem("pw.txt"), std::nullopt);
    // A number far above those a test program normally has open, so it stands for a descriptor the
    // caller never passed on.
    const std::optional<std::string> closed = closedDescriptorProblem("/dev/fd/987");
    ASSERT_TRUE(closed);
    EXPECT_NE(closed->find("was not given"), std::string::npos) << *closed;
    ::close(ends[0]);
    ::close(ends[1]);
}
#endif

}  // namespace
}  // namespace qv::cli
