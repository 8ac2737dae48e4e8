#pragma once
// SHA-256 (FIPS 180-4) of a file's bytes, for the report's record of the table a unit got.
#include <string>
#include <string_view>

namespace cli {

// The digest as 64 lowercase hex digits.
std::string Sha256Hex(std::string_view bytes);

}  // namespace cli
