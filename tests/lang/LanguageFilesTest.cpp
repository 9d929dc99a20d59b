// The four language files the program carries: their encodings, that they
// decode (by our reader and by the iconv command) to the texts written in
// lang/files/, and that each carries the 73 keys in order, fitting their rooms.
#include <gtest/gtest.h>
#include "TestPaths.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "lang/LanguageKeys.h"
#include "lang/LanguageLine.h"
#include "lang/LanguageResources.h"
#include "lang/LanguageTable.h"
#include "lang/Languages.h"
#include "lang/TextCodec.h"
#include "tests/support/TestSystem.h"

namespace qv {
namespace {

struct FileCase {
    const char* code;
    std::vector<std::uint8_t> prefix;  // the bytes the file starts with
    const char* iconvEncoding;         // for the iconv command
    const char* expectedDeviceError;   // KLVS31 in the file, UTF-8
};

const FileCase kFiles[] = {
    {"0409", {'K', 'L', 'V'}, "ASCII", "Device error!!"},
    {"0404", {'K', 'L', 'V'}, "CP950", "裝置錯誤！！"},
    {"0804", {0xFF, 0xFE, 'K', 0}, "UTF-16", "设备错误！！"},
    {"0411", {0xFF, 0xFE, 0xFF, 0xFE, 'K', 0}, "UTF-16", "デバイスエラー！！"},
};

// The source text of a file, with the CR LF line ends the file carries.
std::string sourceText(const char* code) {
    std::ifstream in(std::string(QV_TEST_SOURCE_DIR) + "/lang/files/Lang" + code + ".txt", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    std::string crlf;
    for (char c : s.str()) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    return crlf;
}

#ifndef _WIN32
// iconv reads the files as an independent decoder would; the Windows build
// has no such program, and the Linux build's run of this check covers the
// same embedded bytes.
std::string runIconv(const std::string& path, const char* from) {
    std::string command = std::string("iconv -f ") + from + " -t UTF-8 '" + path + "'";
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    EXPECT_EQ(pclose(pipe), 0);
    return out;
}
#endif

class LanguageFileTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(LanguageFileTest, StartsWithItsMarkOrNone) {
    auto bytes = languageResource(GetParam().code);
    const auto& prefix = GetParam().prefix;
    ASSERT_GE(bytes.size(), prefix.size());
    EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), bytes.begin()));
}

TEST_P(LanguageFileTest, DecodesToTheTextWritten) {
    const FileCase& c = GetParam();
    std::string expected = sourceText(c.code);
    ASSERT_FALSE(expected.empty());
    // The Japanese file's second mark belongs to its first line.
    if (std::string_view(c.code) == "0411") expected = "\xEF\xBB\xBF" + expected;

    auto decoded = decodeTextFile(languageResource(c.code), "CP950");
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(utf16ToUtf8(*decoded), expected);
#ifndef _WIN32

    auto dir = std::filesystem::temp_directory_path() / ("qv-lang-" + std::to_string(qv::testing::processNumber()));
    std::filesystem::create_directories(dir);
    std::string path = (dir / (std::string("Lang") + c.code + ".DAT")).string();
    {
        auto bytes = languageResource(c.code);
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    EXPECT_EQ(runIconv(path, c.iconvEncoding), expected);
    std::filesystem::remove_all(dir);
#endif
}

TEST_P(LanguageFileTest, CarriesTheKeysInOrderAndFitsTheRooms) {
    const FileCase& c = GetParam();
    auto lines = splitLines(*decodeTextFile(languageResource(c.code), "CP950"));
    ASSERT_EQ(lines.size(), kLanguageKeyCount + 1);
    EXPECT_TRUE(lines[kLanguageUiKeyCount].empty());
    std::size_t key = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i == kLanguageUiKeyCount) continue;
        SCOPED_TRACE(utf16ToUtf8(lines[i]));
        auto parsed = parseLanguageLine(lines[i]);
        ASSERT_TRUE(parsed.has_value());
        std::u16string expectedKey(kLanguageKeys[key].key);
        if (i == 0 && std::string_view(c.code) == "0411") expectedKey = u"\uFEFF" + expectedKey;
        EXPECT_EQ(parsed->key, expectedKey);
        EXPECT_LT(parsed->text.size(), kLanguageKeys[key].room);
        if (i == 0) {
            EXPECT_EQ(parsed->text, u"Dravik Quenvault");
        }
        ++key;
    }
}

TEST_P(LanguageFileTest, MapsEveryKeyButTheJapaneseFirstLine) {
    const FileCase& c = GetParam();
    LanguageTable table;
    table.mappingLanguage(u"KLVUI01 = \"previous caption\"");
    table.mapLines(splitLines(*decodeTextFile(languageResource(c.code), "CP950")));
    EXPECT_EQ(table.utf8(msg::KLVS31), c.expectedDeviceError);
    EXPECT_EQ(table.text(msg::KLVUI01), std::string_view(c.code) == "0411" ? u"previous caption" : u"Dravik Quenvault");
    if (std::string_view(c.code) != "0409") {
        // Translated: no text but the product name and "OK" stays English.
        for (MessageKey key : kMessageKeys) {
            if (key == msg::KLVUI01 || key == msg::KLVS16) continue;
            SCOPED_TRACE(key.utf8Name());
            EXPECT_NE(table.text(key), LanguageTable().text(key));
        }
    }
}

// A state never reads like the button that changes it ("Unlocked" beside
// "Unlock"), and every text names the Protected Area by the one word.
TEST_P(LanguageFileTest, StatesDifferFromButtonsAndTheProtectedAreaKeepsOneName) {
    LanguageTable table;
    table.mapLines(splitLines(*decodeTextFile(languageResource(GetParam().code), "CP950")));
    EXPECT_NE(table.text(msg::KLVUI0H), table.text(msg::KLVUI0O));  // Locked, Lock
    EXPECT_NE(table.text(msg::KLVUI0I), table.text(msg::KLVUI0P));  // Unlocked, Unlock
    const std::string area = table.utf8(msg::KLVS05);
    for (MessageKey key : {msg::KLVS48, msg::KLVS19}) {
        SCOPED_TRACE(table.utf8(key));
        std::string text = table.utf8(key);
        std::transform(text.begin(), text.end(), text.begin(), [](char c) { return char(std::tolower(c)); });
        std::string word = area;
        std::transform(word.begin(), word.end(), word.begin(), [](char c) { return char(std::tolower(c)); });
        EXPECT_NE(text.find(word), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, LanguageFileTest, ::testing::ValuesIn(kFiles),
                         [](const auto& info) { return std::string("Lang") + info.param.code; });

TEST(EnglishFile, MatchesTheBuiltInTextsWhereTheyAgree) {
    // The built-in texts differ from the English file in these keys only, and
    // everywhere in their line breaks (LF against the file's CR LF).
    const MessageKey differing[] = {msg::KLVUI0A, msg::KLVUI0J, msg::KLVS04, msg::KLVS05, msg::KLVS11,
                                    msg::KLVS17,  msg::KLVS19,  msg::KLVS35, msg::KLVS42};
    LanguageTable table;
    table.mapLines(splitLines(*decodeTextFile(languageResource("0409"), "CP950")));
    for (MessageKey key : kMessageKeys) {
        SCOPED_TRACE(key.utf8Name());
        std::u16string fromFile = table.text(key);
        std::u16string lf;
        for (std::size_t i = 0; i < fromFile.size(); ++i) {
            if (fromFile[i] == u'\r' && i + 1 < fromFile.size() && fromFile[i + 1] == u'\n') continue;
            lf += fromFile[i];
        }
        bool differs = std::find(std::begin(differing), std::end(differing), key) != std::end(differing);
        EXPECT_EQ(lf != kLanguageKeys[key.index()].builtin, differs);
    }
}

TEST(LanguageResources, OnlyTheFourCodesHaveFiles) {
    for (const auto& language : kLanguages) EXPECT_FALSE(languageResource(language.code).empty());
    EXPECT_TRUE(languageResource("0407").empty());
    EXPECT_TRUE(languageResource("").empty());
}

}  // namespace
}  // namespace qv
