#pragma once
// Reads the parameter file as whitespace-separated numbers and name lines:
// blanks, tabs and line ends before a number are skipped, a number ends at the
// next character of code 32 or lower, and at the end of the file an integer
// reads as 0 and a real as 0.0. The whole file is read when opened.

#include <cstddef>
#include <string>
#include <string_view>

namespace vetra
{

// A decimal number with an optional sign, point and exponent ("12", "-3.5",
// ".5", "5.", "1e-3"), nothing else: no blanks, no hexadecimal, no "inf" or
// "nan". The files Vetra reads write numbers so.
bool IsDecimalNumber(std::string_view text);

class ParameterFileReader
{
public:
    // Throws EInOutError naming the file when it cannot be read.
    explicit ParameterFileReader(const std::string& fileName);
    // Reads text as the bytes of the file fileName (named in messages); text
    // is not copied and must outlive the reader.
    ParameterFileReader(const std::string& fileName, const std::string& text);
    ParameterFileReader(const std::string& fileName, std::string&& text) = delete;

    const std::string& FileName() const { return Name; }
    // The bytes read.
    const std::string& Text() const { return text(); }
    // Line of the reading position, counted from 1.
    int LineNumber() const;
    // Column of the reading position in its line, counted from 1 (in bytes).
    int ColumnNumber() const;
    bool AtEnd() const { return Pos >= text().size(); }
    // The reading position, a byte offset; MoveTo returns to one met before.
    std::size_t Position() const { return Pos; }
    void MoveTo(std::size_t position) { Pos = position; }

    // Throw EInOutError "Invalid numeric input" naming file, line and token.
    int ReadInteger();
    long double ReadReal();
    // The rest of the current line, without its line end; moves to the next line.
    std::string ReadNameLine();
    // Moves past the end of the current line.
    void SkipLine();
    // Moves past blanks, tabs, line ends and other control characters.
    void SkipBlanks();
    // Moves past blanks and control characters up to the line end; true when
    // nothing more is on the current line.
    bool AtLineEnd();

private:
    std::string NextToken();
    [[noreturn]] void InvalidNumber(const std::string& token) const;

    // The bytes read: the file's own, or the text given.
    const std::string& text() const { return Given != nullptr ? *Given : Read; }

    std::string Name;
    std::string Read;                   // the file, read by the reader itself
    const std::string* Given = nullptr; // a text given instead
    std::size_t Pos = 0;
    // Line ends before Pos, as LineNumber last counted them.
    struct LineCount {
        std::size_t Pos = 0;
        int Lines = 0;
    };
    mutable LineCount Counted;
};

} // namespace vetra
