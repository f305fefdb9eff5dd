#pragma once
// Reading service replies into plain records, strictly: a member that is absent or null keeps
// its zero value, unknown members are ignored and names match exactly or else ignoring ASCII
// case, but a value of the wrong kind (a string where a number belongs, a fraction or an
// out-of-range number for an integer, an object for a list) makes the whole document "not of
// this shape", so the caller can fall back to printing it raw.
//
// Records take part by declaring, in their own namespace,
//   void decodeValue(const nlohmann::json& v, Record& out);
// which usually starts with decodeObject(v) and reads its members with decodeMember.
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "output/output.hpp"

namespace vidrune::cmd::strict {

// Thrown while decoding when a value has the wrong kind; caught by Decode.
struct Mismatch {};

// Declared first so that each container template sees every other one.
template <class T>
void decodeValue(const nlohmann::json& v, std::vector<T>& out);
template <class T>
void decodeValue(const nlohmann::json& v, std::map<std::string, T>& out);
template <class T>
void decodeValue(const nlohmann::json& v, std::optional<T>& out);

inline void decodeValue(const nlohmann::json& v, std::string& out) {
  if (v.is_null()) return;
  if (!v.is_string()) throw Mismatch{};
  out = v.get_ref<const std::string&>();
}

inline void decodeValue(const nlohmann::json& v, bool& out) {
  if (v.is_null()) return;
  if (!v.is_boolean()) throw Mismatch{};
  out = v.get<bool>();
}

// Only integer literals within 64 bits; 40.0 and 4e1 are not integers.
inline void decodeValue(const nlohmann::json& v, int64_t& out) {
  if (v.is_null()) return;
  if (v.is_number_unsigned()) {
    const uint64_t u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) throw Mismatch{};
    out = static_cast<int64_t>(u);
    return;
  }
  if (!v.is_number_integer()) throw Mismatch{};
  out = v.get<int64_t>();
}

inline void decodeValue(const nlohmann::json& v, double& out) {
  if (v.is_null()) return;
  if (!v.is_number()) throw Mismatch{};
  const double d = v.get<double>();
  if (!std::isfinite(d)) throw Mismatch{};  // a literal beyond the double range
  out = d;
}

template <class T>
void decodeValue(const nlohmann::json& v, std::vector<T>& out) {
  if (v.is_null()) {
    out.clear();
    return;
  }
  if (!v.is_array()) throw Mismatch{};
  out.clear();
  out.reserve(v.size());
  for (const auto& item : v) {
    T elem{};
    decodeValue(item, elem);
    out.push_back(std::move(elem));
  }
}

template <class T>
void decodeValue(const nlohmann::json& v, std::map<std::string, T>& out) {
  if (v.is_null()) {
    out.clear();
    return;
  }
  if (!v.is_object()) throw Mismatch{};
  for (const auto& [key, item] : v.items()) {
    T elem{};
    decodeValue(item, elem);
    out[key] = std::move(elem);
  }
}

// An optional record: null or absent leaves it empty, anything else fills it.
template <class T>
void decodeValue(const nlohmann::json& v, std::optional<T>& out) {
  if (v.is_null()) {
    out.reset();
    return;
  }
  T elem{};
  decodeValue(v, elem);
  out = std::move(elem);
}

// True when the value's members are to be read; false for null (record left as it is).
inline bool decodeObject(const nlohmann::json& v) {
  if (v.is_null()) return false;
  if (!v.is_object()) throw Mismatch{};
  return true;
}

inline bool sameFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// A member by its exact name, or else by its name with ASCII letter case ignored, as the
// service's replies have always been read.
template <class T>
void decodeMember(const nlohmann::json& obj, std::string_view key, T& out) {
  if (auto it = obj.find(key); it != obj.end()) {
    decodeValue(*it, out);
    return;
  }
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    if (sameFolded(it.key(), key)) {
      decodeValue(*it, out);
      return;
    }
  }
}

// Decodes a payload (the exact bytes of a reply's `data`) into a fresh record. nullopt when it
// is not JSON or not of the record's shape; the JSON literal null gives the zero record.
template <class T>
std::optional<T> Decode(std::string_view payload) {
  nlohmann::json doc = output::DecodePayload(payload);
  if (doc.is_null()) {
    // DecodePayload also gives null for text that is not JSON: tell the literal apart.
    size_t b = payload.find_first_not_of(" \t\r\n");
    size_t e = payload.find_last_not_of(" \t\r\n");
    if (b == std::string_view::npos || payload.substr(b, e - b + 1) != "null") return std::nullopt;
  }
  T out{};
  try {
    decodeValue(doc, out);
  } catch (const Mismatch&) {
    return std::nullopt;
  }
  return out;
}

}  // namespace vidrune::cmd::strict
