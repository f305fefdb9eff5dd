/*
 * Prints a run's results on one stream, and its errors, notices, prompts and progress row on the
 * other. A payload goes through the filter when one is set, then becomes a table if its data fits
 * one; otherwise it is printed as JSON or, unfiltered in pretty mode, handed to the renderer.
 * Printing methods call EndProgress before they write, which runs the pending one-time callback
 * and erases a drawn progress row.
 */
#include "output/output.hpp"
#include "output/terminal.hpp"

#include <ostream>

#include "platform/error.hpp"

namespace vidrune::output {
namespace {

// A closed pipe or full disk must not stop the run, and must not stop later writes from trying.
void write(std::ostream* os, std::string_view a, std::string_view b = {}, std::string_view c = {}) {
  if (!os) return;
  try {
    os->write(a.data(), static_cast<std::streamsize>(a.size()));
    os->write(b.data(), static_cast<std::streamsize>(b.size()));
    os->write(c.data(), static_cast<std::streamsize>(c.size()));
    os->flush();
  } catch (const std::exception&) {
  }
  // A failed write leaves error bits set on the stream, and later writes would do nothing until
  // they are cleared.
  os->clear();
}

template <class J>
void printJSON(std::ostream* os, const J& value, bool compact) {
  // The text is complete before any of it is written, so a value JSON can't hold prints nothing
  // rather than half a document.
  std::string text;
  try {
    text = compact ? EncodeCompact(value) : Encode(value);
  } catch (const vidrune::Error&) {
    return;
  }
  write(os, text, "\n");
}

}  // namespace

void Output::SetMode(std::string_view mode) {
  if (mode == "json") {
    pretty_ = false;
  } else if (mode == "pretty") {
    pretty_ = true;
  } else {
    throw vidrune::UsageError("output must be one of: json, pretty");
  }
}

void Output::JSON(const nlohmann::json& value) {
  EndProgress();
  printJSON(out_, value, compact_);
}
void Output::JSON(const nlohmann::ordered_json& value) {
  EndProgress();
  printJSON(out_, value, compact_);
}

void Output::Line(std::string_view text) {
  if (!pretty_) return;
  EndProgress();
  write(out_, TerminalSafe(text), "\n");
}

void Output::Text(std::string_view text) {
  EndProgress();
  write(out_, text);
}

void Output::Error(std::string_view text) {
  EndProgress();
  write(err_, "Error: ", TerminalSafe(text), "\n");
}

void Output::Notice(std::string_view text, const nlohmann::json& members) {
  EndProgress();
  if (jsonErrors_) {
    write(err_, NoticeLine(text, members), "\n");
  } else {
    write(err_, TerminalSafe(text), "\n");
  }
}

void Output::Prompt(std::string_view text) {
  EndProgress();
  write(err_, TerminalSafe(text));
}

void Output::Progress(std::string_view text, TimePoint now) {
  // Texts that come too soon are dropped, not queued: after a draw at 0 ms, one at 100 ms is lost
  // and one at 250 ms is drawn. Once the row is erased, the next text draws at once.
  if (!progressOn_ || (progressDrawn_ && now - progressAt_ < kRedrawEvery)) return;
  // Not EndProgress: the row is overwritten in place, and only the pending callback has to run
  // first.
  settle();
  // One row only: a line that wraps would leave its first rows behind at the next redraw.
  const std::string safe = TerminalSafe(text);
  write(err_, "\r", StartWithin(safe, progressWidth_), "\x1b[K");
  progressDrawn_ = true;
  progressAt_ = now;
}

void Output::settle() {
  if (!beforePrinting_) return;
  const std::function<void()> first = std::move(beforePrinting_);
  // Emptied before the call, because the callback may itself print and come back here through
  // EndProgress; it then finds nothing pending instead of running again.
  beforePrinting_ = nullptr;
  first();
}

void Output::EndProgress() {
  settle();
  if (!progressDrawn_) return;
  progressDrawn_ = false;
  write(err_, "\r\x1b[K");
}

std::string NoticeLine(std::string_view message, const nlohmann::json& members) {
  nlohmann::json line = members;
  // Set after the copy, so a member named "kind" or "message" can't replace these. The members
  // must be an object or null, since indexing another type by key throws.
  line["kind"] = "notice";
  line["message"] = std::string(message);
  return EncodeCompact(line);
}

void Output::PrintData(const std::string& payload, const Renderer& render) {
  // The spare capacity tells the fast module how far it may read past the payload: size 100 with
  // capacity 164 gives 64. A bare view promises nothing, so the other overload passes 0.
  printData(payload, payload.capacity() - payload.size(), render);
}

void Output::PrintData(std::string_view payload, const Renderer& render) { printData(payload, 0, render); }

std::optional<vidrune::Error> Output::PrintAccepted(std::string_view payload, const Renderer& render) {
  if (!filter_) {
    printData(payload, 0, render);
    return std::nullopt;
  }
  // A filter that fails: the payload goes out unfiltered and the caller gets the error.
  EndProgress();
  try {
    // The filter and encoding finish before the write starts, so when they throw, standard output
    // has none of the result and the fallback prints the payload whole.
    write(out_, filteredText(payload));
    return std::nullopt;
  } catch (const vidrune::Error& e) {
    printUnfiltered(payload, 0, render);
    return e;
  }
}

void Output::printData(std::string_view payload, std::size_t readableAfter, const Renderer& render) {
  EndProgress();
  if (filter_) {
    write(out_, filteredText(payload));
    return;
  }
  printUnfiltered(payload, readableAfter, render);
}

std::string Output::filteredText(std::string_view payload) const {
  const nlohmann::ordered_json data = filter_(payload);
  if (table_) {
    if (auto text = RenderTable(data, *table_)) return std::move(*text);
  }
  try {
    const nlohmann::json sorted = SortedCopy(data);
    return (compact_ ? EncodeCompact(sorted) : Encode(sorted)) + "\n";
  } catch (const vidrune::Error&) {
    // Only arithmetic of the expression makes such a number (sum of two 1e308): the data itself
    // keeps every literal as it came.
    throw vidrune::UsageError("query: result is not a finite number");
  }
}

void Output::printUnfiltered(std::string_view payload, std::size_t readableAfter, const Renderer& render) {
  // The payload is decoded here only when a table layout is set.
  if (table_ && printTable(DecodePayloadOrdered(payload))) return;
  if (pretty_) {
    if (render) render(*this, payload);
    return;
  }
  auto sink = [this](std::string_view piece) { write(out_, piece); };
  // When the module returns false, the decoder prints the whole payload, so it must decline before
  // giving the sink any piece.
  if (payload.size() >= kFastModuleMinBytes && fast_.Write(payload, compact_, sink, readableAfter)) return;
  JSON(DecodePayload(payload));
}

bool Output::printTable(const nlohmann::ordered_json& data) {
  if (!table_) return false;
  auto text = RenderTable(data, *table_);
  if (text) write(out_, *text);
  return text.has_value();
}

void Table::Print(Output& out) const { out.Text(Render()); }

}  // namespace vidrune::output
