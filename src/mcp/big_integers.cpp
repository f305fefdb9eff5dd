#include "mcp/big_integers.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/json_scan.hpp"

namespace vidrune::mcp {
namespace {

constexpr std::string_view kLargestExact = "9007199254740991";  // 2^53 - 1

bool bigInteger(std::string_view number) {
  if (number.starts_with('-')) number.remove_prefix(1);
  // Most numbers are shorter, and told at once: a search for '.', 'e' and 'E' in every number
  // was half of this pass over a big reply.
  if (number.size() < kLargestExact.size()) return false;
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (!std::all_of(number.begin(), number.end(), digit)) return false;  // a fraction or an exponent
  // No leading zeros in JSON: more digits is larger.
  if (number.size() != kLargestExact.size()) return number.size() > kLargestExact.size();
  return number > kLargestExact;
}

}  // namespace

std::string BigIntegersAsStrings(std::string json) {
  struct Span {
    std::size_t start, end;
  };
  std::vector<Span> big;  // in the order of the text
  {
    const std::string_view in = json;
    jsonscan::Scanner sc(in);
    sc.skipSpace();
    const bool ok = sc.value([&](jsonscan::Token token, std::size_t start, std::size_t end) {
      if (token == jsonscan::Token::Number && bigInteger(in.substr(start, end - start))) big.push_back({start, end});
    });
    sc.skipSpace();
    if (!ok || !sc.atEnd() || big.empty()) return json;
  }
  // Quoted in place, from the end: each piece of the text moves once, right by two bytes for
  // each big integer before it. A captured reply mostly has room to grow where it is, so a big
  // one is not copied.
  std::size_t from = json.size();
  std::size_t to = json.size() + 2 * big.size();
  json.resize(to);
  char* s = json.data();
  auto move = [&](std::size_t begin, std::size_t end) {
    to -= end - begin;
    std::memmove(s + to, s + begin, end - begin);
  };
  for (auto it = big.rbegin(); it != big.rend(); ++it) {
    move(it->end, from);
    s[--to] = '"';
    move(it->start, it->end);
    s[--to] = '"';
    from = it->start;
  }
  return json;
}

}  // namespace vidrune::mcp
