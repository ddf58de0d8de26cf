#pragma once
// Small text helpers of the engine: names are one-byte texts compared and cut
// as the record layout wants them.

#include <string>

namespace vetra
{

// ASCII lower case (names and choices are compared without regard to case).
inline std::string LowerCase(const std::string& text)
{
    std::string out = text;
    for (char& ch : out)
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch - 'A' + 'a');
    return out;
}

// ASCII upper case (the table's column names).
inline std::string UpperCase(const std::string& text)
{
    std::string out = text;
    for (char& ch : out)
        if (ch >= 'a' && ch <= 'z')
            ch = static_cast<char>(ch - 'a' + 'A');
    return out;
}

// Whether two texts are the same without regard to ASCII case.
inline bool SameTextIgnoringCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    const auto upper = [](char ch) {
        return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
    };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i]))
            return false;
    return true;
}

// The text without leading and trailing blanks and control characters.
inline std::string TrimText(const std::string& text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= 32)
        ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32)
        --end;
    return text.substr(begin, end - begin);
}

// At most n bytes, never splitting a UTF-8 character.
inline std::string CutText(const std::string& text, std::size_t n)
{
    if (text.size() <= n)
        return text;
    std::size_t end = n;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

} // namespace vetra
