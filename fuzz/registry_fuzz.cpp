// libFuzzer harness: registry document bytes -> the entity scan and the registry decoder. Every
// input ends in a list of names, then a registry or a vidrune::Error.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "korvane/registry.hpp"
#include "platform/error.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view document(reinterpret_cast<const char*>(data), size);
  (void)vidrune::korvane::Entities(document);
  try {
    (void)vidrune::korvane::Decode(document);
  } catch (const vidrune::Error&) {
  }
  return 0;
}
