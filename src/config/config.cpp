#include "config/config.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "platform/atomic_file.hpp"
#include "platform/context.hpp"
#include "platform/error.hpp"
#include "platform/localfile.hpp"
#include "platform/utf8.hpp"

namespace vidrune::config {

namespace {

// A TOML basic string. Invalid UTF-8 can't be stored in TOML at all, so such bytes become
// U+FFFD rather than leaving a file that no longer parses.
std::string basicString(const std::string& s) {
  std::string out = "\"";
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
          if (c < 0x20 || c == 0x7f) {
            out += fmt::format("\\u{:04X}", c);
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    utf8::Rune r = utf8::Decode(s, i);
    if (r.cp == utf8::kInvalid) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(s, i, r.size);
    }
    i += r.size;
  }
  out += "\"";
  return out;
}

std::string readString(const toml::table& tbl, const char* key) {
  const toml::node* n = tbl.get(key);
  if (!n) return "";
  auto v = n->value_exact<std::string>();
  if (!v) {
    throw Error(fmt::format("failed to read config: {}: expected a string, found {}", key,
                            toml::impl::node_type_friendly_names[static_cast<size_t>(n->type())]));
  }
  return *v;
}

bool readBool(const toml::table& tbl, const char* key) {
  const toml::node* n = tbl.get(key);
  if (!n) return false;
  auto v = n->value_exact<bool>();
  if (!v) {
    throw Error(fmt::format("failed to read config: {}: expected a boolean, found {}", key,
                            toml::impl::node_type_friendly_names[static_cast<size_t>(n->type())]));
  }
  return *v;
}

// Checks made before the TOML reader sees the text, for inputs it does not survive:
// - It builds one table per part of a dotted key ("a.b.c = 1", "[a.b.c]") and frees them
//   recursively, so a few dozen kilobytes of "a.a.a..." exhaust the stack. The depth at any
//   point is the parts of the table header, plus those of the key of each open inline table or
//   array, plus those of the key being read; past kMaxDepth the file is refused.
// - Its test for non-ASCII whitespace runs into undefined behaviour for many characters
//   (U+00A1 among them). TOML allows non-ASCII text only in strings and comments, so any
//   elsewhere is refused here.
// Strings (where the reader would start one: a key part or a value) and comments are skipped.
// Returns the line and the reason of a refusal.
constexpr int kMaxDepth = 256;

struct Refusal {
  size_t line;
  std::string why;
};

std::optional<Refusal> precheck(std::string_view t) {
  struct Open {
    char kind;  // '[' array, '{' inline table
    int depth;  // what it adds
  };
  std::vector<Open> open;
  size_t line = 1;
  int header = 0, opened = 0, keyParts = 0, valueParts = 0;
  bool lineStart = true, inKey = false;
  bool atStart = false;  // where the reader would take a quote as the start of a string
  const auto tooDeep = [&] { return Refusal{line, fmt::format("nested deeper than {} levels", kMaxDepth)}; };
  const auto nonASCII = [&] { return Refusal{line, "non-ASCII character outside a string or comment"}; };
  // Skips a string starting at i (a quote), multi-line forms included; i ends past it. False
  // when a backslash is followed by whitespace, if any, and then a non-ASCII character: the
  // reader tests that character for whitespace too.
  const auto skipString = [&](size_t& i) {
    const char q = t[i];
    const bool multi = t.compare(i, 3, std::string(3, q)) == 0;
    i += multi ? 3 : 1;
    while (i < t.size()) {
      if (q == '"' && t[i] == '\\') {
        size_t next = i + 1;
        while (next < t.size() && (t[next] == ' ' || t[next] == '\t' || t[next] == '\r' || t[next] == '\n')) ++next;
        if (next < t.size() && static_cast<unsigned char>(t[next]) >= 0x80) return false;
        i += 2;
        continue;
      }
      if (t[i] == '\n') {
        if (!multi) return true;
        ++line;
      }
      if (t[i] == q && (!multi || t.compare(i, 3, std::string(3, q)) == 0)) {
        i += multi ? 3 : 1;
        return true;
      }
      ++i;
    }
    return true;
  };
  const auto badEscape = [&] { return Refusal{line, "non-ASCII character after a backslash in a string"}; };
  // A byte order mark may open the file.
  for (size_t i = t.starts_with("\xEF\xBB\xBF") ? 3 : 0; i < t.size();) {
    const char c = t[i];
    if (static_cast<unsigned char>(c) >= 0x80) return nonASCII();
    if (c == '\n') {
      ++line;
      if (open.empty()) lineStart = true, inKey = false;
      ++i;
    } else if (c == '#') {
      while (i < t.size() && t[i] != '\n') ++i;
    } else if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (lineStart && c == '[') {  // a table header: its parts are the new base
      lineStart = false;
      header = 1;
      atStart = true;
      for (++i; i < t.size() && t[i] != ']' && t[i] != '\n';) {
        const char h = t[i];
        if ((h == '"' || h == '\'') && atStart) {
          if (!skipString(i)) return badEscape();
          atStart = false;
          continue;
        }
        if (static_cast<unsigned char>(h) >= 0x80) return nonASCII();
        if (h == '.' && ++header > kMaxDepth) return tooDeep();
        if (h != ' ' && h != '\t') atStart = h == '.' || h == '[';
        ++i;
      }
    } else if (lineStart || inKey) {
      if (lineStart) lineStart = false, inKey = true, keyParts = 1, atStart = true;
      if ((c == '"' || c == '\'') && atStart) {
        if (!skipString(i)) return badEscape();
        atStart = false;
        continue;
      }
      if (c == '.' && header + opened + ++keyParts > kMaxDepth) return tooDeep();
      if (c == '=') inKey = false, valueParts = keyParts;
      if (c == '}' && !open.empty()) {  // an empty inline table
        inKey = false;
        continue;  // closed below, as after a value
      }
      atStart = c == '.' || c == '=';
      ++i;
    } else if ((c == '"' || c == '\'') && atStart) {
      if (!skipString(i)) return badEscape();
      atStart = false;
    } else if ((c == '[' || c == '{') && atStart) {  // elsewhere the reader takes it as part of a token
      open.push_back({c, valueParts});
      opened += valueParts;
      if (header + opened > kMaxDepth) return tooDeep();
      valueParts = 1;  // an array's elements add one level each
      if (c == '{') inKey = true, keyParts = 1;
      atStart = true;
      ++i;
    } else if (c == ',' && !open.empty()) {
      if (open.back().kind == '{') inKey = true, keyParts = 1;
      valueParts = 1;
      atStart = true;
      ++i;
    } else if ((c == ']' || c == '}') && !open.empty()) {
      opened -= open.back().depth;
      open.pop_back();
      valueParts = 1;
      atStart = false;
      ++i;
    } else {
      atStart = false;
      ++i;
    }
  }
  return std::nullopt;
}

}  // namespace

std::string configDir(const Context& ctx) {
  auto home = ctx.Getenv("HOME");
  if (!home || home->empty()) {
    throw Error("cannot find home directory: $HOME is not defined");
  }
  std::string dir = *home;
  if (dir.back() != '/') dir += '/';
  return dir + ".vidrune";
}

std::string configPath(const Context& ctx) { return configDir(ctx) + "/config.toml"; }

Config Load(const Context& ctx) {
  const std::string path = configPath(ctx);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return Config{};

  std::string text, error;
  int fd = localfile::OpenRead(path, error);
  if (fd < 0) throw Error("failed to read config: " + error);
  error = localfile::ReadAndClose(fd, path, text);
  if (!error.empty()) throw Error("failed to read config: " + error);

  if (auto refused = precheck(text)) {
    throw Error(fmt::format("failed to read config: toml: line {}: {}", refused->line, refused->why));
  }
  toml::table tbl;
  try {
    tbl = toml::parse(text, path);
  } catch (const toml::parse_error& e) {
    const auto& where = e.source().begin;
    throw Error(fmt::format("failed to read config: toml: line {}: {}", where.line, e.description()));
  }
  Config c;
  c.APIKey = readString(tbl, "api_key");
  c.BaseURL = readString(tbl, "base_url");
  c.RequireCeiling = readBool(tbl, "require_ceiling");
  return c;
}

std::string Encode(const Config& c) {
  std::string text = "api_key = " + basicString(c.APIKey) + "\nbase_url = " + basicString(c.BaseURL) + "\n";
  if (c.RequireCeiling) text += "require_ceiling = true\n";
  return text;
}

void Save(const Context& ctx, const Config& c) {
  const std::string dir = configDir(ctx);
  if (auto e = platform::MakeDirs(dir)) throw Error("failed to create config dir: " + e->Text());
  // A crash or a full disk never leaves half a key file behind.
  if (auto e = platform::WriteFileAtomic(dir + "/config.toml", Encode(c))) {
    throw Error((e->op == "chmod" ? "failed to set config permissions: " : "failed to write config: ") + e->Text());
  }
}

}  // namespace vidrune::config
