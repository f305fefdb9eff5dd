/*
 * Reads and writes the user's settings as a small TOML file in a directory under the home
 * directory. Load takes the raw text through a pre-check, the parser and type-checked lookups, and
 * turns each failure into a LocalError. Save rewrites the whole file from Encode's text, so a
 * setting has to be handled in both Load and Encode or it is lost on the next save.
 */
#include "config/config.hpp"

#include <sys/stat.h>

#include <cerrno>

#include <fmt/format.h>
// toml++'s self-checks abort debug and sanitizer builds on text (a control character where a key
// starts) that it then refuses with a proper parse error, as the program as shipped does.
#define TOML_ASSERT(expr) static_cast<void>(0)
#include <toml++/toml.h>

#include "config/precheck.hpp"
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
    // The step relies on Decode giving a size of at least 1 for an invalid byte too; with 0 the
    // loop would never end.
    i += r.size;
  }
  out += "\"";
  return out;
}

std::string readString(const toml::table& tbl, const char* key) {
  const toml::node* n = tbl.get(key);
  if (!n) return "";
  // value_exact does no conversion, so `api_key = 5` is an error and not the text "5". A missing
  // key gives "", which callers can't tell from an empty value.
  auto v = n->value_exact<std::string>();
  if (!v) {
    throw LocalError(fmt::format("failed to read config: {}: expected a string, found {}", key,
                                 toml::impl::node_type_friendly_names[static_cast<size_t>(n->type())]));
  }
  return *v;
}

bool readBool(const toml::table& tbl, const char* key) {
  const toml::node* n = tbl.get(key);
  if (!n) return false;
  // An integer 1 or the text "true" is refused, so a mistyped ceiling setting stops the load
  // instead of silently counting as off.
  auto v = n->value_exact<bool>();
  if (!v) {
    throw LocalError(fmt::format("failed to read config: {}: expected a boolean, found {}", key,
                                 toml::impl::node_type_friendly_names[static_cast<size_t>(n->type())]));
  }
  return *v;
}

}  // namespace

std::string configDir(const Context& ctx) {
  std::string dir = ctx.Home();
  // Home() must not return an empty string, since back() needs a character. A home of "/" gives
  // "/.vidrune", without a doubled slash.
  if (dir.back() != '/') dir += '/';
  return dir + ".vidrune";
}

std::string configPath(const Context& ctx) { return configDir(ctx) + "/config.toml"; }

Config Load(const Context& ctx) {
  const std::string path = configPath(ctx);
  struct stat st;
  // Only a missing file means default settings. Any other stat failure, such as a denied
  // directory, goes on to the open below, which reports it.
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return Config{};

  std::string text, error;
  int fd = localfile::OpenRead(path, error);
  if (fd < 0) throw LocalError("failed to read config: " + error);
  error = localfile::ReadAndClose(fd, path, text);
  if (!error.empty()) throw LocalError("failed to read config: " + error);

  // Runs on the raw text before toml++ sees it, so its line and reason win over the parser's.
  if (auto refused = Precheck(text)) {
    throw LocalError(fmt::format("failed to read config: toml: line {}: {}", refused->line, refused->why));
  }
  toml::table tbl;
  try {
    tbl = toml::parse(text, path);
  } catch (const toml::parse_error& e) {
    const auto& where = e.source().begin;
    throw LocalError(fmt::format("failed to read config: toml: line {}: {}", where.line, e.description()));
  }
  Config c;
  c.APIKey = readString(tbl, "api_key");
  c.BaseURL = readString(tbl, "base_url");
  c.RequireCeiling = readBool(tbl, "require_ceiling");
  return c;
}

std::string Encode(const Config& c) {
  std::string text = "api_key = " + basicString(c.APIKey) + "\nbase_url = " + basicString(c.BaseURL) + "\n";
  // Left out when false, because Load reads a missing key as false and the value survives the
  // round trip.
  if (c.RequireCeiling) text += "require_ceiling = true\n";
  return text;
}

void Save(const Context& ctx, const Config& c) {
  const std::string dir = configDir(ctx);
  // The directory has to exist before the file can be written into it.
  if (auto e = platform::MakeDirs(dir)) throw LocalError("failed to create config dir: " + e->Text());
  // A crash or a full disk never leaves half a key file behind.
  if (auto e = platform::WriteFileAtomic(dir + "/config.toml", Encode(c))) {
    // The failed operation's name picks the message, so a permissions problem isn't reported as a
    // failed write.
    throw LocalError((e->op == "chmod" ? "failed to set config permissions: " : "failed to write config: ") +
                     e->Text());
  }
}

}  // namespace vidrune::config
