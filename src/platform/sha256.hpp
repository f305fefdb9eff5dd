#pragma once
// SHA-256 (FIPS 180-4): a file checked against the digest the build recorded of it.
#include <string>
#include <string_view>

namespace vidrune::platform {

// The digest of `data` as 64 lower-case hexadecimal digits, as sha256sum and CMake print it.
std::string Sha256Hex(std::string_view data);

}  // namespace vidrune::platform
