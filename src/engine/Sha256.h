#pragma once
// SHA-256 (FIPS 180-4) of a byte string, for naming exactly which file a result
// came from.

#include <string>

namespace vetra
{

enum class Sha256Rounds {
    Fastest,  // the processor's SHA instructions where it has them
    Portable, // plain C++ everywhere
};

// The digest of bytes as 64 lower-case hex digits.
std::string Sha256Hex(const std::string& bytes, Sha256Rounds rounds = Sha256Rounds::Fastest);

} // namespace vetra
