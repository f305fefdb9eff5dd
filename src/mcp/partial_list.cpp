#include "mcp/partial_list.hpp"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "output/output.hpp"
#include "platform/json_scan.hpp"
#include "platform/text.hpp"

namespace vidrune::mcp {
namespace {

// The members of a reply that tell how much of its list it holds.
struct Shape {
  std::optional<int64_t> rows;  // the elements of `list`, else of the first array member
  bool rowsOfList = false;
  std::optional<bool> hasMore;
  std::optional<int64_t> total, page, pageSize;
  std::string nextCursor, nextScroll;  // the token of the page after, when the reply gives one
};

std::optional<int64_t> integerIn(std::string_view raw) {
  int64_t v = 0;
  if (!jsonscan::Scanner(raw).integer(v)) return std::nullopt;
  return v;
}

// A token as the reply gives it: a string, or a whole number's text.
std::string tokenIn(std::string_view raw) {
  std::string text;
  if (jsonscan::Scanner(raw).string(&text) == jsonscan::Str::Exact) return text;
  return integerIn(raw) ? std::string(raw) : "";
}

// The top level of a reply, each member's value passed over once; a list's elements are counted
// on the way.
class ShapeReader {
 public:
  explicit ShapeReader(std::string_view reply) : reply_(reply), sc_(reply) {}

  std::optional<Shape> Read() {
    sc_.skipSpace();
    if (!sc_.object([this](const std::string& key) { return member(key); })) return std::nullopt;
    return shape_;
  }

 private:
  bool member(const std::string& key) {
    const size_t start = sc_.pos();
    const bool array = start < reply_.size() && reply_[start] == '[';
    if (array && (key == "list" ? !shape_.rowsOfList : !shape_.rows)) {
      int64_t n = 0;
      const bool counted = sc_.array([this, &n] {
        ++n;
        return sc_.value();
      });
      if (!counted) return false;
      shape_.rows = n;
      shape_.rowsOfList = key == "list";
      return true;
    }
    if (!sc_.value()) return false;
    const std::string_view raw = reply_.substr(start, sc_.pos() - start);
    if (key == "has_more" && (raw == "true" || raw == "false")) shape_.hasMore = raw == "true";
    if (key == "total") shape_.total = integerIn(raw);
    if (key == "page") shape_.page = integerIn(raw);
    if (key == "page_size") shape_.pageSize = integerIn(raw);
    if (key == "next_cursor") shape_.nextCursor = tokenIn(raw);
    if (key == "next_scroll_param") shape_.nextScroll = tokenIn(raw);
    return true;
  }

  std::string_view reply_;
  jsonscan::Scanner sc_;
  Shape shape_;
};

const nlohmann::ordered_json& properties(const Tool& tool) {
  return tool.definition.at("inputSchema").at("properties");
}

bool takes(const Tool& tool, const char* argument) { return properties(tool).contains(argument); }

// The first of the arguments that the tool takes; null when it takes none of them.
const char* firstTaken(const Tool& tool, std::initializer_list<const char*> arguments) {
  for (const char* a : arguments) {
    if (takes(tool, a)) return a;
  }
  return nullptr;
}

// Where the list goes on: the reply's next token under the argument that takes it, else the
// page after the pages given; then the arguments that fetch more at once.
std::string theRest(const Tool& tool, const Shape& s, int64_t page, int64_t size) {
  std::string next;
  const std::string& token = s.nextScroll.empty() ? s.nextCursor : s.nextScroll;
  if (!token.empty()) {
    const char* argument =
        s.nextScroll.empty() ? firstTaken(tool, {"cursor", "offset"}) : firstTaken(tool, {"scroll_param", "offset"});
    if (argument) next = fmt::format("{} {}", argument, output::Quote(token));
  }
  const bool byPage = next.empty() && takes(tool, "page");
  if (byPage) next = fmt::format("page {}", page + std::max<int64_t>(1, (*s.rows + size - 1) / size));
  std::vector<std::string> more;
  if (byPage && takes(tool, "page_size")) more.emplace_back("page_size");
  if (takes(tool, "max_pages")) more.emplace_back("max_pages");
  if (next.empty()) return text::Join(more, " / ");
  return more.empty() ? next : next + ", or " + text::Join(more, " / ");
}

}  // namespace

std::string PartialListNote(const Tool& tool, const nlohmann::json& arguments, std::string_view reply) {
  const std::optional<Shape> s = ShapeReader(reply).Read();
  if (!s || !s->rows || *s->rows == 0) return "";
  const int64_t rows = *s->rows;
  const int64_t page = std::max<int64_t>(1, s->page.value_or(IntegerArgument(arguments, "page").value_or(1)));
  int64_t size = s->pageSize.value_or(IntegerArgument(arguments, "page_size").value_or(0));
  if (size <= 0 && takes(tool, "page_size")) size = properties(tool).at("page_size").value("default", int64_t{0});
  if (size <= 0) size = rows;
  const int64_t before = (page - 1) * size;
  const bool more = s->hasMore.value_or(s->total && *s->total > before + rows);
  if (!more) return "";
  std::string note = s->total && *s->total > rows ? fmt::format("{} of {} rows", rows, *s->total)
                                                  : fmt::format("{} {}, and more", rows, rows == 1 ? "row" : "rows");
  if (const std::string rest = theRest(tool, *s, page, size); !rest.empty()) note += "; for the rest ask " + rest;
  return note;
}

}  // namespace vidrune::mcp
