/*
 * Checks the JSON text builders: strings are quoted and escaped, an absent number becomes null,
 * and an object's raw member takes ready-made JSON, so an array nests without quotes.
 */
#include <gtest/gtest.h>

#include "cli/JsonText.h"

namespace qv::cli {
namespace {

TEST(JsonText, EscapesWhatJsonRequires) {
    EXPECT_EQ(jsonString("Disk (sdb)"), "\"Disk (sdb)\"");
    EXPECT_EQ(jsonString("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(jsonString("line\nnext\ttab\x01"), "\"line\\nnext\\ttab\\u0001\"");
    EXPECT_EQ(jsonString("日本語"), "\"日本語\"");  // UTF-8 passes through
    // U+009B is a control character and is escaped although it is valid UTF-8; U+00A0, just past
    // that range, is kept.
    EXPECT_EQ(jsonString("del\x7f csi\xc2\x9b nbsp\xc2\xa0"), "\"del\\u007f csi\\u009b nbsp\xc2\xa0\"");
    EXPECT_EQ(jsonNumber(std::nullopt), "null");
    EXPECT_EQ(jsonNumber(2044), "2044");
    EXPECT_EQ(jsonStrings({}), "[]");
    EXPECT_EQ(JsonObject().text("a", "x").raw("b", jsonStrings({"p", "q"})).str(), R"({"a":"x","b":["p","q"]})");
}

}  // namespace
}  // namespace qv::cli
