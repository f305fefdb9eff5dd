// libFuzzer harness: any text -> big integers quoted. Only quotes are added (every other byte
// stays, in order), only to a text that is one JSON value, and it still is one afterwards.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "mcp/big_integers.hpp"
#include "platform/json_scan.hpp"

namespace {

std::string withoutQuotes(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), '"'), s.end());
  return s;
}

bool oneValue(std::string_view s) {
  vidrune::jsonscan::Scanner sc(s);
  sc.skipSpace();
  if (!sc.value()) return false;
  sc.skipSpace();
  return sc.atEnd();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string in(reinterpret_cast<const char*>(data), size);
  const std::string out = vidrune::mcp::BigIntegersAsStrings(in);
  if (out == in) return 0;
  if ((out.size() - in.size()) % 2 != 0 || withoutQuotes(out) != withoutQuotes(in)) __builtin_trap();
  if (!oneValue(in) || !oneValue(out)) __builtin_trap();
  return 0;
}
