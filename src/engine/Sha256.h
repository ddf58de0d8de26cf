#pragma once
// SHA-256 (FIPS 180-4) of a byte string, for naming exactly which file a result
// came from.

#include <string>

namespace vetra
{

// The digest of bytes as 64 lower-case hex digits.
std::string Sha256Hex(const std::string& bytes);

} // namespace vetra
