#include <gtest/gtest.h>

#include "cli/TerminalText.h"

namespace qv::cli {
namespace {

TEST(TerminalText, ControlsAndBrokenBytesAreEscapedEverythingElsePasses) {
    const std::pair<std::string, std::string> cases[] = {
        {"blue door", "blue door"},
        {"日本語 ok", "日本語 ok"},
        {"\x1b]0;title\x07", "\\x1b]0;title\\x07"},  // C0: escape and bell
        {"tab\there\nline", "tab\\x09here\\x0aline"},
        {"del\x7f", "del\\x7f"},
        {"csi\xc2\x9b"
         "2J",
         "csi\\u009b2J"},                          // C1 in UTF-8
        {"nbsp\xc2\xa0", "nbsp\xc2\xa0"},          // U+00A0 is no control
        {"bad\xff\xc3", "bad\\xff\\xc3"},          // not UTF-8, cut sequence
        {"\xe0\x80\xaf", "\\xe0\\x80\\xaf"},       // overlong form
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},       // surrogate
        {"\xf0\x9f\x94\x91", "\xf0\x9f\x94\x91"},  // U+1F511
    };
    for (const auto& [text, shown] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(terminalSafe(text), shown);
    }
}

}  // namespace
}  // namespace qv::cli
