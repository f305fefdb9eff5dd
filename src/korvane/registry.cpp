#include "korvane/registry.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "platform/error.hpp"
#include "platform/json_scan.hpp"

namespace vidrune::korvane {

namespace {

using json = nlohmann::json;

[[noreturn]] void fail(const std::string& why) { throw LocalError("korvane: invalid embedded registry.json: " + why); }

// Absent keys and JSON null both leave the field at its empty value.
const json* member(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return nullptr;
  return &*it;
}

[[noreturn]] void wrongType(const std::string& where, const char* expected, const json& got) {
  fail(fmt::format("{}: expected {}, got {}", where, expected, got.type_name()));
}

void readString(const json& obj, const char* key, const std::string& where, std::string& out) {
  const json* v = member(obj, key);
  if (v == nullptr) return;
  if (!v->is_string()) wrongType(where + "." + key, "a string", *v);
  out = v->get<std::string>();
}

void readBool(const json& obj, const char* key, const std::string& where, bool& out) {
  const json* v = member(obj, key);
  if (v == nullptr) return;
  if (!v->is_boolean()) wrongType(where + "." + key, "true or false", *v);
  out = v->get<bool>();
}

void readStrings(const json& obj, const char* key, const std::string& where, std::vector<std::string>& out) {
  const json* v = member(obj, key);
  if (v == nullptr) return;
  const std::string here = where + "." + key;
  if (!v->is_array()) wrongType(here, "a list of texts", *v);
  for (size_t i = 0; i < v->size(); ++i) {
    const json& e = (*v)[i];
    if (e.is_null()) {
      out.emplace_back();
    } else if (e.is_string()) {
      out.push_back(e.get<std::string>());
    } else {
      wrongType(fmt::format("{}[{}]", here, i), "a string", e);
    }
  }
}

// The document's words for one enumerated field, each once: the decoder reads them and Name()
// gives them back.
template <typename E>
struct Word {
  std::string_view text;
  E value;
};
constexpr Word<HttpMethod> kMethods[] = {{"GET", HttpMethod::Get}, {"POST", HttpMethod::Post}};
constexpr Word<Paging> kPagings[] = {{"none", Paging::None},
                                     {"page", Paging::Page},
                                     {"cursor", Paging::Cursor},
                                     {"offset", Paging::Offset},
                                     {"scroll", Paging::Scroll}};
constexpr Word<FlagKind> kTypes[] = {{"string", FlagKind::String}, {"int", FlagKind::Int}, {"bool", FlagKind::Bool}};

template <typename E, size_t N>
std::string_view nameOf(const Word<E> (&words)[N], E value) {
  for (const auto& w : words) {
    if (w.value == value) return w.text;
  }
  return "";
}

std::string jsonText(const std::string& text) { return json(text).dump(); }

// An absent or null key leaves `out` at its default; a word outside `words` is refused.
template <typename E, size_t N>
void readWord(const json& obj, const char* key, const std::string& where, const Word<E> (&words)[N], E& out) {
  const json* v = member(obj, key);
  if (v == nullptr) return;
  if (!v->is_string()) wrongType(where + "." + key, "a string", *v);
  const auto& text = v->get_ref<const std::string&>();
  for (const auto& w : words) {
    if (w.text == text) {
      out = w.value;
      return;
    }
  }
  std::string known;
  for (const auto& w : words) known += (known.empty() ? "" : ", ") + jsonText(std::string(w.text));
  fail(fmt::format("{}.{}: unknown value {} (known: {})", where, key, jsonText(text), known));
}

// Optional sign and decimal digits within 64 bits.
std::optional<int64_t> parseDecimal(const std::string& text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return std::nullopt;
  uint64_t value = 0;
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    const unsigned digit = static_cast<unsigned>(text[i] - '0');
    if (value > (limit - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
}

// The service takes a file's content, as Base64 text, under a key that says so.
bool carriesFile(std::string_view param) {
  static constexpr std::string_view kSuffix = "_base64";
  return param.size() >= kSuffix.size() && param.substr(param.size() - kSuffix.size()) == kSuffix;
}

// What the document's "type" leaves open: whether a text flag names a file (FlagKind), and the
// default as a value of the kind.
void settleKind(FlagSpec& f, const std::string& where) {
  if (carriesFile(f.Param)) {
    if (f.Kind != FlagKind::String) {
      fail(fmt::format("{}: a file's flag (param {}) must have type \"string\"", where, jsonText(f.Param)));
    }
    f.Kind = FlagKind::File;
  }
  if (f.Default.empty()) return;
  if (f.Kind == FlagKind::Int) {
    const auto value = parseDecimal(f.Default);
    if (!value) fail(fmt::format("{}.default: {} is not a 64-bit decimal integer", where, jsonText(f.Default)));
    f.IntDefault = *value;
  } else if (f.Kind == FlagKind::Bool) {
    if (f.Default != "true" && f.Default != "false") {
      fail(fmt::format("{}.default: {} is neither \"true\" nor \"false\"", where, jsonText(f.Default)));
    }
    f.BoolDefault = f.Default == "true";
  }
}

void requireObject(const json& v, const std::string& where) {
  if (!v.is_object()) wrongType(where, "an object", v);
}

ModeSpec decodeMode(const json& v, const std::string& where) {
  ModeSpec m;
  if (v.is_null()) return m;
  requireObject(v, where);
  readString(v, "path", where, m.Path);
  readWord(v, "method", where, kMethods, m.Method);
  readWord(v, "pagination", where, kPagings, m.Pagination);
  return m;
}

FlagSpec decodeFlag(const json& v, const std::string& where) {
  FlagSpec f;
  if (v.is_null()) return f;
  requireObject(v, where);
  readString(v, "name", where, f.Name);
  readString(v, "param", where, f.Param);
  readWord(v, "type", where, kTypes, f.Kind);
  readBool(v, "required", where, f.Required);
  readString(v, "default", where, f.Default);
  readString(v, "desc", where, f.Desc);
  readStrings(v, "modes", where, f.Modes);
  readStrings(v, "enum", where, f.Enum);
  settleKind(f, where);
  return f;
}

CommandSpec decodeCommand(const json& v, const std::string& where) {
  CommandSpec c;
  if (v.is_null()) return c;
  requireObject(v, where);
  readString(v, "entity", where, c.Entity);
  readString(v, "verb", where, c.Verb);
  readString(v, "summary", where, c.Summary);
  readString(v, "long", where, c.Long);
  readString(v, "defaultMode", where, c.DefaultMode);
  if (const json* modes = member(v, "modes")) {
    requireObject(*modes, where + ".modes");
    for (const auto& [name, mode] : modes->items()) {
      c.Modes[name] = decodeMode(mode, where + ".modes." + name);
    }
  }
  if (const json* flags = member(v, "flags")) {
    if (!flags->is_array()) wrongType(where + ".flags", "a list", *flags);
    for (size_t i = 0; i < flags->size(); ++i) {
      c.Flags.push_back(decodeFlag((*flags)[i], fmt::format("{}.flags[{}]", where, i)));
    }
  }
  readBool(v, "core", where, c.Core);
  readBool(v, "dualModeHint", where, c.DualModeHint);
  readBool(v, "convertImages", where, c.ConvertImages);
  return c;
}

// nlohmann prefixes its messages with "[json.exception.parse_error.101] "; the rest is the
// useful part.
std::string parserMessage(const std::exception& e) {
  std::string_view what = e.what();
  if (!what.empty() && what.front() == '[') {
    if (auto end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
  }
  return std::string(what);
}

// The text as JSON; text that is not JSON is fatal.
json parse(std::string_view text) {
  try {
    return json::parse(text);
  } catch (const json::exception& e) {
    fail(parserMessage(e));
  }
}

}  // namespace

std::string_view Name(HttpMethod method) { return nameOf(kMethods, method); }
std::string_view Name(Paging paging) { return nameOf(kPagings, paging); }

bool FlagSpec::FlagAppliesToMode(std::string_view mode) const {
  if (Modes.empty()) return true;
  for (const auto& m : Modes) {
    if (m == mode) return true;
  }
  return false;
}

std::vector<std::string> CommandSpec::ModeNames() const {
  std::vector<std::string> names;
  for (const char* name : {"offline", "realtime"}) {
    if (Modes.count(name) != 0) names.emplace_back(name);
  }
  return names;
}

Registry Decode(std::string_view document) {
  const json doc = parse(document);
  Registry r;
  if (doc.is_null()) return r;
  requireObject(doc, "document");
  readString(doc, "version", "document", r.Version);
  if (const json* commands = member(doc, "commands")) {
    if (!commands->is_array()) wrongType("commands", "a list", *commands);
    r.Commands.reserve(commands->size());
    for (size_t i = 0; i < commands->size(); ++i) {
      r.Commands.push_back(decodeCommand((*commands)[i], fmt::format("commands[{}]", i)));
    }
  }
  return r;
}

Registry Load() { return Decode(Document()); }

namespace {

// The text of each entry of the document's "commands" whose entity is `entity`, with its index,
// found by a scan that builds nothing. False when the scan meets anything it does not expect;
// the caller then decodes the whole document, which names the fault.
bool entitySpans(std::string_view document, std::string_view entity,
                 std::vector<std::pair<size_t, std::string_view>>& spans) {
  jsonscan::Scanner scan(document);
  bool sawCommands = false;
  scan.skipSpace();
  const bool ok = scan.object([&](const std::string& key) {
    if (key != "commands") return scan.value();
    if (sawCommands) return false;  // a repeated key: the decoder's rule decides
    sawCommands = true;
    size_t index = 0;
    return scan.array([&] {
      const size_t start = scan.pos();
      std::string name;
      bool named = false;
      const bool entry = scan.object([&](const std::string& k) {
        if (k != "entity") return scan.value();
        if (named) return false;  // a repeated key: the decoder's rule decides
        named = true;
        return scan.string(&name) != jsonscan::Str::Bad;
      });
      if (entry && name == entity) spans.emplace_back(index, document.substr(start, scan.pos() - start));
      ++index;
      return entry;
    });
  });
  scan.skipSpace();
  return ok && scan.atEnd();
}

}  // namespace

std::vector<CommandSpec> DecodeEntity(std::string_view document, std::string_view entity) {
  std::vector<std::pair<size_t, std::string_view>> spans;
  std::vector<CommandSpec> out;
  if (!entitySpans(document, entity, spans)) {
    for (auto& c : Decode(document).Commands) {
      if (c.Entity == entity) out.push_back(std::move(c));
    }
    return out;
  }
  out.reserve(spans.size());
  for (const auto& [index, text] : spans) out.push_back(decodeCommand(parse(text), fmt::format("commands[{}]", index)));
  return out;
}

std::vector<CommandSpec> LoadEntity(std::string_view entity) { return DecodeEntity(Document(), entity); }

std::vector<std::string> Entities(std::string_view document) {
  // In JSON text the eight bytes "entity" (quotes included) are that string itself, or lie
  // inside another string right after an escaped quote: an unescaped quote cannot be in a
  // string. Followed by ':', it is the key of a command entry, the one record with that key.
  static constexpr std::string_view kKey = "\"entity\"", kSpace = " \t\r\n";
  constexpr size_t npos = std::string_view::npos;
  std::vector<std::string> names;
  for (size_t at = 0;;) {
    const void* hit = memmem(document.data() + at, document.size() - at, kKey.data(), kKey.size());
    if (hit == nullptr) return names;
    const size_t key = static_cast<size_t>(static_cast<const char*>(hit) - document.data());
    at = key + kKey.size();
    if (key > 0 && document[key - 1] == '\\') continue;  // inside another string
    const size_t colon = document.find_first_not_of(kSpace, at);
    if (colon == npos || document[colon] != ':') continue;  // a value, not a key
    const size_t open = document.find_first_not_of(kSpace, colon + 1);
    const size_t close = open == npos ? npos : document.find_first_of("\"\\", open + 1);
    // A name that is not a plain string is left to the decoder.
    if (close == npos || document[open] != '"' || document[close] != '"') return {};
    const std::string_view name = document.substr(open + 1, close - open - 1);
    if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
  }
}

}  // namespace vidrune::korvane
