/*
 * Checks the helpers that cut values out of one line of text: numbered fields, quoted text,
 * attribute values, prefixes and line ends. Literal lines go in and results are compared, with
 * StripEol alone changing its argument in place. A missing field or value gives empty text, and an
 * unclosed quote runs to the end of the line.
 */
#include "layer/text_fields.h"

#include <gtest/gtest.h>

#include <vector>

namespace layer {
namespace {

TEST(TextFields, GetFieldSplitsOnEveryCommaAndBlank) {
    struct Case {
        const char* line;
        int n;
        const char* expected;
    };
    // Fields count from 0. Two separators in a row enclose an empty field, so b is field 2 of
    // "a,,b". A tab does not separate.
    const std::vector<Case> cases = {
        {"V1.0,N50 30.0000,E2 15.0000", 0, "V1.0"},
        {"V1.0,N50 30.0000,E2 15.0000", 1, "N50"},
        {"V1.0,N50 30.0000,E2 15.0000", 2, "30.0000"},
        {"V1.0,N50 30.0000,E2 15.0000", 3, "E2"},
        {"V1.0,N50 30.0000,E2 15.0000", 4, "15.0000"},
        {"a,,b", 1, ""},
        {"a,,b", 2, "b"},
        {"hangar,12.5,-3.0,90.0\n", 0, "hangar"},
        {"hangar,12.5,-3.0,90.0\n", 3, "90.0"},
        {"hangar,12.5,-3.0,90.0\n", 4, ""},
        {"hangar,12.5,-3.0,90.0\r\n", 3, "90.0"},
        {"a b,c", 1, "b"},
        {"a b,c", 2, "c"},
        {"a\tb,c", 0, "a\tb"},
        {"", 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetField(c.line, c.n), c.expected) << c.line << " field " << c.n;
    }
}

TEST(TextFields, GetQuotedTakesTheFirstQuotedText) {
    EXPECT_EQ(GetQuoted("<Country Name=\"Germany\">"), "Germany");
    EXPECT_EQ(GetQuoted("no quotes here"), "");
    EXPECT_EQ(GetQuoted("open \"to the end"), "to the end");
}

TEST(TextFields, GetAttrValueSkipsTheOpeningQuoteUnseen) {
    // The results fit a count of '=' signs: start after that many, pass over one character
    // whatever it is, then read to the next quote. Count 0 therefore drops the x of "xabc".
    const char* line = "<Airbase Name=\"Alpha Field\" ID=\"ab_1\"/>";
    EXPECT_EQ(GetAttrValue(line, 1), "Alpha Field");
    EXPECT_EQ(GetAttrValue(line, 2), "ab_1");
    EXPECT_EQ(GetAttrValue(line, 3), "");
    EXPECT_EQ(GetAttrValue("xabc\"def", 0), "abc");
    EXPECT_EQ(GetAttrValue("a=\"unterminated", 1), "unterminated");
    EXPECT_EQ(GetAttrValue("a=", 1), "");
}

TEST(TextFields, StartsWithNoCaseSkipsBlanksControlsAndHighBytes) {
    EXPECT_TRUE(StartsWithNoCase("   <city name=\"x\">", "<City Name="));
    EXPECT_FALSE(StartsWithNoCase("<Cit", "<City Name="));
    EXPECT_TRUE(StartsWithNoCase("\t\xE9<AIRBASE", "<Airbase"));
    EXPECT_TRUE(StartsWithNoCase("anything", ""));
    EXPECT_FALSE(StartsWithNoCase("<Country", "<City"));
}

TEST(TextFields, StripEolCutsAtTheFirstLineEnd) {
    std::string a = "2a6000.gob\r\n";
    StripEol(a);
    EXPECT_EQ(a, "2a6000.gob");
    std::string b = "no line end";
    StripEol(b);
    EXPECT_EQ(b, "no line end");
    std::string c = "one\rtwo\n";
    StripEol(c);
    EXPECT_EQ(c, "one");
}

}  // namespace
}  // namespace layer
