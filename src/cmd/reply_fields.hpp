#pragma once
// Strict reading of a reply's `data` into the few members a command relies on. The service's
// replies are read like fixed records: the payload must be an object (the literal null counts as
// an empty one), member names match exactly or else ignoring ASCII case, null or absent leaves a
// member at its zero value, and a member of the wrong type makes the whole reply unreadable, so
// the command falls back to printing it raw.
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "output/output.hpp"
#include "platform/text.hpp"

namespace vidrune::cmd::reply {

using Json = nlohmann::json;

// The payload as an object, or nullopt when it is empty, not JSON or not an object.
inline std::optional<Json> object(std::string_view payload) { return output::DecodeObject(payload); }

// The member for `key`, or nullptr when absent or null.
inline const Json* member(const Json& obj, std::string_view key) {
  const Json* found = nullptr;
  if (auto it = obj.find(key); it != obj.end()) {
    found = &*it;
  } else {
    for (auto it2 = obj.begin(); it2 != obj.end(); ++it2) {
      if (text::AsciiEqualFold(it2.key(), key)) {
        found = &*it2;
        break;
      }
    }
  }
  return found && !found->is_null() ? found : nullptr;
}

// Readers of one value: each leaves `out` alone for null and returns false when the value holds
// another type (or an integer outside the 64-bit range, or a number with a fraction or exponent,
// which an integer refuses: 40.0 and 4e1 are not integers).
inline bool asInt(const Json& v, int64_t& out) {
  if (v.is_null()) return true;
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    out = v.get<int64_t>();
    return true;
  }
  if (v.is_number_unsigned() && v.get<uint64_t>() <= uint64_t(std::numeric_limits<int64_t>::max())) {
    out = static_cast<int64_t>(v.get<uint64_t>());
    return true;
  }
  return false;
}

inline bool asString(const Json& v, std::string& out) {
  if (v.is_null()) return true;
  if (!v.is_string()) return false;
  out = v.get<std::string>();
  return true;
}

inline bool asBool(const Json& v, bool& out) {
  if (v.is_null()) return true;
  if (!v.is_boolean()) return false;
  out = v.get<bool>();
  return true;
}

inline bool asDouble(const Json& v, double& out) {
  if (v.is_null()) return true;
  if (!v.is_number()) return false;
  const double d = v.get<double>();
  if (!std::isfinite(d)) return false;  // a literal beyond the double range
  out = d;
  return true;
}

// The same for the member `key` of an object, absent counting as null.
inline bool readInt(const Json& obj, std::string_view key, int64_t& out) {
  const Json* v = member(obj, key);
  return !v || asInt(*v, out);
}

inline bool readString(const Json& obj, std::string_view key, std::string& out) {
  const Json* v = member(obj, key);
  return !v || asString(*v, out);
}

inline bool readBool(const Json& obj, std::string_view key, bool& out) {
  const Json* v = member(obj, key);
  return !v || asBool(*v, out);
}

inline bool readDouble(const Json& obj, std::string_view key, double& out) {
  const Json* v = member(obj, key);
  return !v || asDouble(*v, out);
}

// A list member, appended to `out`: each element is read into a fresh T by `item(element, T&)`
// (one of the readers above, or a record's own). A member that is not a list, or an element
// that `item` refuses, makes it false.
template <class T, class ReadItem>
bool readList(const Json& obj, std::string_view key, std::vector<T>& out, ReadItem item) {
  const Json* v = member(obj, key);
  if (!v) return true;
  if (!v->is_array()) return false;
  for (const Json& e : *v) {
    T elem{};
    if (!item(e, elem)) return false;
    out.push_back(std::move(elem));
  }
  return true;
}

// What a submission's reply must yield for the task to be kept: its id (the integer member
// `idKey`) and its status, read one by one, so that another member of an unexpected type (a
// `totalCredits` of 80.0) costs nothing but itself. nullopt without a readable id.
struct AcceptedTask {
  int64_t id = 0;
  std::string status;  // "" when absent or not text
};

inline std::optional<AcceptedTask> acceptedTask(std::string_view payload, std::string_view idKey) {
  const std::optional<Json> obj = object(payload);
  if (!obj) return std::nullopt;
  const Json* id = member(*obj, idKey);
  AcceptedTask task;
  if (!id || !id->is_number_integer() || !asInt(*id, task.id)) return std::nullopt;
  if (!readString(*obj, "status", task.status)) task.status.clear();
  return task;
}

}  // namespace vidrune::cmd::reply
