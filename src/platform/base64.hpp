#pragma once
// Base64 (RFC 4648): local files sent inside JSON bodies.
#include <string>
#include <string_view>

namespace vidrune::platform {

// The standard alphabet, padded with "=", no line breaks.
std::string Base64Encode(std::string_view bytes);

}  // namespace vidrune::platform
