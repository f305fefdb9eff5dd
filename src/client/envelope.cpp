// Decoding of the service's reply envelope. The payload must reach the commands byte for byte
// (numbers keep every digit, members keep their order and spacing), so the body is scanned
// here rather than parsed into a tree and written back.
#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "client/client.hpp"
#include "platform/utf8.hpp"

namespace vidrune::client {

namespace {

constexpr std::size_t kMaxDepth = 10000;  // deeper nesting is refused rather than followed
constexpr char32_t kReplacement = 0xFFFD;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A strict JSON scanner over the body (RFC 8259 grammar).
class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}

  std::size_t pos() const { return i_; }
  bool atEnd() const { return i_ >= s_.size(); }
  char peek() const { return atEnd() ? '\0' : s_[i_]; }

  void skipSpace() {
    while (!atEnd() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }

  bool consume(char c) {
    if (peek() != c) return false;
    ++i_;
    return true;
  }

  // A string token; when `out` is given, its decoded text (ill-formed UTF-8 and lone
  // surrogates become U+FFFD).
  bool string(std::string* out) {
    if (!consume('"')) return false;
    while (!atEnd()) {
      unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c < 0x20) return false;
      if (c != '\\') {
        if (out) {
          utf8::Rune r = utf8::Decode(s_, i_);
          if (r.cp == utf8::kInvalid)
            utf8::Append(*out, kReplacement);
          else
            out->append(s_.substr(i_, r.size));
          i_ += r.size;
        } else {
          ++i_;
        }
        continue;
      }
      if (++i_ >= s_.size()) return false;
      char e = s_[i_++];
      switch (e) {
        case '"': case '\\': case '/':
          if (out) *out += e;
          break;
        case 'b': if (out) *out += '\b'; break;
        case 'f': if (out) *out += '\f'; break;
        case 'n': if (out) *out += '\n'; break;
        case 'r': if (out) *out += '\r'; break;
        case 't': if (out) *out += '\t'; break;
        case 'u': {
          int r = hex4(i_);
          if (r < 0) return false;
          i_ += 4;
          char32_t rune = static_cast<char32_t>(r);
          if (rune >= 0xD800 && rune < 0xE000) {
            // A high surrogate joins with an escaped low one right after it.
            int lo = (rune < 0xDC00 && i_ + 1 < s_.size() && s_[i_] == '\\' && s_[i_ + 1] == 'u')
                         ? hex4(i_ + 2)
                         : -1;
            if (lo >= 0xDC00 && lo < 0xE000) {
              rune = 0x10000 + ((rune - 0xD800) << 10) + (static_cast<char32_t>(lo) - 0xDC00);
              i_ += 6;
            } else {
              rune = kReplacement;
            }
          }
          if (out) utf8::Append(*out, rune);
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }

  // A number token; *integral is false when it has a fraction or an exponent.
  bool number(bool* integral) {
    *integral = true;
    consume('-');
    if (consume('0')) {
    } else if (isDigit(peek()) && peek() != '0') {
      while (isDigit(peek())) ++i_;
    } else {
      return false;
    }
    if (consume('.')) {
      *integral = false;
      if (!isDigit(peek())) return false;
      while (isDigit(peek())) ++i_;
    }
    if (peek() == 'e' || peek() == 'E') {
      ++i_;
      *integral = false;
      if (peek() == '+' || peek() == '-') ++i_;
      if (!isDigit(peek())) return false;
      while (isDigit(peek())) ++i_;
    }
    return true;
  }

  // One whole value of any kind, nested `depth` levels deep already. Iterative, so hostile
  // nesting can't exhaust the stack.
  bool value(std::size_t depth) {
    std::vector<char> open;  // '{' or '[' of each container entered
    for (;;) {
      skipSpace();
      char c = peek();
      if (c == '{' || c == '[') {
        ++i_;
        if (depth + open.size() + 1 > kMaxDepth) return false;
        open.push_back(c);
        skipSpace();
        if (consume(c == '{' ? '}' : ']')) {
          open.pop_back();
        } else if (c == '{') {
          if (!memberKey()) return false;
          continue;
        } else {
          continue;
        }
      } else if (c == '"') {
        if (!string(nullptr)) return false;
      } else if (c == '-' || isDigit(c)) {
        bool integral;
        if (!number(&integral)) return false;
      } else if (c == 't') {
        if (!literal("true")) return false;
      } else if (c == 'f') {
        if (!literal("false")) return false;
      } else if (c == 'n') {
        if (!literal("null")) return false;
      } else {
        return false;
      }
      // After a complete value: close containers or move to the next element.
      for (;;) {
        if (open.empty()) return true;
        skipSpace();
        if (consume(',')) {
          if (open.back() == '{' && !memberKey()) return false;
          break;
        }
        if (consume(open.back() == '{' ? '}' : ']')) {
          open.pop_back();
          continue;
        }
        return false;
      }
    }
  }

  bool literal(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

 private:
  int hex4(std::size_t at) const {
    if (at + 4 > s_.size()) return -1;
    int v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      int h = hexValue(s_[at + k]);
      if (h < 0) return -1;
      v = v * 16 + h;
    }
    return v;
  }

  bool memberKey() {
    skipSpace();
    if (!string(nullptr)) return false;
    skipSpace();
    return consume(':');
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

enum class Member { Other, Code, Message, Data };

// Member names match exactly or, failing that, without regard to case (with the two
// non-ASCII letters that fold onto ASCII ones: long s and the Kelvin sign).
Member memberOf(const std::string& key) {
  if (key == "code") return Member::Code;
  if (key == "message") return Member::Message;
  if (key == "data") return Member::Data;
  std::string folded;
  for (std::size_t i = 0; i < key.size();) {
    utf8::Rune rune = utf8::Decode(key, i);
    i += rune.size;
    char32_t r = rune.cp == utf8::kInvalid ? kReplacement : rune.cp;
    if (r >= 'A' && r <= 'Z') r += 'a' - 'A';
    if (r == 0x017F) r = 's';
    if (r == 0x212A) r = 'k';
    if (r == 0x0131) r = 'i';
    if (r >= 0x80) return Member::Other;
    folded += static_cast<char>(r);
  }
  if (folded == "code") return Member::Code;
  if (folded == "message") return Member::Message;
  if (folded == "data") return Member::Data;
  return Member::Other;
}

// A JSON integer literal within the signed 64-bit range.
bool parseInt64(std::string_view raw, int64_t* out) {
  bool negative = !raw.empty() && raw[0] == '-';
  std::string_view digits = negative ? raw.substr(1) : raw;
  if (digits.empty()) return false;
  uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
  uint64_t v = 0;
  for (char c : digits) {
    if (!isDigit(c)) return false;
    uint64_t d = static_cast<uint64_t>(c - '0');
    if (v > (limit - d) / 10) return false;
    v = v * 10 + d;
  }
  *out = negative ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
  return true;
}

}  // namespace

std::string PageSummary(std::string_view body) {
  auto lower = [](std::string_view s) {
    std::string out(s);
    for (char& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return out;
  };
  const std::string low = lower(body.substr(0, 4096));
  const bool html = low.find("<html") != std::string::npos || low.find("<!doctype html") != std::string::npos;
  if (!html) return "";
  // The title says what the page is ("502 Bad Gateway"); the rest is decoration.
  const size_t open = low.find("<title");
  const size_t start = open == std::string::npos ? open : low.find('>', open);
  const size_t end = start == std::string::npos ? start : low.find("</title", start);
  std::string text = end == std::string::npos ? "" : std::string(body.substr(start + 1, end - start - 1));
  text += fmt::format(" (HTML page, {} bytes)", body.size());
  // One line: line ends and tabs become spaces, runs of spaces one.
  std::string line;
  for (char c : text) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    if (c == ' ' && (line.empty() || line.back() == ' ')) continue;
    line += c;
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

APIResponse DecodeEnvelope(long status, std::string body) {
  auto invalid = [&] {
    Error e(fmt::format("invalid response (status {}): {}", status, body));
    e.info.httpStatus = status;
    if (std::string page = PageSummary(body); !page.empty()) {
      e.info.summary = fmt::format("invalid response (status {}): {}", status, page);
    }
    return e;
  };
  Scanner sc(body);
  APIResponse env;
  bool wrongType = false;
  std::optional<std::pair<std::size_t, std::size_t>> data;  // offset and length in body
  sc.skipSpace();
  if (sc.peek() == 'n') {
    if (!sc.literal("null")) throw invalid();
  } else {
    if (!sc.consume('{')) throw invalid();
    sc.skipSpace();
    if (!sc.consume('}')) {
      for (;;) {
        sc.skipSpace();
        std::string key;
        if (!sc.string(&key)) throw invalid();
        sc.skipSpace();
        if (!sc.consume(':')) throw invalid();
        sc.skipSpace();
        std::size_t start = sc.pos();
        if (!sc.value(1)) throw invalid();
        std::string_view raw(body.data() + start, sc.pos() - start);
        // Later members overwrite earlier ones; null leaves a value as it was.
        switch (memberOf(key)) {
          case Member::Code:
            if (raw != "null" && !parseInt64(raw, &env.Code)) wrongType = true;
            break;
          case Member::Message:
            if (raw != "null") {
              std::string text;
              Scanner str(raw);
              if (raw[0] == '"' && str.string(&text))
                env.Message = std::move(text);
              else
                wrongType = true;
            }
            break;
          case Member::Data:
            data.emplace(start, raw.size());
            break;
          case Member::Other:
            break;
        }
        sc.skipSpace();
        if (sc.consume(',')) continue;
        if (sc.consume('}')) break;
        throw invalid();
      }
    }
  }
  sc.skipSpace();
  if (!sc.atEnd() || wrongType) throw invalid();
  if (data) {
    body.resize(data->first + data->second);
    body.erase(0, data->first);
    env.Data = std::move(body);
  }
  return env;
}

}  // namespace vidrune::client
