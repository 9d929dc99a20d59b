/*
 * Runs fsck.fat, mdir and mcopy on an image and turns whatever they disagree with into gtest
 * failures. The checker's output is filtered line by line against a short list of accepted
 * messages, then the listing is searched for the label and file names, and finally the expected
 * files are copied out and compared. The order matters: each copy relies on the listing having
 * worked. The tools run without changing the image, and the copies are placed in the folder that
 * holds it.
 */
#include "FatToolChecks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include "FormatTestSupport.h"

namespace qv::format::testing {
namespace {

// The builder's root directory carries the label while the boot sector says
// "NO NAME": fsck.fat points that out and offers to copy it. Every other line
// but the banner and the summary is unexpected.
std::vector<std::string> unexpectedFsckLines(const std::string& output, const std::string& imagePath) {
    // The path becomes part of a regular expression below, so its special characters are escaped
    // first: "area.img" turns into "area\.img". Unescaped, a dot would match any character, and a
    // bracket or plus sign could stop the summary line from matching.
    const std::string escapedPath = std::regex_replace(imagePath, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
    const std::vector<std::regex> allowed = {
        std::regex(R"(fsck\.fat \S+ \(.*\))"),
        std::regex(R"(There is no label in boot sector, but there is volume label '.*' stored in root directory)"),
        std::regex(R"(\s*Auto-copying volume label from root directory to boot sector\.)"),
        std::regex(R"(Leaving filesystem unchanged\.)"),
        std::regex(escapedPath + R"(: \d+ files, \d+/\d+ clusters)"),
    };
    std::vector<std::string> out;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) continue;
        bool ok = false;
        // regex_match must cover the whole line, so extra text after an accepted message still
        // makes the line unexpected.
        for (const auto& re : allowed) ok = ok || std::regex_match(line, re);
        if (!ok) out.push_back(line);
    }
    return out;
}

// The file of that name on the volume, byte for byte.
void expectFileReadsBack(const std::string& mcopy, const std::string& drive, const std::string& name,
                         const std::vector<std::uint8_t>& bytes, const std::string& imagePath) {
    const std::string copy = (std::filesystem::path(imagePath).parent_path() / "copy.bin").string();
    // The same file name is used for each copy. Removing the old one keeps a copy left by an
    // earlier check from being compared in place of this one.
    std::filesystem::remove(copy);
    const auto copied = runTool({mcopy, "-n", "-i", drive, "::/" + name, copy}, {"MTOOLS_SKIP_CHECK=1"});
    // This ASSERT leaves only this helper; the caller carries on, though the failure is recorded.
    ASSERT_EQ(copied.status, 0) << copied.output;
    std::ifstream in(copy, std::ios::binary);
    const std::vector<std::uint8_t> back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(back == bytes) << name << ": read back " << back.size() << " of " << bytes.size() << " bytes";
}

}  // namespace

void checkVolumeWithTools(const std::string& imagePath, const VolumeExpectation& expected) {
    const std::string fsck = findTool("fsck.fat");
    const std::string mdir = findTool("mdir");
    const std::string mcopy = findTool("mcopy");
    ASSERT_FALSE(fsck.empty()) << "fsck.fat (dosfstools) is not installed";
    ASSERT_FALSE(mdir.empty()) << "mdir (mtools) is not installed";
    ASSERT_FALSE(mcopy.empty()) << "mcopy (mtools) is not installed";

    const auto check = runTool({fsck, "-n", imagePath});
    // fsck.fat returns 1 when it finds something it could correct, which the label difference may
    // cause. The exit code alone therefore proves little, and the line filter below decides.
    EXPECT_TRUE(check.status == 0 || check.status == 1) << check.output;
    EXPECT_EQ(unexpectedFsckLines(check.output, imagePath), std::vector<std::string>{}) << check.output;
    // The cluster counts are compared only when both are given. With 176 used of 64,991 the text
    // sought is " files, 176/64991 clusters"; the leading words keep 176 from matching the tail of
    // a longer number.
    if (expected.usedClusters && expected.totalClusters) {
        const std::string summary = " files, " + std::to_string(*expected.usedClusters) + "/" +
                                    std::to_string(*expected.totalClusters) + " clusters";
        EXPECT_NE(check.output.find(summary), std::string::npos) << "expected" << summary << "\n" << check.output;
    }

    const std::vector<std::string> env{"MTOOLS_SKIP_CHECK=1"};
    // The suffix "@@0" tells mtools at which byte offset the volume starts: the image is a bare
    // volume without a partition table.
    const std::string drive = imagePath + "@@0";
    const auto listing = runTool({mdir, "-i", drive, "::"}, env);
    ASSERT_EQ(listing.status, 0) << listing.output;
    EXPECT_NE(listing.output.find("Volume in drive : is " + expected.label), std::string::npos) << listing.output;
    const bool hasConfig = listing.output.find("quenvault.conf") != std::string::npos;
    // Checked in both directions: a listed configuration file that was not expected fails just
    // like an expected one that is absent.
    EXPECT_EQ(hasConfig, !expected.configFile.empty()) << listing.output;
    if (expected.programFile.empty()) {
        EXPECT_EQ(listing.output.find("Dravik Quenvault.exe"), std::string::npos) << listing.output;
        // Without a program file the test ends here, as there is nothing of it to read back.
        return;
    }
    EXPECT_NE(listing.output.find("Dravik Quenvault.exe"), std::string::npos) << listing.output;
    expectFileReadsBack(mcopy, drive, "Dravik Quenvault.exe", expected.programFile, imagePath);
    if (hasConfig) expectFileReadsBack(mcopy, drive, "quenvault.conf", expected.configFile, imagePath);
}

}  // namespace qv::format::testing
