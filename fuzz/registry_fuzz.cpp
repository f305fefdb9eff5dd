// libFuzzer harness: registry document bytes -> the registry decoder. Every input ends in a
// registry or a vidrune::Error.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "korvane/registry.hpp"
#include "platform/error.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    (void)vidrune::korvane::Decode(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const vidrune::Error&) {
  }
  return 0;
}
