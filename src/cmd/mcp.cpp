// `vidrune mcp`: the commands as MCP tools on stdio. Every call runs its command in this
// process, as the command line would, with its data captured instead of printed: standard
// output carries the protocol alone.
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "build_config.hpp"
#include "cmd/commands.hpp"
#include "cmd/error_report.hpp"
#include "cmd/root.hpp"
#include "mcp/server.hpp"
#include "mcp/tools.hpp"
#include "platform/text.hpp"

namespace vidrune::cmd {
namespace {

// What the calls of one session share: one client (so one connection), and a context whose
// standard output is the call's capture. Calls run one at a time.
class Session {
 public:
  explicit Session(const Context& ctx) : ctx_(ctx) {
    ctx_.out = &captured_;
    ctx_.outTerminal = false;
    ctx_.stderrTerminal = false;       // the server's stderr is a log, never a progress line
    ctx_.env.erase("VIDRUNE_OUTPUT");  // a person's default; the tools answer JSON whatever it says
    // A waiting query_task sleeps between its checks: each check is a step of its progress.
    ctx_.sleep = [this, sleep = ctx.sleep](std::chrono::milliseconds d) {
      if (progress_) {
        ++checks_;
        (*progress_)(checks_, fmt::format("checked {} time{}", checks_, checks_ == 1 ? "" : "s"));
      }
      sleep(d);
    };
  }

  mcp::CallResult Call(const mcp::Tool& tool, const nlohmann::json& arguments, const mcp::Progress& progress) {
    captured_.str("");
    captured_.clear();
    progress_ = &progress;
    checks_ = 0;
    mcp::CallResult result;
    try {
      run(mcp::CommandLine(tool, arguments));
    } catch (const ExitStatus&) {
      result.isError = true;  // a waited-for task that failed or is still running: its data says which
    } catch (const std::exception& e) {
      const ErrorReport report = ReportError(e);
      progress_ = nullptr;
      return {true, nlohmann::json::parse(report.line).at("message").get<std::string>(), report.line};
    }
    progress_ = nullptr;
    result.text = text::TrimSpace(captured_.str());
    if (!result.text.empty() && result.text.front() == '{') result.structured = result.text;
    return result;
  }

 private:
  void run(const std::vector<std::string>& line) { RunLine(line, ctx_, client_); }

  Context ctx_;
  std::ostringstream captured_;
  std::shared_ptr<std::optional<client::Client>> client_ = std::make_shared<std::optional<client::Client>>();
  const mcp::Progress* progress_ = nullptr;
  int64_t checks_ = 0;
};

std::vector<std::string> splitList(const std::string& list) {
  std::vector<std::string> out;
  std::stringstream in(list);
  for (std::string item; std::getline(in, item, ',');) {
    if (item = text::TrimSpace(item); !item.empty()) out.push_back(item);
  }
  return out;
}

}  // namespace

void mcpRun(const McpOptions& o, Deps& d) {
  Deps catalogueDeps{d.ctx, d.out};  // the tree the tools describe; its commands never run
  auto catalogue = NewRootCommand(catalogueDeps);
  const std::vector<mcp::Tool> tools = mcp::MakeTools(*catalogue, splitList(o.toolsets));
  Session session(d.ctx);
  mcp::Server server(
      tools,
      [&session](const mcp::Tool& t, const nlohmann::json& args, const mcp::Progress& p) {
        return session.Call(t, args, p);
      },
      *d.ctx.out, build::kVersion);
  server.Serve(*d.ctx.in);
}

void registerMcp(cli::Command& root, Deps& d) {
  cli::Command& cmd = root.AddLazyCommand("mcp", "Serve the commands as MCP tools on stdio", [&d](cli::Command& c) {
    auto opts = std::make_shared<McpOptions>();
    c.Flags().String("toolsets", &opts->toolsets, "",
                     "Comma-separated tool groups to serve: video, tasks, research (default: all)");
    c.needsClient = [](const auto&) { return false; };  // each call makes (and shares) its own
    c.updateNotice = false;
    c.run = [opts, &d](cli::Command&, const std::vector<std::string>&) { mcpRun(*opts, d); };
  });
  cmd.hidden = true;
}

}  // namespace vidrune::cmd
