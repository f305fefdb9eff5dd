// Our JSON text: the exact bytes are part of the contract with the programs that read stdout,
// so nothing here goes through nlohmann's dump (its number and escape forms differ).
#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "output/numbers.hpp"
#include "output/output.hpp"
#include "platform/error.hpp"
#include "platform/utf8.hpp"

namespace vidrune::output {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendString(std::string& out, std::string_view s, bool escapeHTML) {
  out += '"';
  size_t start = 0;
  auto flush = [&](size_t i) { out.append(s.data() + start, i - start); };
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      bool html = c == '<' || c == '>' || c == '&';
      if (c >= 0x20 && c != '"' && c != '\\' && !(escapeHTML && html)) {
        ++i;
        continue;
      }
      flush(i);
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
      }
      start = ++i;
      continue;
    }
    utf8::Rune r = utf8::Decode(s, i);
    if (r.cp == utf8::kInvalid) {
      flush(i);
      out += "\\ufffd";
      start = ++i;
      continue;
    }
    // Line and paragraph separators end a line in JavaScript source; keep them escaped.
    if (r.cp == 0x2028 || r.cp == 0x2029) {
      flush(i);
      out += r.cp == 0x2028 ? "\\u2028" : "\\u2029";
      start = i + r.size;
    }
    i += r.size;
  }
  flush(s.size());
  out += '"';
}

template <class J>
void appendScalar(std::string& out, const J& v, bool escapeHTML) {
  if (auto raw = RawNumberText(v)) {
    out += *raw;
    return;
  }
  switch (v.type()) {
    case nlohmann::json::value_t::null: out += "null"; break;
    case nlohmann::json::value_t::boolean: out += v.template get<bool>() ? "true" : "false"; break;
    case nlohmann::json::value_t::string:
      appendString(out, v.template get_ref<const std::string&>(), escapeHTML);
      break;
    case nlohmann::json::value_t::number_integer:
      out += std::to_string(v.template get<std::int64_t>());
      break;
    case nlohmann::json::value_t::number_unsigned:
      out += std::to_string(v.template get<std::uint64_t>());
      break;
    case nlohmann::json::value_t::number_float: out += FormatNumber(v.template get<double>()); break;
    default: throw vidrune::Error("json: unsupported value");
  }
}

// Iterative, so that no nesting depth can exhaust the stack.
template <class J>
std::string encode(const J& root, bool escapeHTML, bool compact = false) {
  struct Frame {
    const J* node;
    typename J::const_iterator it;
    bool first;
  };
  std::string out;
  std::vector<Frame> stack;
  auto open = [&](const J& v) {
    if (v.is_object() || v.is_array()) {
      if (v.empty()) {
        out += v.is_object() ? "{}" : "[]";
      } else {
        out += v.is_object() ? '{' : '[';
        stack.push_back(Frame{&v, v.cbegin(), true});
      }
    } else {
      appendScalar(out, v, escapeHTML);
    }
  };
  open(root);
  while (!stack.empty()) {
    Frame& f = stack.back();
    bool object = f.node->is_object();
    if (f.it == f.node->cend()) {
      if (!compact) {
        out += '\n';
        out.append(2 * (stack.size() - 1), ' ');
      }
      out += object ? '}' : ']';
      stack.pop_back();
      continue;
    }
    if (!f.first) out += ',';
    f.first = false;
    if (!compact) {
      out += '\n';
      out.append(2 * stack.size(), ' ');
    }
    if (object) {
      appendString(out, f.it.key(), escapeHTML);
      out += compact ? ":" : ": ";
    }
    const J& child = *f.it;
    ++f.it;
    open(child);  // may grow the stack: f is not used past this point
  }
  return out;
}

int hex4(std::string_view s) {
  int v = 0;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return -1;
    v = v * 16 + d;
  }
  return v;
}

bool isHigh(int u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(int u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The service's payloads are written for a decoder that turns invalid UTF-8 bytes and lone
// surrogate escapes inside strings into U+FFFD and refuses nesting deeper than 10000 levels.
// nlohmann rejects the first two outright, so they are mended here first (copying the payload
// only when something needs mending). Bytes outside strings are left for the parser to judge.
constexpr int kMaxDepth = 10000;

// A number literal that no double or 64-bit integer holds (1e400, 1e-400, 30-digit integers).
bool outOfRange(std::string_view tok) {
  const char* b = tok.data();
  const char* e = b + tok.size();
  if (tok.find_first_of(".eE") == std::string_view::npos) {
    if (tok[0] == '-') {
      int64_t v;
      return std::from_chars(b, e, v).ec == std::errc::result_out_of_range;
    }
    uint64_t v;
    return std::from_chars(b, e, v).ec == std::errc::result_out_of_range;
  }
  double v;
  return std::from_chars(b, e, v).ec == std::errc::result_out_of_range;
}

bool numberChar(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// Out-of-range number literals found by mend: their position among all the document's numbers
// and their text. Each is replaced by 0 for the parser and put back by RawNumbers.
using RawList = std::vector<std::pair<size_t, std::string>>;

bool mend(std::string_view p, std::string& fixed, bool& changed, RawList& raws) {
  size_t copied = 0;
  changed = false;
  auto replace = [&](size_t pos, size_t len, std::string_view with) {
    if (!changed) fixed.reserve(p.size() + 64);
    changed = true;
    fixed.append(p.data() + copied, pos - copied);
    fixed.append(with);
    copied = pos + len;
  };
  int depth = 0;
  bool inString = false;
  size_t numbers = 0;
  size_t i = 0, n = p.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    if (!inString) {
      if (c == '"') inString = true;
      else if (c == '[' || c == '{') {
        if (++depth > kMaxDepth) return false;
      } else if (c == ']' || c == '}') --depth;
      else if (c == '-' || (c >= '0' && c <= '9')) {
        size_t end = i + 1;
        while (end < n && numberChar(p[end])) ++end;
        std::string_view tok = p.substr(i, end - i);
        if (outOfRange(tok)) {
          raws.emplace_back(numbers, std::string(tok));
          replace(i, tok.size(), "0");
        }
        ++numbers;
        i = end;
        continue;
      }
      ++i;
      continue;
    }
    if (c == '"') {
      inString = false;
      ++i;
    } else if (c == '\\') {
      if (i + 6 <= n && p[i + 1] == 'u') {
        int u = hex4(p.substr(i + 2, 4));
        if (isHigh(u) && i + 12 <= n && p[i + 6] == '\\' && p[i + 7] == 'u' &&
            isLow(hex4(p.substr(i + 8, 4)))) {
          i += 12;
          continue;
        }
        if (isHigh(u) || isLow(u)) replace(i + 2, 4, "fffd");
        i += 6;
      } else {
        i += 2;
      }
    } else if (c < 0x80) {
      ++i;
    } else {
      utf8::Rune r = utf8::Decode(p, i);
      if (r.cp == utf8::kInvalid) replace(i, 1, "\xEF\xBF\xBD");
      i += r.size;
    }
  }
  if (changed) fixed.append(p.data() + copied, n - copied);
  return true;
}

// Builds the document like nlohmann's own DOM parser, putting the out-of-range numbers back as
// raw-number values. Numbers arrive in document order, the order mend counted them in.
template <class Json>
class RawNumbers {
 public:
  RawNumbers(Json& root, const RawList& raws) : dom_(root, false), raws_(raws) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(typename Json::number_integer_t v) { return raw() || dom_.number_integer(v); }
  bool number_unsigned(typename Json::number_unsigned_t v) { return raw() || dom_.number_unsigned(v); }
  bool number_float(typename Json::number_float_t v, const typename Json::string_t& s) { return raw() || dom_.number_float(v, s); }
  bool string(typename Json::string_t& v) { return dom_.string(v); }
  bool binary(typename Json::binary_t& v) { return dom_.binary(v); }
  bool start_object(std::size_t n) { return dom_.start_object(n); }
  bool key(typename Json::string_t& v) { return dom_.key(v); }
  bool end_object() { return dom_.end_object(); }
  bool start_array(std::size_t n) { return dom_.start_array(n); }
  bool end_array() { return dom_.end_array(); }
  template <class E>
  bool parse_error(std::size_t pos, const std::string& token, const E& ex) {
    return dom_.parse_error(pos, token, ex);
  }
  bool is_errored() const { return dom_.is_errored(); }

 private:
  // True when this number is the next out-of-range one (stored as its text instead).
  bool raw() {
    size_t index = seen_++;
    if (next_ >= raws_.size() || raws_[next_].first != index) return false;
    typename Json::binary_t text(std::vector<std::uint8_t>(raws_[next_].second.begin(), raws_[next_].second.end()),
                        kRawNumberSubtype);
    ++next_;
    return dom_.binary(text);
  }
  nlohmann::detail::json_sax_dom_parser<Json> dom_;
  const RawList& raws_;
  size_t seen_ = 0;
  size_t next_ = 0;
};

}  // namespace

template <class J>
std::optional<std::string_view> rawNumberText(const J& v) {
  if (!v.is_binary()) return std::nullopt;
  const auto& b = v.get_binary();
  if (!b.has_subtype() || b.subtype() != kRawNumberSubtype) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
}

std::optional<std::string_view> RawNumberText(const nlohmann::json& v) { return rawNumberText(v); }
std::optional<std::string_view> RawNumberText(const nlohmann::ordered_json& v) { return rawNumberText(v); }

std::string FormatNumber(double v) {
  if (!std::isfinite(v)) throw vidrune::Error("json: unsupported value: " + FormatV(v));
  if (v == 0) return "0";  // also for -0
  detail::Shortest s = detail::ShortestDigits(v);
  double a = std::fabs(v);
  std::string body = (a < 1e-6 || a >= 1e21) ? detail::Exponent(s, 1) : detail::Plain(s);
  return v < 0 ? "-" + body : body;
}

std::string Encode(const nlohmann::json& value, bool escapeHTML) { return encode(value, escapeHTML); }
std::string Encode(const nlohmann::ordered_json& value, bool escapeHTML) {
  return encode(value, escapeHTML);
}

namespace {

template <class J>
J decodePayload(std::string_view payload) {
  // A byte order mark is not JSON; nlohmann would skip it silently.
  if (payload.substr(0, 3) == "\xEF\xBB\xBF") return nullptr;
  std::string fixed;
  bool changed = false;
  RawList raws;
  if (!mend(payload, fixed, changed, raws)) return nullptr;
  std::string_view text = changed ? std::string_view(fixed) : payload;
  if (raws.empty()) {
    J v = J::parse(text.begin(), text.end(), nullptr, false);
    if (v.is_discarded()) return nullptr;
    return v;
  }
  J v;
  RawNumbers<J> sax(v, raws);
  if (!J::sax_parse(text.begin(), text.end(), &sax) || sax.is_errored()) return nullptr;
  return v;
}

template <class From, class To>
To scalarCopy(const From& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::boolean: return v.template get<bool>();
    case nlohmann::json::value_t::string: return v.template get_ref<const std::string&>();
    case nlohmann::json::value_t::number_integer: return v.template get<std::int64_t>();
    case nlohmann::json::value_t::number_unsigned: return v.template get<std::uint64_t>();
    case nlohmann::json::value_t::number_float: return v.template get<double>();
    case nlohmann::json::value_t::binary: return To::binary(v.get_binary(), v.get_binary().subtype());
    default: return nullptr;
  }
}

}  // namespace

namespace {

constexpr std::size_t kChunk = 1 << 20;  // printed text handed to the sink at a time
// Payloads up to this size are parsed whole; larger ones in pieces of kPieceBytes.
constexpr std::size_t kWholeParseLimit = 8 << 20;
constexpr std::size_t kPieceBytes = 1 << 20;

// Printed text collected and handed to the sink in pieces of about kChunk.
class Printer {
 public:
  Printer(bool compact, const std::function<void(std::string_view)>& sink) : compact(compact), sink_(sink) {}

  void newline(std::size_t depth) {
    if (compact) return;
    out += '\n';
    out.append(2 * depth, ' ');
  }
  void maybeFlush() {
    if (out.size() >= kChunk) flush();
  }
  void flush() {
    sink_(out);
    out.clear();
  }

  const bool compact;
  std::string out;

 private:
  const std::function<void(std::string_view)>& sink_;
};

// Writes one element of simdjson's parse as encode() writes the decoded tree, indented as if
// it stood `base` levels deep. Objects are printed with their keys sorted and the last of
// equal keys winning, as the decoded tree holds them.
class ElementWriter {
 public:
  ElementWriter(Printer& p, std::size_t base) : p_(p), base_(base) {}

  void Write(simdjson::dom::element root) {
    open(root);
    while (!stack_.empty()) {
      Frame& f = stack_.back();
      const bool object = f.object;
      const bool done = object ? f.next == f.fields.size() : f.it == f.end;
      if (done) {
        p_.newline(base_ + stack_.size() - 1);
        p_.out += object ? '}' : ']';
        stack_.pop_back();
        continue;
      }
      if (!f.first) p_.out += ',';
      f.first = false;
      p_.newline(base_ + stack_.size());
      simdjson::dom::element child;
      if (object) {
        const auto& [key, value] = f.fields[f.next++];
        appendString(p_.out, key, false);
        p_.out += p_.compact ? ":" : ": ";
        child = value;
      } else {
        child = *f.it;
        ++f.it;
      }
      open(child);  // may grow the stack: f is not used past this point
      p_.maybeFlush();
    }
  }

 private:
  using Field = std::pair<std::string_view, simdjson::dom::element>;
  struct Frame {
    bool object = false;
    bool first = true;
    std::vector<Field> fields;  // objects: sorted, one per key
    std::size_t next = 0;
    simdjson::dom::array::iterator it, end;
  };

  void open(simdjson::dom::element v) {
    using simdjson::dom::element_type;
    std::string& out = p_.out;
    switch (v.type()) {
      case element_type::OBJECT: {
        simdjson::dom::object o = v.get_object().value_unsafe();
        if (o.size() == 0) {
          out += "{}";
          return;
        }
        Frame f;
        f.object = true;
        for (auto field : o) f.fields.emplace_back(field.key, field.value);
        // Stable, so among equal keys the last one in the text ends each run.
        std::stable_sort(f.fields.begin(), f.fields.end(),
                         [](const Field& a, const Field& b) { return a.first < b.first; });
        std::size_t kept = 0;
        for (std::size_t i = 0; i < f.fields.size(); ++i) {
          if (i + 1 < f.fields.size() && f.fields[i + 1].first == f.fields[i].first) continue;
          f.fields[kept++] = f.fields[i];
        }
        f.fields.resize(kept);
        out += '{';
        stack_.push_back(std::move(f));
        return;
      }
      case element_type::ARRAY: {
        simdjson::dom::array a = v.get_array().value_unsafe();
        if (a.begin() == a.end()) {
          out += "[]";
          return;
        }
        Frame f;
        f.it = a.begin();
        f.end = a.end();
        out += '[';
        stack_.push_back(std::move(f));
        return;
      }
      case element_type::STRING: appendString(out, v.get_string().value_unsafe(), false); return;
      case element_type::INT64: out += std::to_string(v.get_int64().value_unsafe()); return;
      case element_type::UINT64: out += std::to_string(v.get_uint64().value_unsafe()); return;
      case element_type::DOUBLE: out += FormatNumber(v.get_double().value_unsafe()); return;
      case element_type::BOOL: out += v.get_bool().value_unsafe() ? "true" : "false"; return;
      case element_type::NULL_VALUE: out += "null"; return;
    }
  }

  Printer& p_;
  std::size_t base_;
  std::vector<Frame> stack_;
};

// What the full decoder mends or keeps as text (broken UTF-8, lone surrogates, numbers no
// double holds), and a byte order mark, stay with it: its output for those is the contract.
bool fastPathMayPrint(std::string_view payload) {
  if (payload.empty() || payload.substr(0, 3) == "\xEF\xBB\xBF") return false;
  std::string fixed;
  bool changed = false;
  RawList raws;
  return mend(payload, fixed, changed, raws) && !changed && raws.empty();
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A payload printed piece by piece: containers larger than a piece are walked here, member by
// member, and everything else is parsed in pieces of about `piece` bytes, so memory stays near
// the size of the payload itself. Nothing may be printed for a payload the whole-document
// parse would refuse, so the walk runs twice: first only checking, then printing.
class PieceWalker {
 public:
  PieceWalker(Printer& p, std::size_t piece) : p_(p), piece_(std::max<std::size_t>(piece, 1)) {}

  bool Check(std::string_view payload) {
    // The depth the whole-document parse allows; the capacity grows as pieces need it.
    if (parser_.allocate(std::min<std::size_t>(2 * piece_, payload.size()) + 2, kMaxDepth) != simdjson::SUCCESS) {
      return false;
    }
    print_ = false;
    std::string_view v;
    return root(payload, v) && value(v, 0);
  }

  void Print(std::string_view payload) {
    print_ = true;
    std::string_view v;
    root(payload, v);
    value(v, 0);
  }

 private:
  // Containers nested deeper than this are parsed whole: the walk recurses.
  static constexpr std::size_t kMaxWalkDepth = 64;
  static constexpr std::size_t kNone = std::string_view::npos;

  static bool root(std::string_view payload, std::string_view& v) {
    std::size_t b = 0, e = payload.size();
    while (b < e && isSpace(payload[b])) ++b;
    while (e > b && isSpace(payload[e - 1])) --e;
    if (b == e) return false;
    std::size_t end = skipValue(payload, b);
    if (end != e) return false;  // more than one value, or an unterminated one
    v = payload.substr(b, e - b);
    return true;
  }

  // The end of the string that starts at `pos` (just past its closing quote), or kNone.
  static std::size_t skipString(std::string_view t, std::size_t pos) {
    std::size_t from = pos + 1;
    while (from < t.size()) {
      const void* found = std::memchr(t.data() + from, '"', t.size() - from);
      if (!found) return kNone;
      const std::size_t quote = static_cast<const char*>(found) - t.data();
      // Escaped when an odd number of backslashes stands right before it.
      std::size_t back = quote;
      while (back > from && t[back - 1] == '\\') --back;
      if ((quote - back) % 2 == 0) return quote + 1;
      from = quote + 1;
    }
    return kNone;
  }

  // The end of the value that starts at `pos`, judged by brackets and quotes alone (whether it
  // is valid is the parser's to say), or kNone when it runs off the end.
  static std::size_t skipValue(std::string_view t, std::size_t pos) {
    if (pos >= t.size()) return kNone;
    const char c = t[pos];
    if (c == '"') return skipString(t, pos);
    if (c == '[' || c == '{') {
      std::size_t depth = 0;
      for (std::size_t i = pos; i < t.size(); ++i) {
        const char d = t[i];
        if (d == '"') {
          i = skipString(t, i);
          if (i == kNone) return kNone;
          --i;
        } else if (d == '[' || d == '{') {
          ++depth;
        } else if (d == ']' || d == '}') {
          if (--depth == 0) return i + 1;
        }
      }
      return kNone;
    }
    std::size_t i = pos;
    while (i < t.size() && !isSpace(t[i]) && t[i] != ',' && t[i] != ']' && t[i] != '}' && t[i] != ':') ++i;
    return i == pos ? kNone : i;
  }

  static std::size_t skipSpace(std::string_view t, std::size_t pos) {
    while (pos < t.size() && isSpace(t[pos])) ++pos;
    return pos;
  }

  // Parses `open` + text + `close` (either may be 0 for none) from a padded copy.
  bool parse(std::string_view text, char open, char close, simdjson::dom::element& out) {
    scratch_.clear();
    scratch_.reserve(text.size() + 2 + simdjson::SIMDJSON_PADDING);
    if (open) scratch_ += open;
    scratch_ += text;
    if (close) scratch_ += close;
    return parser_.parse(scratch_.data(), scratch_.size(), false).get(out) == simdjson::SUCCESS;
  }

  // A whole value, trimmed, at `depth` levels of indentation.
  bool value(std::string_view v, std::size_t depth) {
    const bool walk = v.size() > piece_ && (v[0] == '[' || v[0] == '{') && depth < kMaxWalkDepth;
    if (!walk) {
      simdjson::dom::element e;
      if (!parse(v, 0, 0, e)) return false;
      if (print_) ElementWriter(p_, depth).Write(e);
      return true;
    }
    return v[0] == '[' ? array(v, depth) : object(v, depth);
  }

  // Separator and indentation before the next member or element of a container being printed.
  void next(bool& first, std::size_t depth) {
    if (!first) p_.out += ',';
    first = false;
    p_.newline(depth);
  }

  bool array(std::string_view v, std::size_t depth) {
    std::size_t pos = skipSpace(v, 1);
    if (v[pos] == ']') {
      if (print_) p_.out += "[]";
      return pos + 1 == v.size();
    }
    if (print_) p_.out += '[';
    bool first = true;
    std::size_t run = kNone, runEnd = 0;  // small elements not parsed yet: [run, runEnd)
    auto flushRun = [&]() {
      if (run == kNone) return true;
      simdjson::dom::element e;
      const bool ok = parse(v.substr(run, runEnd - run), '[', ']', e);
      run = kNone;
      if (!ok) return false;
      if (print_) {
        simdjson::dom::array items = e.get_array().value_unsafe();
        for (simdjson::dom::element item : items) {
          next(first, depth + 1);
          ElementWriter(p_, depth + 1).Write(item);
          p_.maybeFlush();
        }
      }
      return true;
    };
    for (;;) {
      const std::size_t end = skipValue(v, pos);
      if (end == kNone) return false;
      std::string_view item = v.substr(pos, end - pos);
      if (item.size() > piece_ && (item[0] == '[' || item[0] == '{')) {
        if (!flushRun()) return false;
        if (print_) next(first, depth + 1);
        if (!value(item, depth + 1)) return false;
      } else {
        if (run == kNone) run = pos;
        runEnd = end;
        if (runEnd - run >= piece_ && !flushRun()) return false;
      }
      pos = skipSpace(v, end);
      if (pos < v.size() && v[pos] == ',') {
        pos = skipSpace(v, pos + 1);
        continue;
      }
      if (pos + 1 != v.size() || v[pos] != ']') return false;
      break;
    }
    if (!flushRun()) return false;
    if (print_) {
      p_.newline(depth);
      p_.out += ']';
      p_.maybeFlush();
    }
    return true;
  }

  bool object(std::string_view v, std::size_t depth) {
    std::size_t pos = skipSpace(v, 1);
    if (v[pos] == '}') {
      if (print_) p_.out += "{}";
      return pos + 1 == v.size();
    }
    struct Member {
      std::string key;  // decoded; filled when printing
      std::string_view value;
    };
    std::vector<Member> members;
    std::size_t run = kNone, runEnd = 0;  // members not checked yet: [run, runEnd)
    auto checkRun = [&]() {
      if (run == kNone) return true;
      simdjson::dom::element e;
      const bool ok = parse(v.substr(run, runEnd - run), '{', '}', e);
      run = kNone;
      return ok;
    };
    for (;;) {
      if (v[pos] != '"') return false;
      const std::size_t keyEnd = skipString(v, pos);
      if (keyEnd == kNone) return false;
      std::string_view key = v.substr(pos, keyEnd - pos);
      const std::size_t colon = skipSpace(v, keyEnd);
      if (colon >= v.size() || v[colon] != ':') return false;
      const std::size_t start = skipSpace(v, colon + 1);
      const std::size_t end = skipValue(v, start);
      if (end == kNone) return false;
      std::string_view item = v.substr(start, end - start);
      const bool big = item.size() > piece_ && (item[0] == '[' || item[0] == '{');
      if (print_) {
        simdjson::dom::element k;
        parse(key, 0, 0, k);
        members.push_back({std::string(k.get_string().value_unsafe()), item});
      } else if (big) {
        simdjson::dom::element k;
        if (!checkRun() || !parse(key, 0, 0, k) || !k.is_string() || !value(item, depth + 1)) return false;
      } else {
        if (run == kNone) run = pos;
        runEnd = end;
        if (runEnd - run >= piece_ && !checkRun()) return false;
      }
      pos = skipSpace(v, end);
      if (pos < v.size() && v[pos] == ',') {
        pos = skipSpace(v, pos + 1);
        if (pos >= v.size()) return false;
        continue;
      }
      if (pos + 1 != v.size() || v[pos] != '}') return false;
      break;
    }
    if (!print_) return checkRun();
    // Stable, so among equal keys the last one in the text ends each run.
    std::stable_sort(members.begin(), members.end(), [](const Member& a, const Member& b) { return a.key < b.key; });
    p_.out += '{';
    bool first = true;
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i + 1 < members.size() && members[i + 1].key == members[i].key) continue;
      next(first, depth + 1);
      appendString(p_.out, members[i].key, false);
      p_.out += p_.compact ? ":" : ": ";
      value(members[i].value, depth + 1);
      p_.maybeFlush();
    }
    p_.newline(depth);
    p_.out += '}';
    p_.maybeFlush();
    return true;
  }

  Printer& p_;
  const std::size_t piece_;
  bool print_ = false;
  simdjson::dom::parser parser_;
  std::string scratch_;
};

}  // namespace

static_assert(kPayloadPadding >= simdjson::SIMDJSON_PADDING);

bool WritePayloadInPieces(std::string_view payload, bool compact, const std::function<void(std::string_view)>& sink,
                          std::size_t piece) {
  if (!fastPathMayPrint(payload)) return false;
  Printer p(compact, sink);
  PieceWalker walker(p, piece);
  if (!walker.Check(payload)) return false;
  walker.Print(payload);
  p.out += '\n';
  p.flush();
  return true;
}

bool WritePayloadFast(std::string_view payload, bool compact, const std::function<void(std::string_view)>& sink,
                      std::size_t readableAfter) {
  // A large payload is printed in pieces: a parse of the whole would need more than twice its
  // size again.
  if (payload.size() > kWholeParseLimit) return WritePayloadInPieces(payload, compact, sink, kPieceBytes);
  if (!fastPathMayPrint(payload)) return false;
  simdjson::dom::parser parser;
  if (parser.allocate(payload.size(), kMaxDepth) != simdjson::SUCCESS) return false;
  // Without the padding simdjson reads into, it parses a padded copy.
  const bool copy = readableAfter < kPayloadPadding;
  simdjson::dom::element root;
  if (parser.parse(payload.data(), payload.size(), copy).get(root) != simdjson::SUCCESS) return false;
  Printer p(compact, sink);
  ElementWriter(p, 0).Write(root);
  p.out += '\n';
  p.flush();
  return true;
}

nlohmann::json DecodePayload(std::string_view payload) { return decodePayload<nlohmann::json>(payload); }
nlohmann::ordered_json DecodePayloadOrdered(std::string_view payload) {
  return decodePayload<nlohmann::ordered_json>(payload);
}

std::string EncodeCompact(const nlohmann::json& value) { return encode(value, false, true); }
std::string EncodeCompact(const nlohmann::ordered_json& value) { return encode(value, false, true); }

nlohmann::json SortedCopy(const nlohmann::ordered_json& root) {
  using OJ = nlohmann::ordered_json;
  struct Frame {
    const OJ* node;
    OJ::const_iterator it;
    nlohmann::json* dst;
  };
  nlohmann::json out;
  std::vector<Frame> stack;
  // Fills dst from v; containers are filled by the loop below, child by child.
  auto open = [&](const OJ& v, nlohmann::json& dst) {
    if (v.is_object() || v.is_array()) {
      dst = v.is_object() ? nlohmann::json::object() : nlohmann::json::array();
      stack.push_back({&v, v.cbegin(), &dst});
    } else {
      dst = scalarCopy<OJ, nlohmann::json>(v);
    }
  };
  open(root, out);
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.it == f.node->cend()) {
      stack.pop_back();
      continue;
    }
    nlohmann::json* slot;
    if (f.node->is_object()) {
      slot = &(*f.dst)[f.it.key()];
    } else {
      f.dst->push_back(nullptr);
      slot = &f.dst->back();
    }
    const OJ& child = *f.it;
    ++f.it;
    open(child, *slot);  // may grow the stack: f is not used past this point
  }
  return out;
}

namespace {

bool isJSONSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

const char* kindName(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::array: return "array";
    case nlohmann::json::value_t::string: return "string";
    case nlohmann::json::value_t::boolean: return "bool";
    default: return "number";
  }
}

}  // namespace

std::optional<nlohmann::json> DecodeObject(std::string_view payload, std::string* why) {
  nlohmann::json v = DecodePayload(payload);
  if (v.is_object()) return v;
  if (v.is_null()) {
    // DecodePayload also gives null for an empty or broken payload; only the literal counts.
    std::string_view t = payload;
    while (!t.empty() && isJSONSpace(t.front())) t.remove_prefix(1);
    while (!t.empty() && isJSONSpace(t.back())) t.remove_suffix(1);
    if (t == "null") return nlohmann::json::object();
    if (why) *why = t.empty() ? "unexpected end of JSON input" : "invalid JSON in the answer";
    return std::nullopt;
  }
  if (why) *why = std::string("cannot read ") + kindName(v) + " as an object";
  return std::nullopt;
}

}  // namespace vidrune::output
