#include "output/output.hpp"
#include "output/terminal.hpp"

#include <ostream>

#include "platform/context.hpp"
#include "platform/error.hpp"

namespace vidrune::output {
namespace {

bool pretty = false;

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
void printJSON(const J& value) {
  std::string text;
  try {
    text = Encode(value);
  } catch (const vidrune::Error&) {
    return;
  }
  write(Ctx().out, text, "\n");
}

}  // namespace

void SetMode(std::string_view mode) {
  if (mode == "json") {
    pretty = false;
  } else if (mode == "pretty") {
    pretty = true;
  } else {
    throw vidrune::Error("output must be one of: json, pretty");
  }
}

void ResetMode() { pretty = false; }
bool IsJSON() { return !pretty; }
bool IsPretty() { return pretty; }

void JSON(const nlohmann::json& value) { printJSON(value); }
void JSON(const nlohmann::ordered_json& value) { printJSON(value); }

void Line(std::string_view text) {
  if (pretty) write(Ctx().out, TerminalSafe(text), "\n");
}

void Error(std::string_view text) { write(Ctx().err, "Error: ", TerminalSafe(text), "\n"); }

void PrintData(std::string_view payload, const Renderer& render) {
  if (pretty) {
    if (render) render(payload);
    return;
  }
  JSON(DecodePayload(payload));
}

void Table::Print() const { write(Ctx().out, Render()); }

}  // namespace vidrune::output
