/*
 * Turns a JSON value into request body text; the second form rewrites the output of the first.
 */
#include "cmd/bodies.hpp"

namespace vidrune::cmd::bodies {

std::string Plain(const nlohmann::json& body) {
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string WebSafe(const nlohmann::json& body) {
  const std::string compact = Plain(body);
  std::string out;
  out.reserve(compact.size());
  for (size_t i = 0; i < compact.size(); ++i) {
    const char c = compact[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (c == '\xE2' && i + 2 < compact.size() && compact[i + 1] == '\x80' &&
               (compact[i + 2] == '\xA8' || compact[i + 2] == '\xA9')) {
      out += compact[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      // U+2028 is the bytes E2 80 A8: skip two here, the loop skips the first.
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace vidrune::cmd::bodies
