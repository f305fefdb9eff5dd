#include "fastprint/piece_walker.hpp"

#include <simdjson.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fastprint/element_writer.hpp"
#include "fastprint/fast_print.hpp"
#include "fastprint/printer.hpp"
#include "output/json_text.hpp"
#include "platform/json_scan.hpp"

namespace vidrune::fastprint {

namespace detail = output::detail;

namespace {

// A payload printed piece by piece: containers larger than a piece are walked here, member by
// member, and everything else is parsed in pieces of about `piece` bytes, so memory stays near
// the size of the payload itself. Nothing may be printed for a payload the whole-document
// parse would refuse, so the walk runs twice: first only checking, then printing. The numbers
// the decoder keeps as their text (`raws`, at their places in the document `doc`) are printed as
// that text: the containers that hold one are walked down to it.
class PieceWalker {
 public:
  PieceWalker(Printer& p, std::size_t piece, std::string_view doc, const std::vector<detail::RawNumber>& raws)
      : p_(p), writer_(p), piece_(std::max<std::size_t>(piece, 1)), doc_(doc), raws_(raws) {}

  // The parser has its room and the document is one value.
  bool Ready() {
    // The depth the whole-document parse allows; the capacity grows as pieces need it.
    if (parser_.allocate(std::min<std::size_t>(2 * piece_, doc_.size()) + 2, jsonscan::kMaxDepth) !=
        simdjson::SUCCESS) {
      return false;
    }
    std::string_view v;
    return root(doc_, v);
  }

  // The whole walk without printing: whether printing would go through to the end.
  bool Check() {
    print_ = false;
    std::string_view v;
    return root(doc_, v) && value(v, 0);
  }

  bool Print() {
    print_ = true;
    std::string_view v;
    return root(doc_, v) && value(v, 0);
  }

 private:
  // Containers nested deeper than this are parsed whole: the walk recurses.
  static constexpr std::size_t kMaxWalkDepth = 64;
  static constexpr std::size_t kNone = std::string_view::npos;

  struct Member {
    std::string key;  // decoded
    std::string_view value;
  };

  static bool root(std::string_view payload, std::string_view& v) {
    std::size_t b = 0, e = payload.size();
    while (b < e && jsonscan::IsSpace(payload[b])) ++b;
    while (e > b && jsonscan::IsSpace(payload[e - 1])) --e;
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
    while (i < t.size() && !jsonscan::IsSpace(t[i]) && t[i] != ',' && t[i] != ']' && t[i] != '}' && t[i] != ':') ++i;
    return i == pos ? kNone : i;
  }

  static std::size_t skipSpace(std::string_view t, std::size_t pos) {
    while (pos < t.size() && jsonscan::IsSpace(t[pos])) ++pos;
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

  // A container larger than a piece: walked member by member rather than parsed whole.
  bool big(std::string_view v) const { return v.size() > piece_ && (v[0] == '[' || v[0] == '{'); }

  // The first number kept as text within `v` (a part of the document), or nullptr.
  const detail::RawNumber* raw(std::string_view v) const {
    const auto from = static_cast<std::size_t>(v.data() - doc_.data());
    auto it = std::lower_bound(raws_.begin(), raws_.end(), from,
                               [](const detail::RawNumber& r, std::size_t at) { return r.at < at; });
    return it != raws_.end() && it->at < from + v.size() ? &*it : nullptr;
  }

  // A member or element walked or printed on its own, not parsed with its neighbours.
  bool apart(std::string_view v) const { return big(v) || raw(v); }

  // A whole value, trimmed, at `depth` levels of indentation.
  bool value(std::string_view v, std::size_t depth) {
    const detail::RawNumber* r = raw(v);
    if (r && v[0] != '[' && v[0] != '{') {  // the number itself
      if (print_) p_.out += r->text;
      return true;
    }
    if (big(v) || r) {
      if (depth < kMaxWalkDepth) return v[0] == '[' ? array(v, depth) : object(v, depth);
      if (r) return false;  // too deep to walk down to it: the decoder prints it
    }
    simdjson::dom::element e;
    if (!parse(v, 0, 0, e)) return false;
    if (print_) writer_.Write(e, depth);
    return true;
  }

  // The members of the container `v`, judged by brackets, quotes, commas and colons alone:
  // each(from, start, end) gets where a member starts (its key in objects) and where its value
  // starts and ends. False when the container is malformed or `each` says so.
  template <class Each>
  static bool members(std::string_view v, Each&& each) {
    const char close = v[0] == '{' ? '}' : ']';
    std::size_t pos = skipSpace(v, 1);
    if (v[pos] == close) return pos + 1 == v.size();
    for (;;) {
      const std::size_t from = pos;
      if (close == '}' && !skipKey(v, pos)) return false;
      const std::size_t end = skipValue(v, pos);
      if (end == kNone || !each(from, pos, end)) return false;
      pos = skipSpace(v, end);
      if (pos >= v.size() || v[pos] != ',') return pos + 1 == v.size() && v[pos] == close;
      pos = skipSpace(v, pos + 1);
    }
  }

  // From an object member's key at `pos` past its colon, to its value.
  static bool skipKey(std::string_view v, std::size_t& pos) {
    if (pos >= v.size() || v[pos] != '"') return false;
    pos = skipString(v, pos);
    if (pos == kNone) return false;
    pos = skipSpace(v, pos);
    if (pos >= v.size() || v[pos] != ':') return false;
    pos = skipSpace(v, pos + 1);
    return true;
  }

  // Separator and indentation before the next member or element of a container being printed.
  void next(bool& first, std::size_t depth) {
    if (!first) p_.out += ',';
    first = false;
    p_.newline(depth);
  }

  // The closing bracket of a container being printed, on a line of its own unless it is empty.
  void close(bool first, char bracket, std::size_t depth) {
    if (!first) p_.newline(depth);
    p_.out += bracket;
    p_.maybeFlush();
  }

  // Small elements are parsed together, in runs of about a piece.
  bool array(std::string_view v, std::size_t depth) {
    if (print_) p_.out += '[';
    bool first = true;
    std::size_t run = kNone, runEnd = 0;  // small elements not parsed yet: [run, runEnd)
    auto flushRun = [&]() {
      const std::size_t from = std::exchange(run, kNone);
      return from == kNone || elements(v.substr(from, runEnd - from), first, depth + 1);
    };
    const bool ok = members(v, [&](std::size_t, std::size_t start, std::size_t end) {
      const std::string_view item = v.substr(start, end - start);
      if (apart(item)) {
        if (!flushRun()) return false;
        if (print_) next(first, depth + 1);
        return value(item, depth + 1);
      }
      if (run == kNone) run = start;
      runEnd = end;
      return runEnd - run < piece_ || flushRun();
    });
    if (!ok || !flushRun()) return false;
    if (print_) close(first, ']', depth);
    return true;
  }

  // Elements parsed as one array, then printed one by one.
  bool elements(std::string_view text, bool& first, std::size_t depth) {
    simdjson::dom::element e;
    if (!parse(text, '[', ']', e)) return false;
    if (!print_) return true;
    const simdjson::dom::array items = e.get_array().value_unsafe();
    for (simdjson::dom::element item : items) {
      next(first, depth);
      writer_.Write(item, depth);
      p_.maybeFlush();
    }
    return true;
  }

  // Checked in runs of small members, like arrays; printed with the keys sorted and the last of
  // equal keys winning, as the decoded tree holds them.
  bool object(std::string_view v, std::size_t depth) {
    std::vector<Member> printed;
    std::size_t run = kNone, runEnd = 0;  // members not checked yet: [run, runEnd)
    auto checkRun = [&]() {
      const std::size_t from = std::exchange(run, kNone);
      simdjson::dom::element e;
      return from == kNone || parse(v.substr(from, runEnd - from), '{', '}', e);
    };
    const bool ok = members(v, [&](std::size_t from, std::size_t start, std::size_t end) {
      const std::string_view item = v.substr(start, end - start);
      if (print_ || apart(item)) {
        // With nothing in the payload to mend, the scanner reads a key as the parser does.
        std::string key;
        if (jsonscan::Scanner(v.substr(from)).string(&key) != jsonscan::Str::Exact) return false;
        if (!print_) return checkRun() && value(item, depth + 1);
        printed.push_back({std::move(key), item});
        return true;
      }
      if (run == kNone) run = from;
      runEnd = end;
      return runEnd - run < piece_ || checkRun();
    });
    if (!ok || !checkRun()) return false;
    if (print_) printMembers(printed, depth);
    return true;
  }

  void printMembers(std::vector<Member>& members, std::size_t depth) {
    // Stable, so among equal keys the last one in the text ends each run.
    std::stable_sort(members.begin(), members.end(), [](const Member& a, const Member& b) { return a.key < b.key; });
    p_.out += '{';
    bool first = true;
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i + 1 < members.size() && members[i + 1].key == members[i].key) continue;
      next(first, depth + 1);
      detail::AppendString(p_.out, members[i].key, false);
      detail::AppendKeySeparator(p_.out, p_.compact);
      value(members[i].value, depth + 1);
      p_.maybeFlush();
    }
    close(first, '}', depth);
  }

  Printer& p_;
  ElementWriter writer_;
  const std::size_t piece_;
  const std::string_view doc_;
  const std::vector<detail::RawNumber>& raws_;
  bool print_ = false;
  simdjson::dom::parser parser_;
  std::string scratch_;
};

}  // namespace

bool PrintInPieces(std::string_view text, const std::vector<detail::RawNumber>& raws, bool compact,
                   const std::function<void(std::string_view)>& sink, std::size_t piece) {
  Printer p(compact, sink);
  PieceWalker walker(p, piece, text, raws);
  // Mend has read the whole text as strictly as the parser does, so the pieces parse (text after
  // a NUL, which Mend allows, is refused before anything is printed): the walk gives up only on
  // a number kept as text nested too deeply to walk down to. With such numbers it checks
  // everything before printing anything; without them it prints at once. A refusal after text
  // was handed over would be a fault of this module, reported rather than printed twice.
  if (!walker.Ready() || (!raws.empty() && !walker.Check())) return false;
  if (!walker.Print()) {
    if (p.handedOver()) throw StoppedPartWay();
    return false;
  }
  p.out += '\n';
  p.flush();
  return true;
}

}  // namespace vidrune::fastprint
