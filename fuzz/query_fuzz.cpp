// libFuzzer harness: expression bytes -> Compile, then Search with small limits against a fixed
// document and against hostile ones (deep nesting, big numbers, many members, duplicate keys).
// Every input must end in a result within the limits or a vidrune::Error; anything else (a crash,
// another exception, a sanitizer report, memory running out) is a fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "output/output.hpp"
#include "platform/error.hpp"
#include "query/jmespath.hpp"

using vidrune::query::Json;

namespace {

const vidrune::query::Limits kLimits{20000, 1 << 20};  // above every document here

std::vector<Json> Documents() {
  std::vector<Json> docs;
  docs.push_back(Json::parse(R"({
    "id": 1234567890123456789, "big": 18446744073709551615, "neg": -9223372036854775808,
    "price": 12.5, "name": "vidrune ✓", "empty": "", "none": null, "yes": true, "no": false,
    "tags": ["a", "b", "c"], "nums": [3, 1.5, -2, 0], "nested": [[1, [2]], [], [[3]]],
    "items": [{"id": 1, "name": "x", "v": {"k": 1}}, {"id": 2, "name": "y", "v": null},
              {"id": 3, "name": 7}],
    "map": {"z": 1, "a": {"b": {"c": [1, 2]}}, "": "blank"}
  })"));
  auto decode = [&](const std::string& payload) { docs.push_back(vidrune::output::DecodePayloadOrdered(payload)); };
  // Copies and comparisons of values recurse in the JSON library once per level; the sanitizers'
  // frames are many times larger than the release build's, which copes with the 10000 levels a
  // reply may have.
  const size_t depth = 500;
  decode(std::string(depth, '[') + R"({"a":[1e400,-1E+400,"x"],"a":{"a":1}})" + std::string(depth, ']'));
  decode(R"({"big": 123456789012345678901234567890, "huge": 1e400, "tiny": -1e-400, "frac": )" + std::string(320, '9') +
         R"(.5, "nums": [1e400, 5, -1e-400, 18446744073709551616, 1.5, -7],
         "items": [{"id": 1, "v": 1e400}, {"id": 2, "v": -98765432109876543210987}, {"id": 3, "v": 0}]})");
  std::string wide = "{";
  for (int i = 0; i < 5000; ++i)
    wide += "\"k" + std::to_string(i % 4000) +
            "\":" + (i % 3 == 0 ? "[" + std::to_string(i) + ",1e400]" : std::to_string(i)) + ",";
  wide.back() = '}';
  decode(wide);
  decode(R"({"a":1,"b":{"c":1,"c":[1e400]},"a":[{"a":1,"a":2},{"a":"x"}],"":{"":""}})");
  return docs;
}

// Values in a result and the bytes of its text, both of which the limits bound.
void Measure(const Json& v, size_t& values, size_t& bytes) {
  ++values;
  if (v.is_string()) bytes += v.get_ref<const std::string&>().size();
  if (v.is_array()) {
    for (const Json& e : v) Measure(e, values, bytes);
  } else if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      bytes += it.key().size();
      Measure(it.value(), values, bytes);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<Json> documents = Documents();
  std::string_view text(reinterpret_cast<const char*>(data), size);
  vidrune::query::Expression expression;
  try {
    expression = vidrune::query::Compile(text);
  } catch (const vidrune::Error&) {
    return 0;
  }
  for (const Json& document : documents) {
    try {
      Json result = expression.Search(document, kLimits);
      size_t values = 0, bytes = 0;
      Measure(result, values, bytes);
      if (values > kLimits.values || bytes > kLimits.bytes) std::abort();
      (void)vidrune::output::EncodeCompact(result);
    } catch (const vidrune::Error&) {
    }
  }
  return 0;
}
