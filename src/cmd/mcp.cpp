// `vidrune mcp`: the commands as MCP tools on stdio. Every call runs its command in this
// process, as the command line would, with its data captured instead of printed: standard
// output carries the protocol alone.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "build_config.hpp"
#include "cmd/commands.hpp"
#include "cmd/error_report.hpp"
#include "cmd/mcp_spend.hpp"
#include "cmd/mcp_tasks.hpp"
#include "cmd/root.hpp"
#include "mcp/big_integers.hpp"
#include "mcp/partial_list.hpp"
#include "mcp/server.hpp"
#include "mcp/tools.hpp"
#include "mcp/words.hpp"
#include "output/output.hpp"
#include "platform/text.hpp"
#include "task/media.hpp"
#include "task/types.hpp"

namespace vidrune::cmd {
namespace {

// The longest one call waits for a task: hosts give up on a request after 60 s unless told
// otherwise, and a task still running is then a normal answer that says to ask again.
constexpr int64_t kLongestWaitSeconds = 50;
// Hosts that reset their time-out on progress see some at least this often while a call waits.
constexpr std::chrono::seconds kProgressEvery{15};

// The progress of one waiting call, from the task's own states: its percentage (of 100) when
// the answers have one, else the seconds waited. The value only grows, and a pause longer than
// kProgressEvery still shows a step.
class WaitProgress {
 public:
  WaitProgress(const mcp::Progress& report, std::function<TimePoint()> now)
      : report_(report), now_(std::move(now)), start_(now_()) {}

  void State(const std::string& status, std::optional<double> percent) {
    status_ = status.empty() ? "waiting" : status;
    percent_ = percent;
    send(true);
  }
  void Paused() { send(false); }

 private:
  void send(bool newState) {
    const TimePoint now = now_();
    if (!newState && sentAt_ && now - *sentAt_ < kProgressEvery) return;
    const double waited = std::chrono::duration<double>(now - start_).count();
    double value = percent_ ? *percent_ : std::floor(waited);
    if (last_ && value <= *last_) {
      if (!newState && !percent_) return;  // the seconds have not moved on yet
      value = *last_ + 0.1;                // same percentage: a small step still shows the wait goes on
    }
    const std::string message = percent_ ? fmt::format("{}, {}%", status_, output::FormatV(*percent_))
                                         : fmt::format("{}, {} s", status_, static_cast<int64_t>(waited));
    report_(value, percent_ ? std::optional<double>(100) : std::nullopt, message);
    last_ = value;
    sentAt_ = now;
  }

  const mcp::Progress& report_;
  std::function<TimePoint()> now_;
  TimePoint start_;
  std::string status_ = "waiting";
  std::optional<double> percent_;
  std::optional<double> last_;
  std::optional<TimePoint> sentAt_;
};

// Where one call runs: its context and the client made in it. A lane is kept between calls,
// one per call running at once, so its client keeps its connection warm; the client reads the
// lane's context, so that stays where it is while the next call fills it in anew.
struct Lane {
  Context ctx;
  std::shared_ptr<std::optional<client::Client>> client = std::make_shared<std::optional<client::Client>>();
};

class Lanes {
 public:
  std::unique_ptr<Lane> Take() {
    std::lock_guard lock(mu_);
    if (free_.empty()) return std::make_unique<Lane>();
    std::unique_ptr<Lane> lane = std::move(free_.back());
    free_.pop_back();
    return lane;
  }
  void Give(std::unique_ptr<Lane> lane) {
    std::lock_guard lock(mu_);
    free_.push_back(std::move(lane));
  }

 private:
  std::mutex mu_;
  std::vector<std::unique_ptr<Lane>> free_;
};

// How long a call made as an MCP task follows a generation: to its end, in practice.
constexpr int64_t kFollowSeconds = 24 * 3600;

// The arguments a call runs with. Over MCP a wait is cut to kLongestWaitSeconds, within a host's
// time-out; a call made as a task has no host waiting on it, so its wait goes to the task's end.
nlohmann::json runArguments(const mcp::Tool& tool, const nlohmann::json& arguments, bool untilDone) {
  if (tool.name != "query_task" || !arguments.is_object()) return arguments;
  const std::optional<int64_t> given = mcp::IntegerArgument(arguments, "wait");
  nlohmann::json out = arguments;
  if (untilDone && !given) out["wait"] = kFollowSeconds;
  if (!untilDone && given && *given > kLongestWaitSeconds) out["wait"] = kLongestWaitSeconds;
  return out;
}

// The task an answer is about: its `taskId`, or `id` (an image's), a number or its digits; ""
// when it has none.
std::string taskOf(const std::string& answer) {
  const nlohmann::json doc = nlohmann::json::parse(answer, nullptr, false);
  for (const char* key : {"taskId", "id"}) {
    if (!doc.is_object() || !doc.contains(key)) continue;
    if (const auto id = mcp::IntegerArgument(doc[key])) return std::to_string(*id);
  }
  return "";
}

// A failed call as a result: the JSON error object, in the protocol's words (arguments and
// tools, not flags and command lines).
mcp::CallResult failure(const std::exception& e) {
  ErrorDoc d = ErrorDocOf(e);
  nlohmann::json& doc = d.doc;
  doc["message"] = mcp::ProtocolWords(doc["message"].get<std::string>());
  const std::string hint = doc["hint"].get<std::string>();
  // The kind's own hint speaks of command lines: a tool's caller gets its counterpart.
  const std::string own = hint == d.kind.hint ? mcp::ToolHint(d.kind.name) : "";
  doc["hint"] = own.empty() ? mcp::ProtocolWords(hint) : own;
  return {true, doc["message"].get<std::string>(), mcp::BigIntegersAsStrings(output::EncodeCompact(doc)), ""};
}

// The media of a completed task's answer, as resource links.
std::vector<mcp::Link> linksOf(const std::string& answer) {
  std::vector<mcp::Link> links;
  for (task::Media& m : task::MediaOf(nlohmann::json::parse(answer, nullptr, false)))
    links.push_back({std::move(m.url), std::move(m.name), std::move(m.mimeType)});
  return links;
}

// What the calls of one session share: the context they start from and the clients they keep.
// Each call has its own captured output, progress and cancellation; calls run side by side.
class Session {
 public:
  Session(const Context& ctx, std::optional<int64_t> budget) : base_(ctx), budget_(budget) {
    base_.outTerminal = false;
    base_.inTerminal = false;           // standard input carries the protocol: nobody types answers there
    base_.stderrTerminal = false;       // the server's stderr is a log, never a progress line
    base_.env.erase("VIDRUNE_OUTPUT");  // a person's default; the tools answer JSON whatever it says
  }

  mcp::CallResult Call(const mcp::Tool& tool, const nlohmann::json& arguments, const mcp::Call& call) {
    const auto alone = [this, &call](const std::vector<std::string>& line) { return runAlone(call, line); };
    if (mcptasks::ListsEveryType(tool, arguments)) return mcptasks::ListEveryType(tool, arguments, alone);
    const mcpspend::Guarded guard =
        mcpspend::Guard(tool, mcptasks::WithCachedType(base_, tool, arguments), call, budget_, alone);
    if (guard.instead) return *guard.instead;
    std::unique_ptr<Lane> lane = lanes_.Take();
    const nlohmann::json args = runArguments(tool, guard.arguments, call.untilDone);
    std::string partial;  // what a research reply holding part of its list says of it
    auto seen = [&](std::string_view data) { partial = mcp::PartialListNote(tool, args, data); };
    Ran result = run(
        *lane, call, [&] { return mcp::CommandLine(tool, args, guard.approved); }, seen);
    mcpspend::Settle(guard, result.call, budget_);
    // Made as a task, a submission goes on: its generation is followed to the end.
    const task::Type* type = task::ByCommand(tool.words.front());
    bool followed = false;
    if (call.untilDone && type && !result.call.isError) {
      if (const std::string id = taskOf(result.call.text); !id.empty()) {
        result = run(*lane, call, [&] {
          return std::vector<std::string>{"query_task", "--compact", "--task-id=" + id,
                                          "--type=" + std::string(type->name),
                                          "--wait=" + std::to_string(kFollowSeconds)};
        });
        followed = true;
      }
    }
    // A task's answer (small): what a finished one made, as links beside it.
    if ((tool.name == "query_task" || followed) && !result.call.isError && result.call.structuredIsText)
      result.call.links = linksOf(result.call.text);
    lane->ctx = base_;  // nothing of this call stays behind: its stream and progress are gone
    lanes_.Give(std::move(lane));
    if (result.waitedOut) {
      // Still running after the longest wait: a normal answer, and what to do next.
      std::string id = taskOf(result.call.text);
      if (const auto given = mcp::IntegerArgument(arguments, "task_id"); id.empty() && given)
        id = std::to_string(*given);
      result.call.note =
          fmt::format("The task is still running. Call query_task again with task_id {} to go on waiting.",
                      id.empty() ? "the same" : id);
    }
    if (!result.call.isError && result.call.note.empty()) result.call.note = std::move(partial);
    return result.call;
  }

 private:
  // One command line in a lane of its own, beside the call's own.
  mcp::CallResult runAlone(const mcp::Call& call, const std::vector<std::string>& line) {
    std::unique_ptr<Lane> lane = lanes_.Take();
    mcp::CallResult r = run(*lane, call, [&line] { return line; }).call;
    lane->ctx = base_;
    lanes_.Give(std::move(lane));
    return r;
  }

  struct Ran {
    mcp::CallResult call;
    bool waitedOut = false;  // a wait that ended with the task still running
  };

  // One command line, as the MCP call runs it: its own captured output, progress from the
  // task's states, the host's cancellation, and `replyData` told a commerce reply's data.
  Ran run(Lane& lane, const mcp::Call& call, const std::function<std::vector<std::string>()>& line,
          std::function<void(std::string_view)> replyData = nullptr) {
    std::ostringstream captured;
    Context& ctx = lane.ctx;
    ctx = base_;
    ctx.out = &captured;
    ctx.cancel = call.cancel;
    ctx.replyData = std::move(replyData);
    WaitProgress progress(call.progress, ctx.now);
    ctx.taskState = [&progress](const std::string& status, std::optional<double> percent) {
      progress.State(status, percent);
    };
    ctx.sleep = [&progress, sleep = base_.sleep](std::chrono::milliseconds d) {
      sleep(d);
      progress.Paused();
    };
    Ran result;
    try {
      RunLine(line(), ctx, lane.client);
    } catch (const ExitStatus& e) {
      result.waitedOut = e.Status() == kExitWaitTimedOut;
      result.call.isError = !result.waitedOut;  // the task failed: its data says how
    } catch (const std::exception& e) {
      result.call = failure(e);
      return result;
    }
    std::string text = std::move(captured).str();
    // The line's end goes; a reply of megabytes is not copied to drop it.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    result.call.text = mcp::BigIntegersAsStrings(std::move(text));
    if (!result.call.text.empty() && result.call.text.front() == '{') result.call.structuredIsText = true;
    return result;
  }

  Context base_;
  Lanes lanes_;
  mcpspend::Budget budget_;
};

std::vector<std::string> splitList(const std::string& list) {
  std::vector<std::string> out;
  std::stringstream in(list);
  for (std::string item; std::getline(in, item, ',');) {
    if (item = text::TrimSpace(item); !item.empty()) out.push_back(item);
  }
  return out;
}

// What the instructions add when research tools are held back: that they exist, and how the
// user has them served.
std::string heldBack(size_t n) {
  if (n == 0) return "";
  return fmt::format(
      "{} more research tools (trends, comments, a creator's or seller's videos, lives, ...) exist: the user "
      "turns them on in this server's settings (toolsets all, or research).",
      n);
}

}  // namespace

// --budget, else VIDRUNE_MCP_BUDGET; none when neither sets one. A bundle's host passes the
// placeholder of a setting its user left blank as it stands ("${user_config.budget}"): none too.
std::optional<int64_t> budgetOf(const McpOptions& o, const Context& ctx) {
  if (o.budgetGiven) {
    if (o.budget < 0) throw UsageError("--budget must be 0 or more credits");
    return o.budget;
  }
  const std::string v = ctx.Env("VIDRUNE_MCP_BUDGET");
  if (v.empty() || (v.starts_with("${") && v.ends_with("}"))) return std::nullopt;
  int64_t n = 0;
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || end != v.data() + v.size() || n < 0)
    throw UsageError("VIDRUNE_MCP_BUDGET must be a whole number of credits");
  return n;
}

void mcpRun(const McpOptions& o, Deps& d) {
  Deps catalogueDeps{d.ctx, d.out};  // the tree the tools describe; its commands never run
  auto catalogue = NewRootCommand(catalogueDeps);
  std::vector<mcp::Tool> tools = mcp::MakeTools(*catalogue, splitList(o.toolsets));
  std::vector<std::string> refused;
  if (o.readOnly) {
    for (const mcp::Tool& t : tools) {
      if (t.command->tool.spends) refused.push_back(t.name);
    }
    std::erase_if(tools, [](const mcp::Tool& t) { return t.command->tool.spends; });
  }
  Session session(d.ctx, budgetOf(o, d.ctx));
  mcp::Server server(
      tools,
      [&session](const mcp::Tool& t, const nlohmann::json& args, const mcp::Call& c) {
        // Whatever a call meets ends as its own failed result: an answer of an odd shape never
        // takes down the worker, and every call in flight with it.
        try {
          return session.Call(t, args, c);
        } catch (const std::exception& e) {
          return failure(e);
        }
      },
      *d.ctx.out, build::kVersion, heldBack(mcp::ResearchNotServed(*catalogue, tools)));
  server.AskUsers(o.confirm != "never");
  for (const std::string& name : refused) {
    server.Refuse(name, name + " spends credits, and this server was started read-only: it serves no such tool");
  }
  server.Serve(*d.ctx.in);
}

void registerMcp(cli::Command& root, Deps& d) {
  cli::Command& cmd = root.AddLazyCommand("mcp", "Serve the commands as MCP tools on stdio", [&d](cli::Command& c) {
    auto opts = std::make_shared<McpOptions>();
    c.Flags().String("toolsets", &opts->toolsets, "",
                     "Comma-separated tool groups to serve: video, tasks, core (the main research tools), "
                     "research (all of them), all (default: video,tasks,core)");
    c.Flags()
        .Int64("budget", &opts->budget, 0,
               "Credits this session may spend at most (or VIDRUNE_MCP_BUDGET); a submission past it is refused")
        .Given(&opts->budgetGiven);
    c.Flags().Bool("read-only", &opts->readOnly, false, "Serve no tool that spends credits");
    c.Flags()
        .String("confirm", &opts->confirm, "auto",
                "Ask the user through the host before anything is spent, when the host can ask (auto), or never")
        .Choices({"auto", "never"});
    c.needsClient = [](const auto&) { return false; };  // each call makes (and shares) its own
    c.updateNotice = false;
    c.run = [opts, &d](cli::Command&, const std::vector<std::string>&) { mcpRun(*opts, d); };
  });
  cmd.hidden = true;
}

}  // namespace vidrune::cmd
