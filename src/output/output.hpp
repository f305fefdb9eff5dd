#pragma once
// The output of a run (its mode and the printing operations every command shares) and the
// exact JSON text format. Write failures on the streams are ignored.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "output/data_table.hpp"
#include "output/fast_module.hpp"
#include "output/padding.hpp"
#include "platform/context.hpp"
#include "platform/error.hpp"

namespace vidrune::output {

class Output;
using Renderer = std::function<void(Output& out, std::string_view payload)>;

// Where a run prints, and how: the two streams and the output mode. One per run; commands
// reach it through their dependencies.
class Output {
 public:
  Output(std::ostream* out, std::ostream* err) : out_(out), err_(err) {}

  // Sets "json" or "pretty" (exact, case-sensitive); anything else throws
  // Error("output must be one of: json, pretty") and leaves the mode unchanged.
  void SetMode(std::string_view mode);
  bool IsJSON() const { return !pretty_; }
  bool IsPretty() const { return pretty_; }

  // Writes the value as indented JSON (our exact format) and a newline to standard output.
  void JSON(const nlohmann::json& value);
  void JSON(const nlohmann::ordered_json& value);  // members in insertion (declared) order

  // Pretty mode only: the text and a newline on standard output.
  void Line(std::string_view text);
  // Either mode: the text as it is on standard output.
  void Text(std::string_view text);
  // Either mode: "Error: ", the text and a newline on standard error.
  void Error(std::string_view text);
  // Either mode: the text and a newline on standard error (a warning that is not a failure).
  // With JSON errors, NoticeLine of the text and `members` instead.
  void Notice(std::string_view text, const nlohmann::json& members = nlohmann::json::object());
  // Either mode: the text, without a newline, on standard error: a question whose answer the
  // person types on the same row.
  void Prompt(std::string_view text);
  // VIDRUNE_ERROR_FORMAT=json (Context::JSONErrors).
  void SetJSONErrors(bool on) { jsonErrors_ = on; }

  // The progress line (output/progress.hpp): when enabled, `text` drawn in place on standard
  // error ("\r", the text, erase to the end of the row), at most every kRedrawEvery. Every other
  // write of this output erases it first, so no line printed ever mixes with it.
  void EnableProgress(bool on) { progressOn_ = on; }
  // The columns the line may take (ProgressWidth in output/progress.hpp); by default an
  // 80-column terminal's less one.
  void SetProgressWidth(std::size_t columns) { progressWidth_ = columns; }
  static constexpr std::size_t kProgressWidth = 79;
  bool ProgressOn() const { return progressOn_; }
  void Progress(std::string_view text, TimePoint now);
  void EndProgress();  // erases the line, when one is drawn; runs what must come before printing

  // What must be done before this output prints anything (the update notice of a check made
  // beside the command's own request): run once, before the first print, or by EndProgress.
  void BeforePrinting(std::function<void()> first) { beforePrinting_ = std::move(first); }
  static constexpr std::chrono::milliseconds kRedrawEvery{250};

  // JSON mode: the payload re-encoded by JSON (empty or invalid -> null). Pretty mode: the
  // renderer gets the payload bytes unchanged. With a filter, both modes print the filter's
  // result as JSON instead. With a table layout, both modes print the data (the filter's result
  // when there is one) as a table when it holds a list of objects, and as above otherwise.
  void PrintData(std::string_view payload, const Renderer& render);
  // The same; a string with kPayloadPadding spare bytes of capacity is parsed where it lies.
  void PrintData(const std::string& payload, const Renderer& render);
  // PrintData for the reply of a request the service has already carried out (a paid
  // submission): a filter that fails on it must not hide it. The data then prints as without the
  // filter, and the filter's error is returned for the caller to report; nullopt otherwise.
  std::optional<vidrune::Error> PrintAccepted(std::string_view payload, const Renderer& render);

  // --query: what PrintData prints in place of the payload (members in the order the filter
  // gives them; printed as JSON they are sorted). --compact: JSON on one line.
  using Filter = std::function<nlohmann::ordered_json(std::string_view payload)>;
  void SetFilter(Filter filter) { filter_ = std::move(filter); }
  // --table.
  void SetTable(TableLayout layout) { table_ = layout; }
  void SetCompact(bool compact) { compact_ = compact; }
  // Large payloads print through this module when it takes them (without one, all through the decoder).
  void UseFastModule(FastModule fast) { fast_ = std::move(fast); }

  std::ostream* Out() const { return out_; }
  std::ostream* Err() const { return err_; }

 private:
  void printData(std::string_view payload, std::size_t readableAfter, const Renderer& render);
  void printUnfiltered(std::string_view payload, std::size_t readableAfter, const Renderer& render);
  // The filter's result as printed (a table or JSON); throws Error("query: ...") when the
  // expression fails on this data or its result has no JSON form.
  std::string filteredText(std::string_view payload) const;
  bool printTable(const nlohmann::ordered_json& data);
  void settle();

  std::ostream* out_;
  std::ostream* err_;
  bool pretty_ = false;
  bool compact_ = false;
  bool jsonErrors_ = false;
  bool progressOn_ = false;
  bool progressDrawn_ = false;
  std::size_t progressWidth_ = kProgressWidth;
  TimePoint progressAt_{};
  Filter filter_;
  std::optional<TableLayout> table_;
  FastModule fast_;
  std::function<void()> beforePrinting_;
};

// Our JSON text format: two-space indent, map keys sorted (nlohmann::json keeps them so),
// ECMAScript number forms, U+2028/U+2029 escaped, invalid UTF-8 -> U+FFFD. With escapeHTML,
// "<", ">" and "&" are written as \u003c, \u003e, \u0026. No trailing newline.
std::string Encode(const nlohmann::json& value, bool escapeHTML = false);
std::string Encode(const nlohmann::ordered_json& value, bool escapeHTML = false);
// Encode and FormatNumber throw Error for what JSON can't hold (NaN, infinities).
// One JSON number as ECMAScript prints it (1e+21, 1e-7, 2.5, 100000000000000000000).
std::string FormatNumber(double v);
// A payload decoded as PrintData decodes it: null when empty or not valid JSON; integers keep
// their exact digits; invalid UTF-8 and lone surrogate escapes in strings become U+FFFD.
// A number that no double or 64-bit integer holds (1e400, a 30-digit integer) is kept as its
// literal text in a binary value of kRawNumberSubtype, and Encode writes that text back as it
// came. JSON text never decodes to a binary value, so a reply cannot forge one.
nlohmann::json DecodePayload(std::string_view payload);
// The same with object members in the document's order (for --query).
nlohmann::ordered_json DecodePayloadOrdered(std::string_view payload);
// A copy with object members sorted, as every printed object is.
nlohmann::json SortedCopy(const nlohmann::ordered_json& value);
// Our JSON text on one line: no indentation, "," and ":" without spaces.
std::string EncodeCompact(const nlohmann::json& value);
std::string EncodeCompact(const nlohmann::ordered_json& value);
inline constexpr std::uint8_t kRawNumberSubtype = 0x4e;
// The literal text of such a number, or nullopt for any other value.
std::optional<std::string_view> RawNumberText(const nlohmann::json& v);
std::optional<std::string_view> RawNumberText(const nlohmann::ordered_json& v);
// The payload read as a JSON object, the way the service's replies are read into a map: the
// literal null reads as an empty object. Anything else that is not an object gives nullopt
// and, when `why` is given, a short reason ("unexpected end of JSON input",
// "invalid JSON in the answer", "cannot read array as an object").
std::optional<nlohmann::json> DecodeObject(std::string_view payload, std::string* why = nullptr);

// A line of standard error for a program (no newline): {"kind":"notice","message":...} with the
// members added, e.g. taskId, retryable or the command to run next.
std::string NoticeLine(std::string_view message, const nlohmann::json& members = nlohmann::json::object());

// Helpers for renderers that follow the printf-family verbs of the messages.
std::string FormatV(double v);          // %v of a double: 1.5e+06, 1e-05, 123456, 0.5
std::string Quote(std::string_view s);  // %q: double-quoted, Go-style escapes

class Table {
 public:
  explicit Table(std::vector<std::string> headers);  // NewTable
  void AddRow(std::vector<std::string> cells);
  void Print(Output& out) const;  // to standard output, in either mode
  std::string Render() const;     // the same text
 private:
  std::vector<std::string> headers_;
  std::vector<std::vector<std::string>> rows_;
  std::vector<size_t> widths_;
};

}  // namespace vidrune::output
