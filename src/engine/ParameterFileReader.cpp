/*
 * Reads a parameter file as one block of bytes and hands out numbers, name lines and positions
 * from a single cursor, Pos. The text is either loaded by the first constructor or borrowed from
 * the caller by the second. Numbers are whitespace-separated tokens that may lie on a later line,
 * whereas name lines and skipped lines run to the next newline, so the order of calls must follow
 * the file's layout. A malformed number throws EInOutError with the file name and line; at the end
 * of the text numbers read as zero and names as empty.
 */
#include "ParameterFileReader.h"

#include "EngineErrors.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace vetra
{

namespace
{
// The error code of the classic runtime for a bad number in a text file.
constexpr int InvalidNumericInputCode = 106;

bool IsDigit(char ch)
{
    return ch >= '0' && ch <= '9';
}

} // namespace

// The whole string must match: "5.", ".5" and "-1e+3" pass, while ".", "1e" and "nan" do not.
bool IsDecimalNumber(std::string_view t)
{
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-'))
        ++i;
    std::size_t digits = 0;
    while (i < t.size() && IsDigit(t[i])) {
        ++i;
        ++digits;
    }
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && IsDigit(t[i])) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-'))
            ++i;
        std::size_t exponentDigits = 0;
        while (i < t.size() && IsDigit(t[i])) {
            ++i;
            ++exponentDigits;
        }
        if (exponentDigits == 0)
            return false;
    }
    return i == t.size();
}

ParameterFileReader::ParameterFileReader(const std::string& fileName) : Name(fileName)
{
    std::FILE* file = std::fopen(fileName.c_str(), "rb");
    if (file == nullptr) {
        // Saved first, because building the message may itself change errno.
        const int code = errno;
        throw EInOutError("Cannot open the parameter file " + fileName + ": " + std::strerror(code),
                          code);
    }
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        Read.append(buffer, n);
    const bool failed = std::ferror(file) != 0;
    // Taken before fclose, which may overwrite it.
    const int code = errno;
    std::fclose(file);
    if (failed)
        throw EInOutError("Cannot read the parameter file " + fileName + ": " + std::strerror(code),
                          code);
}

// Only the address of text is kept, so the string must outlive the reader.
ParameterFileReader::ParameterFileReader(const std::string& fileName, const std::string& text)
    : Name(fileName), Given(&text)
{
}

int ParameterFileReader::LineNumber() const
{
    // Counted on from the position asked last (the reader mostly moves
    // forward), so that a file's lines are counted once, not once a question.
    const std::size_t at = std::min(Pos, text().size());
    // The cursor has moved back since the last question, so the count restarts from the top of the
    // text.
    if (at < Counted.Pos)
        Counted = {};
    const auto begin = text().begin();
    Counted.Lines += static_cast<int>(std::count(begin + static_cast<std::ptrdiff_t>(Counted.Pos),
                                                 begin + static_cast<std::ptrdiff_t>(at), '\n'));
    Counted.Pos = at;
    return 1 + Counted.Lines;
}

int ParameterFileReader::ColumnNumber() const
{
    const std::size_t at = std::min(Pos, text().size());
    // The search starts one byte before the cursor, so a cursor on a newline still belongs to the
    // line it ends. In "ab\ncd" at position 4 the newline is found at 2, giving column 2.
    const std::size_t lineStart = at == 0 ? std::string::npos : text().rfind('\n', at - 1);
    return static_cast<int>(lineStart == std::string::npos ? at : at - lineStart - 1) + 1;
}

// Moves the cursor over blanks, including a carriage return, but leaves it on the newline. The
// cast keeps bytes above 127 from being negative, and so taken for blanks, where char is signed.
bool ParameterFileReader::AtLineEnd()
{
    while (Pos < text().size() && text()[Pos] != '\n' &&
           static_cast<unsigned char>(text()[Pos]) <= 32)
        ++Pos;
    return Pos >= text().size() || text()[Pos] == '\n';
}

// Unlike AtLineEnd this also crosses newlines.
void ParameterFileReader::SkipBlanks()
{
    while (Pos < text().size() && static_cast<unsigned char>(text()[Pos]) <= 32)
        ++Pos;
}

std::string ParameterFileReader::NextToken()
{
    SkipBlanks();
    const std::size_t begin = Pos;
    while (Pos < text().size() && static_cast<unsigned char>(text()[Pos]) > 32)
        ++Pos;
    // Empty only when nothing but blanks was left.
    return text().substr(begin, Pos - begin);
}

void ParameterFileReader::InvalidNumber(const std::string& token) const
{
    // The cursor stands just behind the token, which holds no newline, so the line number is the
    // token's own.
    throw EInOutError(Name + ", line " + std::to_string(LineNumber()) +
                          ": Invalid numeric input \"" + token + "\"",
                      InvalidNumericInputCode);
}

int ParameterFileReader::ReadInteger()
{
    const std::string token = NextToken();
    if (token.empty())
        return 0;
    const char* first = token.data();
    const char* last = first + token.size();
    // from_chars takes no leading plus. It is dropped only before a digit, so "+-5" stays invalid.
    if (*first == '+' && token.size() > 1 && IsDigit(first[1]))
        ++first;
    int value = 0;
    const auto r = std::from_chars(first, last, value);
    // The end check rejects "12abc" and "3.5", of which from_chars would read just the front; ec
    // reports overflow.
    if (r.ec != std::errc() || r.ptr != last)
        InvalidNumber(token);
    return value;
}

namespace
{

// Exact powers of ten in long double (5^27 < 2^64).
constexpr int MaxExactPower = 27;
constexpr long double ExactPowersOfTen[MaxExactPower + 1] = {
    1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,
    1e10L, 1e11L, 1e12L, 1e13L, 1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L,
    1e20L, 1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L};

// A plain decimal "[-]ddd.ddd" with at most 19 digits: the digits form an exact
// integer and the power of ten is exact, so one division gives the correctly
// rounded value, the same as the general conversion.
bool QuickDecimal(const std::string& t, long double& value)
{
    std::size_t i = 0;
    const bool negative = !t.empty() && t[0] == '-';
    if (negative || (!t.empty() && t[0] == '+'))
        ++i;
    unsigned long long digits = 0;
    int count = 0;
    int decimals = 0;
    bool point = false;
    for (; i < t.size(); ++i) {
        const char ch = t[i];
        if (ch >= '0' && ch <= '9') {
            // Nineteen digits stay below 2^64, so the sum cannot overflow. Leading zeros count
            // too.
            if (++count > 19)
                return false;
            digits = digits * 10 + static_cast<unsigned long long>(ch - '0');
            decimals += point ? 1 : 0;
        } else if (ch == '.' && !point) {
            point = true;
        } else {
            return false; // an exponent or anything else: the general conversion
        }
    }
    if (count == 0 || decimals > MaxExactPower)
        return false;
    // "-12.50" gives digits 1250 and decimals 2, so 1250 / 100 = 12.5, negated below. Negating
    // last also keeps the sign of "-0".
    value = static_cast<long double>(digits) / ExactPowersOfTen[decimals];
    if (negative)
        value = -value;
    return true;
}

} // namespace

long double ParameterFileReader::ReadReal()
{
    const std::string token = NextToken();
    if (token.empty())
        return 0.0L;
    long double value = 0.0L;
    if (QuickDecimal(token, value))
        return value;
    // Checked first because from_chars would also accept "inf" and "nan".
    if (!IsDecimalNumber(token))
        InvalidNumber(token);
    const char* first = token.data();
    const char* last = first + token.size();
    // No second sign can follow here, as the check above has ruled it out.
    if (*first == '+')
        ++first;
    const auto r = std::from_chars(first, last, value);
    if (r.ec != std::errc() || r.ptr != last)
        InvalidNumber(token);
    return value;
}

// Returns the rest of the current line from the cursor, blanks included, without its line ending.
std::string ParameterFileReader::ReadNameLine()
{
    const std::size_t begin = Pos;
    std::size_t end = text().find('\n', Pos);
    if (end == std::string::npos)
        end = text().size();
    Pos = end < text().size() ? end + 1 : end;
    std::size_t stop = end;
    // The comparison with begin keeps an empty line from looking at the byte before it.
    if (stop > begin && text()[stop - 1] == '\r')
        --stop;
    return text().substr(begin, stop - begin);
}

void ParameterFileReader::SkipLine()
{
    const std::size_t end = text().find('\n', Pos);
    // A last line without a newline leaves the cursor at the end of the text.
    Pos = end == std::string::npos ? text().size() : end + 1;
}

} // namespace vetra
