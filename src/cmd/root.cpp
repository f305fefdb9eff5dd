/*
 * Builds the command tree and runs one command line through it. Execute completes the context,
 * calls RunLine and turns what it throws into an exit status. RunLine makes the output and the
 * Deps, has NewRootCommand register the commands on them, and lets cli::Execute pick and run one.
 * Before that command's handler, preRun moves the parsed RootOptions into the Deps: output mode,
 * filter, settings and a client factory. The handlers and preRun hold references to the Deps, so
 * it has to outlive the tree.
 */
#include "cmd/root.hpp"

#include <cerrno>
#include <charconv>
#include <optional>
#include <sstream>

#include "build_config.hpp"
#include "cmd/commands.hpp"
#include "cmd/error_report.hpp"
#include "config/settings.hpp"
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
  // The default of --output is also "json", so the text alone can't show whether it was typed;
  // outputGiven does. With VIDRUNE_OUTPUT=pretty, a typed `--output json` still gives json, while
  // no flag gives pretty. A bad value in the variable goes unnoticed when a flag decides.
  if (o.outputGiven || fromEnv.empty()) return o.output;
  if (fromEnv != "json" && fromEnv != "pretty") throw LocalError("VIDRUNE_OUTPUT must be one of: json, pretty");
  return fromEnv;
}

// A table's width: COLUMNS when it holds a number, else the terminal's, else 80.
size_t tableWidth(const Context& ctx) {
  const std::string columns = ctx.Env("COLUMNS");
  size_t n = 0;
  // The number must fill the whole variable: "120" gives 120, while "120x" stops early, and "",
  // "-5" or a value too large for size_t sets ec. These, and 0, fall through to the terminal's
  // width.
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
  // Before anything is sent or paid for.
  const bool namedColumns = !o.query.empty() && SetQuery(d.out, o.query);
  // Comes after the query, whose result decides namedColumns: false without --query, since the &&
  // then skips SetQuery.
  if (o.table) d.out.SetTable({d.ctx.outTerminal, tableWidth(d.ctx), namedColumns});

  // Made before the branch below because both kinds of command need the base URL for the update
  // notice.
  d.settings = std::make_shared<config::Settings>(d.ctx, o.apiKey, o.baseURL);
  // The arguments are passed along, so a command may need the service for some of them and not for
  // others. One that needs none leaves here: no key is asked for and d.client is not set by this
  // step.
  if (!cmd.needsClient(args)) {
    if (cmd.updateNotice) updatecheck::MaybeNotify(d.ctx, d.settings->BaseURL(), build::kVersion);
    return;
  }
  // The version question goes beside the command's own request; its notice still comes before
  // anything the command prints.
  if (cmd.updateNotice) {
    // Start may give null, and then nothing is hooked in. Otherwise the callback shares ownership
    // of the check, which keeps it alive after this block ends.
    std::shared_ptr<updatecheck::Check> check =
        updatecheck::Check::Start(d.ctx, d.settings->BaseURL(), build::kVersion);
    if (check) d.out.BeforePrinting([check] { check->Finish(); });
  }

  // Read now rather than in the factory below, so a missing key fails before the command's handler
  // starts, even if that handler would never have asked for the client.
  const std::string key = d.settings->APIKey();
  if (key.empty()) throw AuthError("API key not configured. Run: vidrune config --api-key <key>");
  auto made = d.clientSlot;
  // Only a factory is set here; the client is made on the first call and later calls return the
  // same one. The factory shares the slot, so when RunLine's caller passes a slot that an earlier
  // line filled, that client is returned and nothing is built.
  d.client = [&d, key, made]() -> const client::Client& {
    if (!*made) {
      made->emplace(d.ctx, d.settings->BaseURL(), key);
      if (d.out.ProgressOn()) (*made)->uploadProgress = output::UploadReporter(d.out, d.ctx.now);
    }
    return **made;
  };
}

// The flags write through pointers into opts, and preRun reads it after parsing. opts is therefore
// shared: root.bound and the pre-run lambda both hold it, so it lives on after this function
// returns.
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
      .ToolWide("");  // the MCP server's instructions say it once for every tool
  pf.MarkAssistant("query",
                   "  --query EXPR     JMESPath expression applied to the reply's data before\n"
                   "                   printing; the result prints as JSON in either output mode.\n"
                   "                   A bad expression fails with \"Error: query: ...\" (exit 1).\n");
  pf.Bool("compact", &opts->compact, false, "Print JSON on one line");
  pf.MarkAssistant("compact",
                   "  --compact        JSON on one line.\n"
                   "  e.g. vidrune product rank ... --query 'list[].{id: product_id, name: title}' --compact\n");
  pf.Bool("table", &opts->table, false,
          "Print a reply holding a list of objects as a table (tab-separated when not a terminal); "
          "anything else prints as it would without --table");
  pf.MarkAssistant("table",
                   "  --table          The data (after --query) as a table when it is a list of\n"
                   "                   objects or an object holding one (its other scalar members\n"
                   "                   print above as key: value). Columns in the order of a\n"
                   "                   --query multi-select hash; else rank, what people compare\n"
                   "                   of creators, products, tasks and models, the rows' id,\n"
                   "                   names, the rest. On a terminal as many columns as fit its\n"
                   "                   width (COLUMNS wins), the rest named in a last line,\n"
                   "                   decimals lined up, rates as percentages; piped,\n"
                   "                   tab-separated values with a header row. Anything else\n"
                   "                   prints as it would without --table.\n");
  // A parse error is rethrown by type as a UsageError, with the usage text of the command added
  // after a blank line.
  root.flagErrorFunc = [](cli::Command& cmd, const Error& parseError) {
    return UsageError(std::string(parseError.what()) + "\n\n" + cmd.UsageText());
  };
  registerKorvaneCommands(root, d);
  root.bound.push_back(opts);
  root.persistentPreRun = [opts, &d](cli::Command& cmd, const std::vector<std::string>& args) {
    preRun(*opts, d, cmd, args);
  };
}

}  // namespace

// Compile comes first, so an expression that fails to compile leaves the output without a new
// filter. The filter runs later, once for a payload to be printed, and shares ownership of the
// compiled expression, which would otherwise be gone by then.
bool SetQuery(output::Output& out, const std::string& expression) {
  auto expr = std::make_shared<const query::Expression>(query::Compile(expression));
  out.SetFilter([expr](std::string_view payload) { return expr->Search(output::DecodePayloadOrdered(payload)); });
  return expr->EndsInMultiHash();
}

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
  // The lambda keeps a reference to the command itself, not to the local unique_ptr. Returning the
  // pointer moves ownership but not the command, so the reference stays good for the tree's
  // lifetime.
  r.helpTopics["agents"] = [&r] { return AgentsHelpTopic(r); };
  return root;
}

namespace {

// Output that did not arrive is a failure, except on a closed pipe: a reader that has seen
// enough (`| head -c1`) is no error.
void checkWritten(std::ostream& out) {
  const int e = platform::WriteError(out);
  if (e != 0 && e != EPIPE) throw LocalError("write standard output: " + ErrnoText(e));
}

}  // namespace

void RunLine(const std::vector<std::string>& args, const Context& ctx,
             std::shared_ptr<std::optional<client::Client>> clientSlot) {
  output::Output out(ctx.out, ctx.err);
  out.SetJSONErrors(ctx.JSONErrors());
  out.EnableProgress(output::ProgressWanted(ctx));
  out.SetProgressWidth(output::ProgressWidth(ctx));
  output::FastModule fast(build::kFastModule);
  // Exactly "1" turns this on; "true" or "yes" does not.
  fast.Require(ctx.Env("VIDRUNE_REQUIRE_FAST_PRINT") == "1");
  out.UseFastModule(std::move(fast));
  // Whatever ends the run, the progress line goes before the caller prints anything more.
  struct EraseProgress {
    output::Output& out;
    ~EraseProgress() { out.EndProgress(); }
  } erase{out};

  // Declared before root, so that the tree, whose handlers refer to d, is destroyed first. The
  // eraser above was declared earlier still and ends the progress line after both are gone, while
  // out still exists.
  Deps d{ctx, out};
  // preRun dereferences the slot, so a null argument must not replace the one Deps starts with.
  if (clientSlot) d.clientSlot = std::move(clientSlot);
  auto root = NewRootCommand(d);
  // With JSON errors, what the framework writes there itself (an unknown help topic with the
  // usage) is one notice.
  std::ostringstream framework;
  try {
    cli::Execute(*root, args, *ctx.out, ctx.JSONErrors() ? framework : *ctx.err);
  } catch (const ExitStatus&) {
    // A command that ends with its own status has printed its result, so that output is checked
    // too. If it did not arrive, the LocalError thrown here takes the place of the ExitStatus.
    checkWritten(*ctx.out);
    throw;
  }
  if (std::string text = framework.str(); !text.empty()) {
    if (text.back() == '\n') text.pop_back();
    out.Notice(text);
  }
  checkWritten(*ctx.out);
}

int Execute(const std::vector<std::string>& args, const Context& given) {
  const Context ctx = given.Completed();
  int status = 0;
  try {
    RunLine(args, ctx);
  } catch (const ExitStatus& e) {
    // Nothing is printed here: the command has already said what it had to say.
    status = e.Status();
  } catch (const std::exception& e) {
    if (ctx.JSONErrors()) {
      // In JSON form the status comes from the report and depends on the kind of error; the plain
      // form below gives 1 for any of them.
      const ErrorReport report = ReportError(e);
      *ctx.err << report.line << '\n';
      status = report.status;
    } else {
      // RunLine's own output went away as the exception left it, with the progress line ended, so
      // a new one is made for this message.
      output::Output(ctx.out, ctx.err).Error(ErrorText(e));
      status = 1;
    }
  }
  ctx.out->flush();
  ctx.err->flush();
  return status;
}

}  // namespace vidrune::cmd
