#include "taskstore/task_file.hpp"

#include <cstring>
#include <utility>

#include <nlohmann/json.hpp>

#include "output/output.hpp"
#include "platform/error.hpp"
#include "platform/utf8.hpp"
#include "taskstore/timestamp.hpp"

namespace vidrune::taskstore {
namespace {

constexpr int kMaxNesting = 10000;  // deeper documents are refused, like other JSON readers do

// ---- reading the file ----------------------------------------------------------------------

struct Damaged {};

constexpr char32_t kReplacement = 0xFFFD;

// Folds a member name for the case-insensitive match of record keys: ASCII letters, and the
// few other letters whose case forms meet them (long s, Kelvin sign, dotted and dotless i).
std::string foldKey(std::string_view key) {
  std::string out;
  for (size_t i = 0; i < key.size();) {
    const unsigned char c = static_cast<unsigned char>(key[i]);
    if (c < 0x80) {
      out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
      ++i;
      continue;
    }
    const std::string_view rest = key.substr(i);
    if (rest.starts_with("\xC5\xBF")) {  // U+017F
      out += 'S';
      i += 2;
    } else if (rest.starts_with("\xE2\x84\xAA")) {  // U+212A
      out += 'K';
      i += 3;
    } else if (rest.starts_with("\xC4\xB0") || rest.starts_with("\xC4\xB1")) {  // U+0130, U+0131
      out += 'I';
      i += 2;
    } else {
      out += static_cast<char>(c);
      ++i;
    }
  }
  return out;
}

// A strict reader of the cache file into records. Beyond the JSON grammar it applies the
// record's types: any misfit makes the whole file count as damaged, unknown members are
// skipped, null leaves a member as it was, and matching of member names ignores case.
// Invalid UTF-8 and unpaired surrogate escapes inside strings read as U+FFFD.
class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}

  std::vector<Task> document() {
    std::vector<Task> tasks;
    ws();
    if (peek() == 'n') {
      literal("null");
    } else {
      expect('[');
      enter();
      ws();
      if (peek() == ']') {
        ++i_;
      } else {
        for (;;) {
          ws();
          tasks.push_back(task());
          ws();
          if (peek() == ',') {
            ++i_;
            continue;
          }
          expect(']');
          break;
        }
      }
      --depth_;
    }
    ws();
    if (i_ != s_.size()) throw Damaged{};
    return tasks;
  }

 private:
  enum class Field { TaskID, Type, Command, Status, CreatedAt, Args, Unknown };

  static Field fieldOf(std::string_view key) {
    static const std::pair<const char*, Field> kFields[] = {
        {"TASKID", Field::TaskID}, {"TYPE", Field::Type},           {"COMMAND", Field::Command},
        {"STATUS", Field::Status}, {"CREATEDAT", Field::CreatedAt}, {"ARGS", Field::Args}};
    const std::string folded = foldKey(key);
    for (const auto& [name, field] : kFields)
      if (folded == name) return field;
    return Field::Unknown;
  }

  Task task() {
    Task t;
    if (peek() == 'n') {
      literal("null");
      return t;
    }
    expect('{');
    enter();
    ws();
    if (peek() == '}') {
      ++i_;
      --depth_;
      return t;
    }
    for (;;) {
      ws();
      const Field field = fieldOf(string());
      ws();
      expect(':');
      ws();
      member(t, field);
      ws();
      if (peek() == ',') {
        ++i_;
        continue;
      }
      expect('}');
      --depth_;
      return t;
    }
  }

  void member(Task& t, Field field) {
    if (field == Field::Unknown) {
      skipValue();
      return;
    }
    if (peek() == 'n') {
      literal("null");
      if (field == Field::Args) t.Args.clear();
      return;
    }
    switch (field) {
      case Field::TaskID: t.TaskID = integer(); break;
      case Field::Type: t.Type = stringValue(); break;
      case Field::Command: t.Command = stringValue(); break;
      case Field::Status: t.Status = stringValue(); break;
      case Field::CreatedAt: {
        auto ts = Timestamp::Parse(stringValue());
        if (!ts) throw Damaged{};
        t.CreatedAt = *ts;
        break;
      }
      case Field::Args: args(t.Args); break;
      case Field::Unknown: break;
    }
  }

  // Entries merge into what an earlier "args" member left; a null value reads as "".
  void args(std::map<std::string, std::string>& out) {
    expect('{');
    enter();
    ws();
    if (peek() == '}') {
      ++i_;
      --depth_;
      return;
    }
    for (;;) {
      ws();
      std::string key = string();
      ws();
      expect(':');
      ws();
      if (peek() == 'n') {
        literal("null");
        out[key] = "";
      } else {
        out[key] = stringValue();
      }
      ws();
      if (peek() == ',') {
        ++i_;
        continue;
      }
      expect('}');
      --depth_;
      return;
    }
  }

  std::string stringValue() {
    if (peek() != '"') throw Damaged{};
    return string();
  }

  int64_t integer() {
    const std::string_view tok = number();
    if (tok.find_first_of(".eE") != std::string_view::npos) throw Damaged{};
    const bool neg = tok[0] == '-';
    uint64_t v = 0;
    const uint64_t limit = neg ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    for (char c : tok.substr(neg ? 1 : 0)) {
      const uint64_t d = static_cast<uint64_t>(c - '0');
      if (v > (limit - d) / 10) throw Damaged{};
      v = v * 10 + d;
    }
    return neg ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
  }

  // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
  std::string_view number() {
    const size_t start = i_;
    if (peek() == '-') ++i_;
    if (peek() == '0') {
      ++i_;
    } else if (digit()) {
      while (digit()) ++i_;
    } else {
      throw Damaged{};
    }
    if (peek() == '.') {
      ++i_;
      if (!digit()) throw Damaged{};
      while (digit()) ++i_;
    }
    if (peek() == 'e' || peek() == 'E') {
      ++i_;
      if (peek() == '+' || peek() == '-') ++i_;
      if (!digit()) throw Damaged{};
      while (digit()) ++i_;
    }
    return s_.substr(start, i_ - start);
  }

  int hex4(size_t at) const {
    if (at + 4 > s_.size()) return -1;
    int v = 0;
    for (size_t k = at; k < at + 4; ++k) {
      const char c = s_[k];
      int d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else return -1;
      v = v * 16 + d;
    }
    return v;
  }

  std::string string() {
    expect('"');
    std::string out;
    for (;;) {
      if (i_ >= s_.size()) throw Damaged{};
      const unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        return out;
      }
      if (c < 0x20) throw Damaged{};
      if (c == '\\') {
        if (i_ + 1 >= s_.size()) throw Damaged{};
        const char e = s_[i_ + 1];
        i_ += 2;
        switch (e) {
          case '"': out += '"'; break;
          case '\\': out += '\\'; break;
          case '/': out += '/'; break;
          case 'b': out += '\b'; break;
          case 'f': out += '\f'; break;
          case 'n': out += '\n'; break;
          case 'r': out += '\r'; break;
          case 't': out += '\t'; break;
          case 'u': {
            const int r = hex4(i_);
            if (r < 0) throw Damaged{};
            i_ += 4;
            char32_t rune = static_cast<char32_t>(r);
            if (rune >= 0xD800 && rune < 0xE000) {
              // A high surrogate joins a following low one; anything else stands alone.
              const int low = (rune < 0xDC00 && i_ + 1 < s_.size() && s_[i_] == '\\' && s_[i_ + 1] == 'u')
                                  ? hex4(i_ + 2)
                                  : -1;
              if (low >= 0xDC00 && low < 0xE000) {
                rune = 0x10000 + ((rune - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
                i_ += 6;
              } else {
                rune = kReplacement;
              }
            }
            utf8::Append(out, rune);
            break;
          }
          default: throw Damaged{};
        }
        continue;
      }
      if (c < 0x80) {
        out += static_cast<char>(c);
        ++i_;
        continue;
      }
      const utf8::Rune r = utf8::Decode(s_, i_);
      if (r.cp == utf8::kInvalid) {
        utf8::Append(out, kReplacement);
      } else {
        out.append(s_.substr(i_, r.size));
      }
      i_ += r.size;
    }
  }

  // Any value, checked for form only; nesting is walked without recursion.
  void skipValue() {
    std::vector<char> open;  // '{' or '['
    for (;;) {
      ws();
      const char c = peek();
      bool closed = true;  // a whole value has been read
      if (c == '{' || c == '[') {
        ++i_;
        enter();
        ws();
        if (peek() == (c == '{' ? '}' : ']')) {
          ++i_;
          --depth_;
        } else {
          open.push_back(c);
          if (c == '{') objectKey();
          closed = false;
        }
      } else if (c == '"') {
        string();
      } else if (c == 't') {
        literal("true");
      } else if (c == 'f') {
        literal("false");
      } else if (c == 'n') {
        literal("null");
      } else {
        number();
      }
      while (closed && !open.empty()) {
        ws();
        const char close = open.back() == '{' ? '}' : ']';
        if (peek() == ',') {
          ++i_;
          if (open.back() == '{') objectKey();
          break;
        }
        expect(close);
        --depth_;
        open.pop_back();
      }
      if (open.empty() && closed) return;
    }
  }

  void objectKey() {
    ws();
    string();
    ws();
    expect(':');
  }

  void enter() {
    if (++depth_ > kMaxNesting) throw Damaged{};
  }
  void ws() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }
  char peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }
  bool digit() const { return i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9'; }
  void expect(char c) {
    if (peek() != c || i_ >= s_.size()) throw Damaged{};
    ++i_;
  }
  void literal(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) throw Damaged{};
    i_ += word.size();
  }

  std::string_view s_;
  size_t i_ = 0;
  int depth_ = 0;
};

}  // namespace

std::optional<std::vector<Task>> decode(std::string_view text) {
  try {
    return Reader(text).document();
  } catch (const Damaged&) {
    return std::nullopt;
  }
}

std::string encode(const std::vector<Task>& tasks) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const Task& t : tasks) {
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    o["taskId"] = t.TaskID;
    o["type"] = t.Type;
    o["command"] = t.Command;
    o["status"] = t.Status;
    o["createdAt"] = t.CreatedAt.Format();
    if (!t.Args.empty()) {
      nlohmann::ordered_json args = nlohmann::ordered_json::object();
      for (const auto& [k, v] : t.Args) args[k] = v;  // std::map: keys already sorted
      o["args"] = std::move(args);
    }
    list.push_back(std::move(o));
  }
  return output::Encode(list, /*escapeHTML=*/true);
}

}  // namespace vidrune::taskstore
