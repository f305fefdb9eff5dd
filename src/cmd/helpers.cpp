#include "cmd/helpers.hpp"

#include "output/output.hpp"

namespace vidrune::cmd {
namespace {

// The default text form of a loosely decoded value: numbers are doubles, lists print as
// "[a b]", objects as "map[k:v ...]" with sorted keys, and a null inside them as "<nil>".
void appendDefaultForm(std::string& out, const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null:
      out += "<nil>";
      break;
    case nlohmann::json::value_t::string:
      out += v.get_ref<const std::string&>();
      break;
    case nlohmann::json::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      break;
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
      out += output::FormatV(v.get<double>());
      break;
    case nlohmann::json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += ' ';
        first = false;
        appendDefaultForm(out, e);
      }
      out += ']';
      break;
    }
    case nlohmann::json::value_t::object: {
      out += "map[";
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {  // nlohmann::json keeps keys sorted
        if (!first) out += ' ';
        first = false;
        out += it.key();
        out += ':';
        appendDefaultForm(out, it.value());
      }
      out += ']';
      break;
    }
    default:  // binary values and discarded parses never come from a reply
      break;
  }
}

}  // namespace

std::string toString(const nlohmann::json& value) {
  if (value.is_null()) return "";
  if (value.is_string()) return value.get_ref<const std::string&>();
  std::string out;
  appendDefaultForm(out, value);
  return out;
}

}  // namespace vidrune::cmd
