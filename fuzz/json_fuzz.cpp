// libFuzzer harness: payload bytes -> decode -> print. Printing never fails on what the decoder
// gives, and printing is stable: decoding the printed text and printing it again gives the same
// bytes (numbers keep their text, strings their mended characters, objects their order).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "output/output.hpp"
#include "platform/error.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view payload(reinterpret_cast<const char*>(data), size);
  nlohmann::json first = vidrune::output::DecodePayload(payload);
  std::string printed = vidrune::output::Encode(first);
  std::string again = vidrune::output::Encode(vidrune::output::DecodePayload(printed));
  if (printed != again) __builtin_trap();
  (void)vidrune::output::Encode(first, /*escapeHTML=*/true);
  return 0;
}
