// libFuzzer harness: expression bytes -> Compile and Search against a small fixed document. Every
// input must end in a result or a vidrune::Error; anything else (a crash, another exception, a
// sanitizer report) is a fault.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/error.hpp"
#include "query/jmespath.hpp"

using vidrune::query::Json;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Json document = Json::parse(R"({
    "id": 1234567890123456789, "big": 18446744073709551615, "neg": -9223372036854775808,
    "price": 12.5, "name": "vidrune ✓", "empty": "", "none": null, "yes": true, "no": false,
    "tags": ["a", "b", "c"], "nums": [3, 1.5, -2, 0], "nested": [[1, [2]], [], [[3]]],
    "items": [{"id": 1, "name": "x", "v": {"k": 1}}, {"id": 2, "name": "y", "v": null},
              {"id": 3, "name": 7}],
    "map": {"z": 1, "a": {"b": {"c": [1, 2]}}, "": "blank"}
  })");
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    Json result = vidrune::query::Compile(text).Search(document);
    (void)result.dump(-1, ' ', false, Json::error_handler_t::replace);
  } catch (const vidrune::Error&) {
  }
  return 0;
}
