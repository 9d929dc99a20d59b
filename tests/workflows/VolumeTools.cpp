/*
 * Cuts a range of sectors out of a drive image into a file of its own and examines that file with
 * command-line FAT tools. Paths and names are quoted for the shell before they enter a command
 * line, and both tools run through one function that gathers output and exit code. The volume
 * check then sorts the checker's output line by line into expected and unexpected, and reports
 * through expectations that let the calling test go on after a failure.
 */
#include "tests/workflows/VolumeTools.h"

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

namespace qv::testing {

void extractArea(const std::string& imagePath, std::uint64_t first, std::uint64_t count, const std::string& outPath) {
    std::ifstream in(imagePath, std::ios::binary);
    std::fstream out(outPath, std::ios::binary | std::ios::out | std::ios::trunc);
    if (!in || !out) throw std::runtime_error("cannot extract an area of " + imagePath);
    constexpr std::uint64_t kChunkSectors = 128;
    std::vector<char> chunk(kChunkSectors * 512);
    for (std::uint64_t done = 0; done < count; done += kChunkSectors) {
        // The last chunk may be short: a count of 300 gives 128, 128 and 44 sectors.
        const std::uint64_t sectors = std::min(kChunkSectors, count - done);
        const std::size_t bytes = static_cast<std::size_t>(sectors * 512);
        std::fill(chunk.begin(), chunk.end(), 0);
        // A read past the end of the image leaves the stream failed, and later seeks and reads
        // would fail too without this reset. The buffer zeroed above makes the missing bytes count
        // as zeros.
        in.clear();
        in.seekg(static_cast<std::streamoff>((first + done) * 512));
        in.read(chunk.data(), static_cast<std::streamsize>(bytes));
        bool zero = true;
        for (std::size_t i = 0; i < bytes && zero; ++i) zero = chunk[i] == 0;
        if (zero) continue;  // leave a hole
        out.seekp(static_cast<std::streamoff>(done * 512));
        out.write(chunk.data(), static_cast<std::streamsize>(bytes));
    }
    out.close();
    // Zero chunks at the end were never written, so the file can still be too short; this gives it
    // its full size. The stream is closed first so that its buffered data is in the file.
    std::filesystem::resize_file(outPath, count * 512);
}

std::string quoted(const std::string& text) {
    std::string out = "'";
    // A quote cannot stand inside single quotes, so the string is closed, an escaped quote added
    // and the string opened again: it's becomes 'it'\''s'.
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

ToolRun runTool(const std::string& commandLine) {
    ToolRun run;
    FILE* pipe = ::popen((commandLine + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return run;
    std::array<char, 4096> buffer{};
    std::size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.output.append(buffer.data(), got);
    const int status = ::pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

ToolRun checkVolume(const std::string& volumePath) { return runTool("fsck.fat -n " + quoted(volumePath)); }

ToolRun readVolumeFile(const std::string& volumePath, const std::string& name) {
    return runTool("MTOOLS_SKIP_CHECK=1 mtype -i " + quoted(volumePath) + " " + quoted("::" + name));
}

void expectCleanVolume(const std::string& path) {
    const ToolRun fsck = checkVolume(path);
    std::string rest;
    std::istringstream lines(fsck.output);
    for (std::string line; std::getline(lines, line);) {
        // Leaving out the first letter matches both "Label" and "label".
        const bool expected = line.starts_with("fsck.fat ") || line.find(path) != std::string::npos ||
                              line.find("abel") != std::string::npos || line.find("  Auto-") != std::string::npos ||
                              line.find("  Remove") != std::string::npos || line.find("  Copy") != std::string::npos ||
                              line.find("Leaving filesystem unchanged") != std::string::npos || line.empty() ||
                              line.find("Perform changes") != std::string::npos;
        if (!expected) rest += line + "\n";
    }
    EXPECT_TRUE(fsck.exitCode == 0 || fsck.exitCode == 1) << fsck.output;
    EXPECT_EQ(rest, "") << fsck.output;
}

}  // namespace qv::testing
