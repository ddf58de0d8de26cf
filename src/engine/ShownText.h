#pragma once
// Text from a record or a file as it may be shown on a terminal or in a
// message box: a name's escape sequences must not set the terminal's title,
// clear the screen, overwrite a line or start a line of their own.

#include <string>
#include <string_view>

namespace vetra
{

// Every control character written as an escape: C0 and DEL as "\x1b", C1
// (U+0080..U+009F, which some terminals obey as well) as "\u009b".
// keepLineBreaks keeps the line feeds and tabs of a message's own text (and
// a carriage return before a line feed); a name is shown with none.
std::string EscapeControls(std::string_view text, bool keepLineBreaks = false);

} // namespace vetra
