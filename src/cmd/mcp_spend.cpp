#include "cmd/mcp_spend.hpp"

#include <fmt/format.h>

#include "cmd/error_report.hpp"
#include "output/output.hpp"

namespace vidrune::cmd::mcpspend {
namespace {

using Json = nlohmann::json;

// A failure as the JSON error object, for a refusal made here rather than by a command.
mcp::CallResult refusal(const std::string& message, const char* kind, const std::string& hint, const Json& data) {
  return {true, message, output::EncodeCompact(ErrorObject(message, kind, false, hint, data)), ""};
}

// A whole number member of an answer, when it has one.
std::optional<int64_t> integerOf(const Json& obj, const char* key) {
  if (!obj.is_object()) return std::nullopt;
  const auto it = obj.find(key);
  if (it == obj.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<int64_t>();
}

std::string textOf(const Json& obj, const char* key) {
  if (!obj.is_object()) return "";
  const auto it = obj.find(key);
  if (it == obj.end()) return "";
  return it->is_string() ? it->get<std::string>() : it->dump();
}

// What the user is asked about a video: the tool, its model and parameters, the cost and the
// balance it leaves.
std::string videoQuestion(const mcp::Tool& tool, const Json& fields, int64_t cost, std::optional<int64_t> balance) {
  std::string what = fmt::format("{}: model {}", tool.name, textOf(fields, "model"));
  if (const std::string d = textOf(fields, "duration"); !d.empty()) what += fmt::format(", {} s", d);
  if (const std::string r = textOf(fields, "resolution"); !r.empty()) what += ", " + r;
  if (const std::string e = textOf(fields, "enhance_target"); !e.empty()) what += ", enhanced to " + e;
  what += fmt::format(". This costs {} credits", cost);
  if (balance) what += fmt::format(" of your {}, leaving {}", *balance, *balance - cost);
  return what + ". Submit it?";
}

std::string imageQuestion(const Json& fields) {
  return fmt::format(
      "image: \"{}\". The service charges for each image it makes; the cost shows in your balance "
      "afterwards. Submit it?",
      textOf(fields, "prompt"));
}

// The dry run of the call: its quote (video) and fields, exactly as the call would send them.
struct Preview {
  bool invalid = false;  // the arguments do not make a command line: the call itself says why
  std::optional<mcp::CallResult> failed;
  Json fields;
  std::optional<int64_t> cost, balance;
};

Preview preview(const mcp::Tool& tool, const Json& arguments, bool approved, const mcp::LineRunner& run) {
  Preview p;
  std::vector<std::string> line;
  try {
    line = mcp::CommandLine(tool, arguments, approved);
  } catch (const Error&) {
    p.invalid = true;
    return p;
  }
  line.push_back("--dry-run");
  mcp::CallResult r = run(line);
  if (r.isError) {
    p.failed = std::move(r);  // the submission would be refused the same way
    return p;
  }
  const Json doc = Json::parse(r.text, nullptr, false);
  if (!doc.is_object()) return p;
  p.fields = doc.value("fields", Json::object());
  const Json quote = doc.value("quote", Json::object());
  p.cost = integerOf(quote, "totalCredits");
  p.balance = integerOf(quote, "remainingCredits");
  return p;
}

}  // namespace

std::optional<int64_t> Budget::Hold(int64_t cost) {
  std::lock_guard lock(mu_);
  if (!limit_) return std::nullopt;
  const int64_t left = *limit_ - spent_ - held_;
  if (cost > left || left <= 0) return std::max<int64_t>(left, 0);
  held_ += cost;
  return std::nullopt;
}

void Budget::Settle(int64_t held, std::optional<int64_t> spent) {
  std::lock_guard lock(mu_);
  held_ -= held;
  spent_ += spent.value_or(0);
}

int64_t Budget::Spent() {
  std::lock_guard lock(mu_);
  return spent_;
}

Guarded Guard(const mcp::Tool& tool, const Json& arguments, const mcp::Call& call, Budget& budget,
              const mcp::LineRunner& run) {
  Guarded g{std::nullopt, arguments, false, 0};
  const bool spends = tool.command && tool.command->tool.spends;
  // Only the commands that preview themselves are quoted and put to the user; another's cost is
  // what it spends.
  const bool previews = spends && tool.command->Flags().Lookup("dry-run") != nullptr;
  const bool asks = call.ask && previews;
  if (!spends || (!asks && !budget.Limited())) return g;

  const Preview p = previews ? preview(tool, arguments, asks, run) : Preview{};
  if (p.invalid) return g;  // nothing held or asked: the call fails on its arguments
  g.guarded = true;
  if (p.failed) {
    g.instead = p.failed;
    return g;
  }
  const int64_t cost = p.cost.value_or(0);  // an image has no quote: only what is spent counts
  if (const auto left = budget.Hold(cost)) {
    g.instead =
        refusal(fmt::format("this session's budget of {} credits has {} left: not enough for this {} ({} credits)",
                            budget.Limit(), *left, tool.name, cost),
                "budget", "Tell the user the session's budget is spent; nothing was submitted.",
                {{"budget", budget.Limit()}, {"spent", budget.Spent()}, {"left", *left}, {"cost", cost}});
    return g;
  }
  g.held = cost;
  if (!asks) return g;

  const mcp::Answer answer =
      call.ask(p.cost ? videoQuestion(tool, p.fields, cost, p.balance) : imageQuestion(p.fields));
  if (answer.action != "accept") {
    budget.Settle(g.held, std::nullopt);
    g.held = 0;
    g.instead = refusal("the user declined: nothing was submitted and nothing spent", "declined",
                        "Do not submit this again unless the user asks for it.", nullptr);
    return g;
  }
  g.approved = true;
  if (p.cost && g.arguments.is_object() && !tool.approval.empty())
    g.arguments[tool.approval] = cost;  // what the user approved
  return g;
}

void Settle(const Guarded& g, const mcp::CallResult& result, Budget& budget) {
  if (!g.guarded) return;  // nothing held; a research reply of megabytes is not read again
  std::optional<int64_t> spent;
  if (!result.isError) {
    const Json reply = Json::parse(result.text, nullptr, false);
    spent = integerOf(reply, "totalCredits");
    if (!spent) spent = integerOf(reply, "costCredits");
    if (!spent) spent = g.held;
  }
  budget.Settle(g.held, spent);
}

}  // namespace vidrune::cmd::mcpspend
