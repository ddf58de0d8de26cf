#pragma once
// The failures the engine reports. Every one carries the exact text the user sees.

#include <stdexcept>
#include <string>

namespace vetra {

// Where an assertion says it failed. The unit and line are part of the
// message text users see, quote and compare ("... (TransitionsAnalyse, line
// 711)"): fixed names of each check, not positions in this code, so they
// never follow the code when it moves. Every assertion takes its pair here.
struct AssertionLocation {
    const char* Unit;
    int Line;
};

namespace AssertionAt
{
inline constexpr AssertionLocation ChiSquareInput{"ChiSq", 92};
inline constexpr AssertionLocation ComplexBracket{"TransitionsAnalyse", 694};
inline constexpr AssertionLocation ComplexConsistency{"TransitionsAnalyse", 711};
inline constexpr AssertionLocation CombinedConsistency{"TransitionsAnalyse", 920};
inline constexpr AssertionLocation LinkFunctionName{"TransitionsAnalyse", 1025};
inline constexpr AssertionLocation HazardFunctionName{"TransitionsAnalyse", 1032};
} // namespace AssertionAt

// An inconsistency inside the engine: the fixed message, then unit and line,
// e.g. "Chi2: Complex.Consist: -0.25, PUBIS (TransitionsAnalyse, line 711)".
class EAssertionFailed : public std::runtime_error
{
public:
    EAssertionFailed(const std::string& message, const std::string& unit, int line)
        : std::runtime_error(message + " (" + unit + ", line " + std::to_string(line) + ")"),
          Message(message), Unit(unit), Line(line)
    {
    }
    EAssertionFailed(const std::string& message, AssertionLocation at)
        : EAssertionFailed(message, at.Unit, at.Line)
    {
    }
    std::string Message;
    std::string Unit;
    int Line;
};

// The chi-square probability did not settle within its iteration cap; the
// text names the expansion and its arguments.
class EChiSquareNotConverged : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A text file could not be read or written, or held a bad number or an invalid
// item. The text names the file (and, where known, the line and the item).
class EInOutError : public std::runtime_error
{
public:
    explicit EInOutError(const std::string& message, int errorCode = 0)
        : std::runtime_error(message), ErrorCode(errorCode)
    {
    }
    int ErrorCode;
};

// The parameter file is not of the version this program reads. Fatal: the
// window shows the text in a box and ends with exit code 1; the command-line
// tool prints it and ends with exit code 1.
class EWrongParameterVersion : public std::runtime_error
{
public:
    EWrongParameterVersion()
        : std::runtime_error("Wrong version of parametreset. \r\nObatain version: 0.11")
    {
    }
};

// A failure of the skeleton table (missing column, refused value, database
// error). The store throws it; the engine lets it pass.
class ETableError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The table could not write a record to its database (a full disk, a file
// gone read-only): the records after it will not be stored either.
class ETableWriteError : public ETableError
{
public:
    using ETableError::ETableError;
};

} // namespace vetra
