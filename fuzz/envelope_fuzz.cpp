// libFuzzer harness: reply bytes -> the envelope decoder. Every input ends in an envelope or a
// vidrune::Error; an envelope's data is the exact text of a JSON value or empty.
#include <cstddef>
#include <cstdint>
#include <string>

#include "client/client.hpp"
#include "platform/error.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string body(reinterpret_cast<const char*>(data), size);
  for (long status : {200L, 401L, 502L}) {
    try {
      vidrune::client::APIResponse r = vidrune::client::DecodeEnvelope(status, body);
      if (r.Data.size() > body.size()) __builtin_trap();
    } catch (const vidrune::Error&) {
    }
  }
  return 0;
}
