// Control characters of names and messages shown escaped.

#include "ShownText.h"

#include <gtest/gtest.h>

namespace vetra
{

// With keepLineBreaks false, tab, CR and LF are escaped like the other controls; with true they
// stay, except that a CR without an LF after it still becomes \x0d.
TEST(ShownText, ControlCharactersAreWrittenAsEscapes)
{
    struct Case {
        const char* name;
        std::string text;
        bool keepLineBreaks;
        std::string shown;
    };
    // Literals are split after some hex escapes because \x takes in each hex digit that follows.
    // The NUL case passes the length 5, since a string built from a plain literal would end at the
    // NUL.
    const Case cases[] = {
        {"plain text and UTF-8 pass", "Ærø 12 \xE2\x80\x94 ok", false, "Ærø 12 \xE2\x80\x94 ok"},
        {"terminal title", "\x1b]0;owned\x07name", false, "\\x1b]0;owned\\x07name"},
        {"clear screen", "a\x1b[2J\x1b[Hb", false, "a\\x1b[2J\\x1b[Hb"},
        {"overwrite the line", "real\rfake", false, "real\\x0dfake"},
        {"a line of its own in a name", "x\ny\tz\r\n", false, "x\\x0ay\\x09z\\x0d\\x0a"},
        {"a message keeps its lines", "line 1\r\nline\t2\n\x1b", true, "line 1\r\nline\t2\n\\x1b"},
        {"a lone carriage return in a message", "a\rb", true, "a\\x0db"},
        {"DEL and NUL",
         std::string("d\x7f"
                     "e\0f",
                     5),
         false, "d\\x7fe\\x00f"},
        {"C1 control sequence introducer",
         "a\xC2\x9B"
         "2Jb",
         false, "a\\u009b2Jb"},
        {"U+00A0 is no control",
         "a\xC2\xA0"
         "b",
         false,
         "a\xC2\xA0"
         "b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EscapeControls(c.text, c.keepLineBreaks), c.shown) << c.name;
}

} // namespace vetra
