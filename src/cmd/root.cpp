#include "cmd/root.hpp"

#include <cerrno>
#include <charconv>
#include <optional>
#include <sstream>

#include "build_config.hpp"
#include "cmd/commands.hpp"
#include "cmd/error_report.hpp"
#include "config/config.hpp"
#include "fast_module_record.hpp"
#include "output/output.hpp"
#include "output/progress.hpp"
#include "platform/fd_stream.hpp"
#include "query/jmespath.hpp"
#include "updatecheck/updatecheck.hpp"

namespace vidrune::cmd {

namespace {

std::string rootLongHelp() {
  return std::string("Vidrune CLI — AI-powered TikTok e-commerce video generation.\n\nGet your API key at ") +
         build::kDefaultOrigin + "/workspace?modal=settings&tab=apikeys\n" +
         "Run 'vidrune config --api-key <key>' to save it locally.";
}

// The output mode: --pretty, else --output, else VIDRUNE_OUTPUT (a person's shell may make
// pretty its default), else json.
std::string outputMode(const RootOptions& o, const Context& ctx) {
  if (o.pretty) return "pretty";
  std::string fromEnv = ctx.Env("VIDRUNE_OUTPUT");
  if (o.outputGiven || fromEnv.empty()) return o.output;
  if (fromEnv != "json" && fromEnv != "pretty") throw LocalError("VIDRUNE_OUTPUT must be one of: json, pretty");
  return fromEnv;
}

// A table's width: COLUMNS when it holds a number, else the terminal's, else 80.
size_t tableWidth(const Context& ctx) {
  const std::string columns = ctx.Env("COLUMNS");
  size_t n = 0;
  auto [end, ec] = std::from_chars(columns.data(), columns.data() + columns.size(), n);
  if (ec == std::errc() && end == columns.data() + columns.size() && n > 0) return n;
  return ctx.outColumns > 0 ? static_cast<size_t>(ctx.outColumns) : 80;
}

// Before every command: the output mode, the daily update notice, and (for commands that talk
// to the service) the API key, checked before the command's own checks. Each command declares
// what it needs where it is registered (cli::Command::needsClient, updateNotice).
void preRun(const RootOptions& o, Deps& d, cli::Command& cmd, const std::vector<std::string>& args) {
  d.out.SetMode(outputMode(o, d.ctx));
  d.out.SetCompact(o.compact);
  bool namedColumns = false;
  if (!o.query.empty()) {
    // Compiled here, so a mistyped expression fails before anything is sent or paid for.
    auto expr = std::make_shared<const query::Expression>(query::Compile(o.query));
    namedColumns = expr->EndsInMultiHash();
    d.out.SetFilter([expr](std::string_view payload) { return expr->Search(output::DecodePayloadOrdered(payload)); });
  }
  if (o.table) d.out.SetTable({d.ctx.outTerminal, tableWidth(d.ctx), namedColumns});

  if (cmd.updateNotice) updatecheck::MaybeNotify(d.ctx, d.baseURL(), build::kVersion);
  if (!cmd.needsClient(args)) return;

  std::string key = o.apiKey;
  if (key.empty()) key = d.ctx.Env("VIDRUNE_API_KEY");
  if (key.empty()) {
    try {
      key = config::Load(d.ctx).APIKey;
    } catch (const std::exception&) {
      // Only the config command reports an unreadable settings file.
    }
  }
  if (key.empty()) throw AuthError("API key not configured. Run: vidrune config --api-key <key>");
  auto made = d.clientSlot;
  d.client = [&d, key, made]() -> const client::Client& {
    if (!*made) {
      made->emplace(d.ctx, d.baseURL(), key);
      if (d.out.ProgressOn()) (*made)->uploadProgress = output::UploadReporter(d.out, d.ctx.now);
    }
    return **made;
  };
}

void setUpRoot(cli::Command& root, Deps& d) {
  auto opts = std::make_shared<RootOptions>();
  auto& pf = root.PersistentFlags();
  pf.String("api-key", &opts->apiKey, "", "Override API key (or set VIDRUNE_API_KEY env var)");
  pf.String("base-url", &opts->baseURL, "",
            std::string("Override base URL (or set VIDRUNE_BASE_URL env var, default: ") + build::kDefaultOrigin + ")");
  pf.String("output", &opts->output, "json", "Output mode: json").Given(&opts->outputGiven);
  pf.Bool("pretty", &opts->pretty, false, "");
  pf.MarkHidden("pretty");
  pf.String("query", &opts->query, "", "JMESPath expression applied to the reply's data; the result prints as JSON")
      .ToolWide("JMESPath");
  pf.MarkAssistant("query");
  pf.Bool("compact", &opts->compact, false, "Print JSON on one line");
  pf.MarkAssistant("compact");
  pf.Bool("table", &opts->table, false,
          "Print a reply holding a list of objects as a table (tab-separated when not a terminal); "
          "anything else prints as it would without --table");
  pf.MarkAssistant("table");
  root.flagErrorFunc = [](cli::Command& cmd, const Error& parseError) {
    return UsageError(std::string(parseError.what()) + "\n\n" + cmd.UsageText());
  };
  registerKorvaneCommands(root, d);
  d.baseURL = [&d, opts] { return resolveBaseURL(d.ctx, opts->baseURL); };
  root.persistentPreRun = [opts, &d](cli::Command& cmd, const std::vector<std::string>& args) {
    preRun(*opts, d, cmd, args);
  };
}

}  // namespace

std::unique_ptr<cli::Command> NewRootCommand(Deps& d) {
  auto root =
      std::make_unique<cli::Command>("vidrune", "Vidrune CLI — TikTok e-commerce video creation", rootLongHelp());
  cli::Command& r = *root;
  registerBreakdown(r, d);
  registerConfig(r, d);
  registerDownload(r, d);
  registerImage(r, d);
  registerListImages(r, d);
  registerListTasks(r, d);
  registerMcp(r, d);
  registerModels(r, d);
  registerProductVideo(r, d);
  registerQueryTask(r, d);
  registerQuote(r, d);
  registerReplicate(r, d);
  registerSkill(r, d);
  setUpRoot(r, d);
  registerUpdate(r, d);
  registerVersion(r, d);
  cli::AddDefaultCommands(r);
  r.helpTopics["agents"] = AgentsHelpTopic;
  return root;
}

std::string resolveBaseURL(const Context& ctx, const std::string& flagValue) {
  if (!flagValue.empty()) return flagValue;
  std::string v = ctx.Env("VIDRUNE_BASE_URL");
  if (!v.empty()) return v;
  try {
    v = config::Load(ctx).BaseURL;
  } catch (const std::exception&) {
    v.clear();
  }
  if (!v.empty()) return v;
  return build::kDefaultOrigin;
}

namespace {

// Output that did not arrive is a failure, except on a closed pipe: a reader that has seen
// enough (`| head -c1`) is no error.
void checkWritten(std::ostream& out) {
  const int e = platform::WriteError(out);
  if (e != 0 && e != EPIPE) throw LocalError("write standard output: " + ErrnoText(e));
}

}  // namespace

int Execute(const std::vector<std::string>& args, const Context& given) {
  const Context ctx = given.Completed();
  output::Output out(ctx.out, ctx.err);
  out.SetJSONErrors(ctx.JSONErrors());
  out.EnableProgress(output::ProgressWanted(ctx));
  out.SetProgressWidth(output::ProgressWidth(ctx));
  output::FastModule fast(build::kFastModule);
  fast.Require(ctx.Env("VIDRUNE_REQUIRE_FAST_PRINT") == "1");
  out.UseFastModule(std::move(fast));
  int status = 0;
  try {
    Deps d{ctx, out};
    auto root = NewRootCommand(d);
    // With JSON errors, what the framework writes there itself (an unknown help topic with the
    // usage) is one notice.
    std::ostringstream framework;
    try {
      cli::Execute(*root, args, *ctx.out, ctx.JSONErrors() ? framework : *ctx.err);
    } catch (const ExitStatus&) {
      checkWritten(*ctx.out);
      throw;
    }
    if (std::string text = framework.str(); !text.empty()) {
      if (text.back() == '\n') text.pop_back();
      out.Notice(text);
    }
    checkWritten(*ctx.out);
  } catch (const ExitStatus& e) {
    status = e.Status();
  } catch (const std::exception& e) {
    if (ctx.JSONErrors()) {
      const ErrorReport report = ReportError(e);
      *ctx.err << report.line << '\n';
      status = report.status;
    } else {
      out.Error(ErrorText(e));
      status = 1;
    }
  }
  out.EndProgress();
  ctx.out->flush();
  ctx.err->flush();
  return status;
}

}  // namespace vidrune::cmd
