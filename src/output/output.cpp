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
  os->clear();
}

template <class J>
void printJSON(std::ostream* os, const J& value, bool compact) {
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
    throw vidrune::Error("output must be one of: json, pretty");
  }
}

void Output::JSON(const nlohmann::json& value) { printJSON(out_, value, compact_); }
void Output::JSON(const nlohmann::ordered_json& value) { printJSON(out_, value, compact_); }

void Output::Line(std::string_view text) {
  if (pretty_) write(out_, TerminalSafe(text), "\n");
}

void Output::Text(std::string_view text) { write(out_, text); }

void Output::Error(std::string_view text) { write(err_, "Error: ", TerminalSafe(text), "\n"); }

void Output::Notice(std::string_view text, const nlohmann::json& members) {
  if (jsonErrors_) {
    write(err_, NoticeLine(text, members), "\n");
  } else {
    write(err_, TerminalSafe(text), "\n");
  }
}

std::string NoticeLine(std::string_view message, const nlohmann::json& members) {
  nlohmann::json line = members;
  line["kind"] = "notice";
  line["message"] = std::string(message);
  return EncodeCompact(line);
}

void Output::PrintData(const std::string& payload, const Renderer& render) {
  printData(payload, payload.capacity() - payload.size(), render);
}

void Output::PrintData(std::string_view payload, const Renderer& render) { printData(payload, 0, render); }

void Output::printData(std::string_view payload, std::size_t readableAfter, const Renderer& render) {
  if (filter_) {
    JSON(filter_(payload));
    return;
  }
  if (pretty_) {
    if (render) render(*this, payload);
    return;
  }
  auto sink = [this](std::string_view piece) { write(out_, piece); };
  if (payload.size() >= kFastModuleMinBytes && fast_.Write(payload, compact_, sink, readableAfter)) return;
  JSON(DecodePayload(payload));
}

void Table::Print(Output& out) const { out.Text(Render()); }

}  // namespace vidrune::output
