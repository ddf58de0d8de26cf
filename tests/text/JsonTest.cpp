// The JSON that export and demography write: strings other programs read back
// as the text they came from, numbers JSON allows.

#include "Json.h"

#include <gtest/gtest.h>

#include <limits>

namespace vetra
{

namespace
{

TEST(JsonString, EscapesWhatJsonRequiresAndPassesTheRest)
{
    const struct {
        std::string text;
        std::string json;
    } cases[] = {
        {"", R"("")"},
        {"Female", R"("Female")"},
        {R"(say "hi")", R"("say \"hi\"")"},
        {R"(C:\data)", R"("C:\\data")"},
        {"a\tb\nc\rd", R"("a\tb\nc\rd")"},
        {std::string("nul\0end", 7), R"("nul\u0000end")"},
        {"\x1b[2J\x1f", R"("\u001b[2J\u001f")"},
        {"\x7f", "\"\x7f\""},             // DEL is allowed as it is
        {"Ελένη 李 ٣", "\"Ελένη 李 ٣\""}, // UTF-8 passes through
    };
    for (const auto& c : cases)
        EXPECT_EQ(JsonString(c.text), c.json) << c.text;
}

TEST(JsonNumber, SignificantDigitsAndNullForWhatJsonHasNot)
{
    EXPECT_EQ(JsonNumber(37.25), "37.25");
    EXPECT_EQ(JsonNumber(1.0 / 3.0), "0.33333333");
    EXPECT_EQ(JsonNumber(-1e-12), "-1e-12");
    EXPECT_EQ(JsonNumber(1.0 / 3.0, 3), "0.333");
    EXPECT_EQ(JsonNumber(std::numeric_limits<double>::quiet_NaN()), "null");
    EXPECT_EQ(JsonNumber(std::numeric_limits<double>::infinity()), "null");
    EXPECT_EQ(JsonNumber(-std::numeric_limits<double>::infinity()), "null");
}

} // namespace

} // namespace vetra
