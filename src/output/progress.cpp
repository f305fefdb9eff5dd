/*
 * Turns upload byte counts and a task's JSON answer into one-line texts, and settles whether a run
 * shows them and how many columns they may take. UploadReporter ties the upload side together: its
 * callback times the transfer, has UploadLine word it and hands the result to Output, ending the
 * progress once everything is sent. Task answers are read leniently, so a missing or oddly shaped
 * member is left out instead of failing.
 */
#include "output/progress.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <memory>
#include <optional>

namespace vidrune::output {
namespace {

// Decimal units, as link speeds and file managers count them.
std::string bytesText(double n) {
  if (n < 1000) return fmt::format("{:.0f} B", n);
  constexpr const char* kUnits[] = {"kB", "MB", "GB", "TB"};
  std::size_t unit = 0;
  // Stops at TB, so larger amounts just grow in that unit. 20000000 becomes 20000, then 20.0, and
  // prints as "20.0 MB".
  for (n /= 1000; n >= 1000 && unit + 1 < std::size(kUnits); ++unit) n /= 1000;
  return fmt::format("{:.1f} {}", n, kUnits[unit]);
}

const nlohmann::json* member(const nlohmann::json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

// A number as a percentage; a text as the service wrote it.
std::string progressText(const nlohmann::json& p) {
  if (p.is_number_integer() || p.is_number_unsigned()) return p.dump() + "%";
  if (p.is_number_float()) return FormatV(p.get<double>()) + "%";
  if (p.is_string()) return p.get<std::string>();
  return "";
}

}  // namespace

std::optional<double> TaskPercent(const nlohmann::json& answer) {
  const nlohmann::json* p = member(answer, "progress");
  if (!p) return std::nullopt;
  double v = -1;
  if (p->is_number()) {
    v = p->get<double>();
  } else if (p->is_string()) {
    const std::string& s = p->get_ref<const std::string&>();
    char* end = nullptr;
    v = std::strtod(s.c_str(), &end);
    // Only a bare "%" may follow the number: "47" and "47%" pass, "47 %" and "soon" do not.
    if (end == s.c_str() || (*end != '\0' && std::string_view(end) != "%")) return std::nullopt;
  }
  // Written as a negation so that NaN, which strtod accepts as text, fails too, as does the -1
  // left for other JSON types.
  if (!(v >= 0 && v <= 100)) return std::nullopt;
  return v;
}

bool ProgressWanted(const Context& ctx) {
  // A dumb terminal prints the line's erase sequence as text instead of obeying it.
  return ctx.stderrTerminal && !ctx.JSONErrors() && ctx.Env("VIDRUNE_NO_PROGRESS") != "1" && ctx.Env("TERM") != "dumb";
}

std::size_t ProgressWidth(const Context& ctx) {
  return ctx.errColumns > 0 ? static_cast<std::size_t>(ctx.errColumns) - 1 : Output::kProgressWidth;
}

std::string UploadLine(uint64_t sent, uint64_t total, std::chrono::milliseconds elapsed) {
  std::string line =
      fmt::format("Uploading {} of {}", bytesText(static_cast<double>(sent)), bytesText(static_cast<double>(total)));
  // Whole division rounds down, so 100% never shows while bytes are still missing; a zero total
  // would divide by zero.
  if (total > 0) line += fmt::format(" ({}%)", sent * 100 / total);
  if (elapsed.count() > 0) line += ", " + bytesText(static_cast<double>(sent) * 1000 / elapsed.count()) + "/s";
  return line;
}

std::string TaskLine(int64_t taskId, const nlohmann::json& answer) {
  std::string line = fmt::format("Task {}:", taskId);
  const nlohmann::json* status = member(answer, "status");
  if (status && status->is_string() && !status->get<std::string>().empty()) line += " " + status->get<std::string>();
  const nlohmann::json* progress = member(answer, "progress");
  if (std::string p = progress ? progressText(*progress) : ""; !p.empty())
    line += (line.back() == ':' ? " " : ", ") + p;
  return line;
}

std::function<void(uint64_t, uint64_t)> UploadReporter(Output& out, std::function<TimePoint()> now) {
  // std::function copies its callable, so the start time sits behind a shared pointer that all
  // copies use. Clearing it at the end lets the same reporter time another upload.
  auto start = std::make_shared<std::optional<TimePoint>>();
  return [&out, now = std::move(now), start](uint64_t sent, uint64_t total) {
    const TimePoint t = now();
    if (!*start) *start = t;
    if (sent >= total) {  // all sent: what remains is the service's answer
      start->reset();
      out.EndProgress();
      return;
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(t - **start);
    if (elapsed >= kUploadQuiet) out.Progress(UploadLine(sent, total, elapsed), t);
  };
}

}  // namespace vidrune::output
