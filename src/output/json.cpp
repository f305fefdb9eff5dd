// Our JSON text: the exact bytes are part of the contract with the programs that read stdout,
// so nothing here goes through nlohmann's dump (its number and escape forms differ).
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "output/json_text.hpp"
#include "output/numbers.hpp"
#include "output/output.hpp"
#include "platform/error.hpp"
#include "platform/json_scan.hpp"
#include "platform/text.hpp"
#include "platform/utf8.hpp"

namespace vidrune::output {

void detail::AppendString(std::string& out, std::string_view s, bool escapeHTML) {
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
        default: out += "\\u"; text::AppendHex(out, c, 4);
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

namespace {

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
      detail::AppendString(out, v.template get_ref<const std::string&>(), escapeHTML);
      break;
    case nlohmann::json::value_t::number_integer: out += std::to_string(v.template get<std::int64_t>()); break;
    case nlohmann::json::value_t::number_unsigned: out += std::to_string(v.template get<std::uint64_t>()); break;
    case nlohmann::json::value_t::number_float: out += FormatNumber(v.template get<double>()); break;
    default: throw vidrune::LocalError("json: unsupported value");
  }
}

template <class J>
struct EncodeFrame {
  const J* node;
  typename J::const_iterator it;
  bool first;
};

// Writes a scalar or an empty container whole; any other container is opened on the stack.
template <class J>
void openValue(std::string& out, std::vector<EncodeFrame<J>>& stack, const J& v, bool escapeHTML) {
  if (!v.is_object() && !v.is_array()) {
    appendScalar(out, v, escapeHTML);
  } else if (v.empty()) {
    out += v.is_object() ? "{}" : "[]";
  } else {
    out += v.is_object() ? '{' : '[';
    stack.push_back(EncodeFrame<J>{&v, v.cbegin(), true});
  }
}

// Iterative, so that no nesting depth can exhaust the stack.
template <class J>
std::string encode(const J& root, bool escapeHTML, bool compact = false) {
  std::string out;
  std::vector<EncodeFrame<J>> stack;
  openValue(out, stack, root, escapeHTML);
  while (!stack.empty()) {
    EncodeFrame<J>& f = stack.back();
    const bool object = f.node->is_object();
    if (f.it == f.node->cend()) {
      detail::BreakLine(out, compact, stack.size() - 1);
      out += object ? '}' : ']';
      stack.pop_back();
      continue;
    }
    if (!f.first) out += ',';
    f.first = false;
    detail::BreakLine(out, compact, stack.size());
    if (object) {
      detail::AppendString(out, f.it.key(), escapeHTML);
      detail::AppendKeySeparator(out, compact);
    }
    const J& child = *f.it;
    ++f.it;
    openValue(out, stack, child, escapeHTML);  // may grow the stack: f is not used past this point
  }
  return out;
}

// The service's payloads are written for a decoder that turns invalid UTF-8 bytes and lone
// surrogate escapes inside strings into U+FFFD and refuses nesting deeper than 10000 levels.
// nlohmann rejects the first two outright, so they are mended here first (copying the payload
// only when something needs mending).

// A number literal that no double or 64-bit integer holds (1e400, 1e-400, 30-digit integers).
bool outOfRange(std::string_view tok) {
  const char* b = tok.data();
  const char* e = b + tok.size();
  const bool fraction = tok.find('.') != std::string_view::npos;
  const bool exponent = std::find_if(b, e, [](char c) { return c == 'e' || c == 'E'; }) != e;
  // Most literals are short and fit without converting them: 18 digits stay within 64 bits, and
  // a decimal without an exponent needs some 300 characters to leave a double's range.
  if (!exponent && tok.size() < (fraction ? 300 : 19)) return false;
  if (!fraction && !exponent) {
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

}  // namespace

// Checks the payload's grammar and nesting (nlohmann follows any depth) and mends in a copy what
// nlohmann would refuse: a string holding what reads as U+FFFD is written again with U+FFFD in
// it, and an out-of-range number becomes 0, its text kept in `raws`.
bool detail::Mend(std::string_view p, Mended& out) {
  out = Mended{};
  // A byte order mark is not JSON; nlohmann would skip it silently.
  if (p.substr(0, 3) == "\xEF\xBB\xBF") return false;
  std::size_t copied = 0, numbers = 0;
  std::string& fixed = out.text;
  // Writes `with` for p[start, end) and returns where it starts in the copy.
  auto replace = [&](std::size_t start, std::size_t end, std::string_view with) {
    // Room for the most mending can write (an invalid byte becomes the three bytes of U+FFFD),
    // so the copy is never moved while it grows: room never written costs no memory.
    if (!out.changed) fixed.reserve(3 * p.size() + 64);
    out.changed = true;
    fixed.append(p.substr(copied, start - copied));
    const std::size_t at = fixed.size();
    fixed.append(with);
    copied = end;
    return at;
  };
  jsonscan::Scanner sc(p);
  sc.skipSpace();
  const bool ok = sc.value([&](jsonscan::Token token, std::size_t start, std::size_t end) {
    if (token == jsonscan::Token::String) return;
    const std::string_view tok = p.substr(start, end - start);
    if (token == jsonscan::Token::Number) {
      if (outOfRange(tok)) out.raws.push_back({numbers, replace(start, end, "0"), tok});
      ++numbers;
    } else if (token == jsonscan::Token::Replaced) {
      std::string text, quoted;
      jsonscan::Scanner(tok).string(&text);
      AppendString(quoted, text, false);
      replace(start, end, quoted);
    }
  });
  sc.skipSpace();
  // nlohmann takes a NUL byte after the value for the end of the text.
  if (!ok || (!sc.atEnd() && p[sc.pos()] != '\0')) return false;
  if (out.changed) fixed.append(p.substr(copied));
  return true;
}

namespace {

// Builds ordered objects by appending members, with a hash of the keys of each wide object:
// ordered_json looks a key up linearly, and nlohmann's DOM parser does so for every member, which
// is quadratic in an object's width. A repeated key keeps its first place and takes the last value,
// as there.
class OrderedDom {
  using OJ = nlohmann::ordered_json;

 public:
  OrderedDom(OJ& root, bool /*allowExceptions: errors end the parse here*/) : root_(root) {}

  bool null() { return put(nullptr); }
  bool boolean(bool v) { return put(v); }
  bool number_integer(OJ::number_integer_t v) { return put(v); }
  bool number_unsigned(OJ::number_unsigned_t v) { return put(v); }
  bool number_float(OJ::number_float_t v, const OJ::string_t&) { return put(v); }
  bool string(OJ::string_t& v) { return put(std::move(v)); }
  bool binary(OJ::binary_t& v) {
    OJ b = OJ::binary({});
    b.get_binary() = std::move(v);  // keeps the subtype
    return put(std::move(b));
  }
  bool start_object(std::size_t) { return open(OJ::object()); }
  bool start_array(std::size_t) { return open(OJ::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(OJ::string_t& k) {
    Open& o = open_.back();
    OJ::object_t::Container& members = o.node->get_ref<OJ::object_t&>();  // a plain vector
    // Narrow objects, the usual case, are searched directly; a wide one gets its index once.
    if (o.index.empty() && members.size() >= kIndexFrom) {
      for (std::size_t i = 0; i < members.size(); ++i) o.index.emplace(members[i].first, i);
    }
    if (o.index.empty()) {
      auto same = std::find_if(members.begin(), members.end(), [&](const auto& m) { return m.first == k; });
      if (same != members.end()) return slot(same->second);
    } else if (auto [at, fresh] = o.index.try_emplace(k, members.size()); !fresh) {
      return slot(members[at->second].second);
    }
    members.emplace_back(std::move(k), nullptr);
    return slot(members.back().second);
  }
  template <class E>
  bool parse_error(std::size_t, const std::string&, const E&) {
    errored_ = true;
    return false;
  }
  bool is_errored() const { return errored_; }

 private:
  static constexpr std::size_t kIndexFrom = 16;
  struct Open {
    OJ* node;
    std::unordered_map<std::string, std::size_t> index;
  };

  bool slot(OJ& member) {
    slot_ = &member;
    return true;
  }
  // Places a value where the parse stands: the root, the next element, or the member just named.
  OJ& place(OJ&& v) {
    if (open_.empty()) return root_ = std::move(v);
    OJ& top = *open_.back().node;
    if (top.is_array()) return top.get_ref<OJ::array_t&>().emplace_back(std::move(v));
    return *slot_ = std::move(v);
  }
  bool put(OJ&& v) {
    place(std::move(v));
    return true;
  }
  bool open(OJ&& v) {
    open_.push_back({&place(std::move(v)), {}});
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  OJ& root_;
  std::vector<Open> open_;
  OJ* slot_ = nullptr;
  bool errored_ = false;
};

template <class Json>
using DomFor = std::conditional_t<std::is_same_v<Json, nlohmann::ordered_json>, OrderedDom,
                                  nlohmann::detail::json_sax_dom_parser<Json>>;

// Builds the document like the DOM parser, putting the out-of-range numbers back as raw-number
// values. Numbers arrive in document order, the order mend counted them in.
template <class Json>
class RawNumbers {
 public:
  RawNumbers(Json& root, const std::vector<detail::RawNumber>& raws) : dom_(root, false), raws_(raws) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(typename Json::number_integer_t v) { return raw() || dom_.number_integer(v); }
  bool number_unsigned(typename Json::number_unsigned_t v) { return raw() || dom_.number_unsigned(v); }
  bool number_float(typename Json::number_float_t v, const typename Json::string_t& s) {
    return raw() || dom_.number_float(v, s);
  }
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
    if (next_ >= raws_.size() || raws_[next_].index != index) return false;
    typename Json::binary_t text(std::vector<std::uint8_t>(raws_[next_].text.begin(), raws_[next_].text.end()),
                                 kRawNumberSubtype);
    ++next_;
    return dom_.binary(text);
  }
  DomFor<Json> dom_;
  const std::vector<detail::RawNumber>& raws_;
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
  if (!std::isfinite(v)) throw vidrune::LocalError("json: unsupported value: " + FormatV(v));
  if (v == 0) return "0";  // also for -0
  detail::Shortest s = detail::ShortestDigits(v);
  double a = std::fabs(v);
  std::string body = (a < 1e-6 || a >= 1e21) ? detail::Exponent(s, 1) : detail::Plain(s);
  return v < 0 ? "-" + body : body;
}

std::string Encode(const nlohmann::json& value, bool escapeHTML) { return encode(value, escapeHTML); }
std::string Encode(const nlohmann::ordered_json& value, bool escapeHTML) { return encode(value, escapeHTML); }

namespace {

template <class J>
J decodePayload(std::string_view payload) {
  detail::Mended mended;
  if (!detail::Mend(payload, mended)) return nullptr;
  std::string_view text = mended.changed ? std::string_view(mended.text) : payload;
  if (mended.raws.empty() && !std::is_same_v<J, nlohmann::ordered_json>) {
    J v = J::parse(text.begin(), text.end(), nullptr, false);
    if (v.is_discarded()) return nullptr;
    return v;
  }
  J v;
  RawNumbers<J> sax(v, mended.raws);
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
    while (!t.empty() && jsonscan::IsSpace(t.front())) t.remove_prefix(1);
    while (!t.empty() && jsonscan::IsSpace(t.back())) t.remove_suffix(1);
    if (t == "null") return nlohmann::json::object();
    if (why) *why = t.empty() ? "unexpected end of JSON input" : "invalid JSON in the answer";
    return std::nullopt;
  }
  if (why) *why = std::string("cannot read ") + kindName(v) + " as an object";
  return std::nullopt;
}

}  // namespace vidrune::output
