// contains, ends_with, starts_with, join, length, reverse. Strings are UTF-8: lengths count and
// reverse() keeps code points, and byte order of UTF-8 is code point order.
#include <algorithm>
#include <string>
#include <string_view>

#include "platform/utf8.hpp"
#include "query/builtins.hpp"
#include "query/value.hpp"

namespace vidrune::query::builtins {

Json Contains(const std::vector<Arg>& a) {
  const Json& subject = V(a, 0);
  const Json& search = V(a, 1);
  if (subject.is_string()) {
    // The signature lets any value be searched for, so a non-string here answers false instead of
    // raising a type error.
    if (!search.is_string()) return false;
    return subject.get_ref<const std::string&>().find(search.get_ref<const std::string&>()) != std::string::npos;
  }
  // Elements match whole: an array holding "ab" does not contain "a", though the string "ab" does.
  return std::any_of(subject.begin(), subject.end(), [&](const Json& e) { return DeepEqual(e, search); });
}

Json EndsWith(const std::vector<Arg>& a) {
  const auto& s = V(a, 0).get_ref<const std::string&>();
  const auto& suffix = V(a, 1).get_ref<const std::string&>();
  // The size test must come first, since with a shorter s the unsigned subtraction would wrap and
  // compare() would throw.
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

Json StartsWith(const std::vector<Arg>& a) {
  const auto& s = V(a, 0).get_ref<const std::string&>();
  const auto& prefix = V(a, 1).get_ref<const std::string&>();
  // compare() cuts the count to what s holds, so a prefix longer than s is simply unequal.
  return s.compare(0, prefix.size(), prefix) == 0;
}

Json Join(const std::vector<Arg>& a) {
  const auto& glue = V(a, 0).get_ref<const std::string&>();
  std::string out;
  // A flag, not out.empty(), because leading elements may be empty strings: "," with ["", "a"]
  // must give ",a".
  bool first = true;
  for (const Json& e : V(a, 1)) {
    if (!first) out += glue;
    out += e.get_ref<const std::string&>();
    first = false;
  }
  return out;
}

Json Length(const std::vector<Arg>& a) {
  const Json& v = V(a, 0);
  if (v.is_string()) return utf8::Count(v.get_ref<const std::string&>());
  return v.size();
}

Json Reverse(const std::vector<Arg>& a) {
  const Json& v = V(a, 0);
  if (v.is_array()) {
    Json out = Json::array();
    for (auto it = v.rbegin(); it != v.rend(); ++it) out.push_back(*it);
    return out;
  }
  const auto& s = v.get_ref<const std::string&>();
  // Views of whole code points into s; reversing bytes instead would tear multi-byte sequences
  // apart. They stay valid because s is not changed here.
  std::vector<std::string_view> chars;
  for (size_t i = 0; i < s.size();) {
    size_t n = utf8::Decode(s, i).size;
    chars.push_back(std::string_view(s).substr(i, n));
    i += n;
  }
  std::string out;
  out.reserve(s.size());
  for (auto it = chars.rbegin(); it != chars.rend(); ++it) out += *it;
  return out;
}

}  // namespace vidrune::query::builtins
