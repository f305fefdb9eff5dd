// libFuzzer harness: payload bytes -> decode -> print. Printing never fails on what the decoder
// gives, and printing is stable: decoding the printed text and printing it again gives the same
// bytes (numbers keep their text, strings their mended characters, objects their order). The
// fast printers print exactly those bytes whenever they take a payload, whole or in pieces.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fastprint/fast_print.hpp"
#include "output/output.hpp"
#include "platform/error.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view payload(reinterpret_cast<const char*>(data), size);
  nlohmann::json first = vidrune::output::DecodePayload(payload);
  std::string printed = vidrune::output::Encode(first);
  std::string again = vidrune::output::Encode(vidrune::output::DecodePayload(printed));
  if (printed != again) __builtin_trap();
  (void)vidrune::output::Encode(first, /*escapeHTML=*/true);

  const std::string want = printed + "\n";
  std::string fast;
  auto sink = [&fast](std::string_view piece) { fast += piece; };
  if (vidrune::fastprint::WritePayloadFast(payload, false, sink) && fast != want) __builtin_trap();
  // Small pieces, so every container of a short input is walked rather than parsed whole.
  for (std::size_t piece : {1, 7}) {
    std::string pieces;
    bool took = vidrune::fastprint::WritePayloadInPieces(
        payload, false, [&pieces](std::string_view p) { pieces += p; }, piece);
    // Taken exactly when the whole parse takes it, and nothing handed over otherwise.
    if (took != !fast.empty() || (took ? pieces != want : !pieces.empty())) __builtin_trap();
  }
  return 0;
}
