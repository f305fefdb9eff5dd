/*
 * Updates the program by fetching an installer script over HTTP and running it in a child process.
 * Unless a source or force is given, the built-in version is first compared with the latest one,
 * and the run ends early when nothing newer is found. Otherwise control passes through the
 * interpreter lookup, the download, a temporary file and the child, and the result object is
 * printed last. A failure in one of those steps is thrown, so the success result is not printed.
 */
#include "cmd/update.hpp"

#include <memory>
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "build_config.hpp"
#include "client/transport.hpp"
#include "cmd/commands.hpp"
#include "cmd/installer_url.hpp"
#include "output/output.hpp"
#include "platform/context.hpp"
#include "platform/error.hpp"
#include "platform/process.hpp"
#include "platform/temp_file.hpp"
#include "updatecheck/updatecheck.hpp"

namespace vidrune::cmd {

namespace {

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

constexpr std::chrono::seconds kDownloadTimeout{30};

// Runs the interpreter on the script with the run's environment and waits for it. Its
// standard output goes to `outStream`, its standard error to the run's standard error.
void runInstaller(Deps& d, const InstallerRunner& runner, const std::string& script, std::ostream* outStream) {
  platform::SpawnRequest req;
  req.argv.push_back(runner.interpreter);
  req.argv.insert(req.argv.end(), runner.args.begin(), runner.args.end());
  // The script's path must come last: PowerShell's -File takes the argument after it as the
  // script, and bash takes its first plain argument.
  req.argv.push_back(script);
  // The installer has no use for the API key: it stays out of the child's environment.
  for (std::string& entry : EnvStrings(d.ctx)) {
    // The "=" is part of the prefix, so a longer variable name that merely begins the same way is
    // still passed on.
    if (!entry.starts_with("VIDRUNE_API_KEY=")) req.env.push_back(std::move(entry));
  }
  req.out = outStream;
  req.err = d.ctx.err;
  // With JSON errors every line on standard error is a JSON object: the installer's lines
  // there are collected and passed on as notices once it has ended.
  std::ostringstream collected;
  if (d.ctx.JSONErrors()) {
    // This test has to come before req.err is replaced. In JSON mode updateRun hands in the error
    // stream as outStream, so both pointers are equal here; tested later they would differ, and
    // the installer's standard output would reach standard error as raw text.
    if (req.out == req.err) req.out = &collected;
    req.err = &collected;
  }
  // With nothing collected, as in a run without JSON errors, the loop body never runs, so both
  // calls below can be unconditional. A last line without a newline is still passed on.
  auto passOn = [&d, &collected] {
    std::istringstream lines(collected.str());
    for (std::string line; std::getline(lines, line);) d.out.Notice(line);
  };
  // Text still buffered in these two streams goes out before the child starts, so it can't show up
  // after the installer's own lines.
  d.ctx.out->flush();
  d.ctx.err->flush();
  try {
    d.spawn(req);
  } catch (const Error& e) {
    // The installer's own messages come out before the error is thrown, so they precede the
    // failure they may explain.
    passOn();
    throw LocalError("installer failed", e.what());
  }
  passOn();
}

void printResult(output::Output& out, const nlohmann::json& result, const output::Renderer& render) {
  out.PrintData(result.dump(), render);
}

std::string updateLongHelp();
// Downloads the installer script (30-second limit, no API key or provenance headers).
std::string fetchInstaller(const Context& ctx, const std::string& url);

}  // namespace

void updateRun(const UpdateOptions& o, Deps& d) {
  const std::string& source = o.source;
  const bool force = o.force;
  const std::string baseURL = d.settings->BaseURL();
  const std::string current = build::kVersion;

  std::string installerURL = source;
  if (installerURL.empty()) {
    std::string base = baseURL;
    while (!base.empty() && base.back() == '/') base.pop_back();
    // A given source is used as it stands. Otherwise the base loses all its trailing slashes
    // first, so a base ending in "//" still yields one slash before "cli" or "cli.ps1".
    installerURL = base + (kWindows ? "/cli.ps1" : "/cli");
  }

  if (source.empty() && !force) {
    try {
      std::string latest = updatecheck::Latest(d.ctx, baseURL);
      // Both versions must parse as semver before the installer may be skipped; a build with some
      // other version text goes on to install. An older latest counts as up to date too: with
      // 1.4.0 published and 1.5.0 running, nothing is installed.
      if (updatecheck::IsSemver(latest) && updatecheck::IsSemver(current) && !updatecheck::IsNewer(latest, current)) {
        printResult(d.out, {{"updated", false}, {"upToDate", true}, {"version", current}},
                    [&](output::Output& out, std::string_view) {
                      out.Line(fmt::format("vidrune is already up to date ({}).", current));
                    });
        return;
      }
    } catch (const std::exception&) {
      // Without a known latest version the installer decides.
    }
  }

  // The lookup comes before the download, so a machine without a usable interpreter fails before
  // the script is fetched or a temporary file is made.
  InstallerRunner runner = resolveInstallerRunner(d.ctx.Env("PATH"), kWindows);
  std::string script = fetchInstaller(d.ctx, installerURL);
  // Declared at function level so that the file object outlives runInstaller, which needs the path
  // until the child has ended.
  platform::TempFile file(d.ctx.Env("TMPDIR"), runner.pattern);
  try {
    file.Write(script);
  } catch (const Error& e) {
    throw LocalError("failed to write installer", e.what());
  }
  try {
    // Closing before the path is handed over means that the interpreter opens a finished file, and
    // that an error reported by the close stops the update before the script is run.
    file.Close();
  } catch (const Error& e) {
    throw LocalError("failed to finalize installer", e.what());
  }

  d.out.Line(fmt::format("Updating vidrune from {} (current: {})", installerURL, current));
  // In JSON mode standard output carries only the result object.
  runInstaller(d, runner, file.path(), d.out.IsJSON() ? d.ctx.err : d.ctx.out);

  // Reached only when the spawn did not throw. The object names the version that was running,
  // since the newly installed one isn't known here; hence the advice to run 'vidrune version'.
  printResult(d.out, {{"updated", true}, {"source", installerURL}, {"fromVersion", current}},
              [](output::Output& out, std::string_view) {
                out.Line("");
                out.Line("vidrune updated. Run 'vidrune version' to confirm.");
              });
}

namespace {

std::string updateLongHelp() {
  // The help shows the origin built into the program, even when another base URL is configured;
  // updateRun uses the configured one.
  const std::string origin = build::kDefaultOrigin;
  return "Upgrade the vidrune binary and refresh the SKILL.md installed for your AI\n"
         "agents by re-running the official installer. Your saved config\n"
         "(~/.vidrune/config.toml) is never touched — the installer only writes the\n"
         "binary, SKILL.md and PATH.\n"
         "\n"
         "The local version is compared against the latest release first; if already up\n"
         "to date the installer is skipped entirely. Use --force to reinstall regardless.\n"
         "\n"
         "Two installer entry points exist, one per platform:\n"
         "  - macOS / Linux: <base-url>/cli      (bash)        curl -fsSL " +
         origin + "/cli | bash\n" + "  - native Windows: <base-url>/cli.ps1 (PowerShell)  irm " + origin +
         "/cli.ps1 | iex\n" +
         "\n"
         "This command auto-selects the right one for the current OS (Windows uses the\n"
         "PowerShell installer, everything else uses the bash installer) and runs it with\n"
         "the matching interpreter. The installer URL defaults to that OS-appropriate\n"
         "entry point under <base-url>, so a CLI configured against a custom deployment\n"
         "updates from that same deployment.\n"
         "\n"
         "Examples:\n"
         "  vidrune update\n"
         "  vidrune update --force\n"
         "  vidrune update --source " +
         origin + "/cli";
}

}  // namespace

// The platform is a parameter rather than kWindows, so either branch can be exercised on any
// system.
InstallerRunner resolveInstallerRunner(const std::string& pathVar, bool windows) {
  if (windows) {
    // LookPath throws when a name isn't found, and the empty catch moves on to the next one. The
    // error after the loop is therefore reached only when both names are missing. The .ps1 ending
    // in the pattern matters, as Windows PowerShell's -File refuses a script without it.
    for (const char* name : {"powershell.exe", "pwsh"}) {
      try {
        return {platform::LookPath(pathVar, name),
                {"-NoProfile", "-ExecutionPolicy", "Bypass", "-File"},
                "vidrune-install-*.ps1"};
      } catch (const Error&) {
      }
    }
    throw LocalError(
        "PowerShell is required to run the Windows installer but neither powershell.exe nor pwsh was found in "
        "PATH");
  }
  try {
    // No leading arguments are needed: bash reads the script by its path, so the file needs no
    // execute permission.
    return {platform::LookPath(pathVar, "bash"), {}, "vidrune-install-*.sh"};
  } catch (const Error& e) {
    throw LocalError("bash is required to run the installer but was not found in PATH", e.what());
  }
}

namespace {

std::string fetchInstaller(const Context& ctx, const std::string& url) {
  // Checked before the request is built, so a URL this throws on is never contacted.
  checkInstallerURL(url);
  client::HttpRequest req;
  req.method = "GET";
  req.url = url;
  client::FetchOptions opts;
  opts.timeout = kDownloadTimeout;
  // A plain-http (loopback) download must not be redirected to some other plain-http host.
  opts.followRedirects = urlScheme(url) != "http";
  client::HttpResult res = client::Fetch(ctx, req, opts);
  using Outcome = client::HttpResult::Outcome;
  if (res.outcome == Outcome::BadURL || res.outcome == Outcome::RequestFailed)
    throw LocalError(fmt::format("failed to download installer from {}: {}", url, res.error));
  // The status is judged before a broken body: a 404 whose body was cut off is reported as HTTP
  // 404. A 200 with an incomplete body fails on the next line, so a partial script is not
  // returned.
  if (res.status != 200) throw LocalError(fmt::format("installer download returned HTTP {} from {}", res.status, url));
  if (res.outcome == Outcome::ReadFailed) throw LocalError("failed to read installer response", res.error);
  return std::move(res.body);
}

}  // namespace

void registerUpdate(cli::Command& root, Deps& d) {
  root.AddLazyCommand("update", "Update the vidrune binary and skill to the latest version", [&d](cli::Command& cmd) {
    // The flags write through raw pointers into this object after the builder has returned. The
    // copy of the shared pointer held by cmd.run keeps it alive until then; `d` is held by
    // reference and must outlive the command.
    auto opts = std::make_shared<UpdateOptions>();
    cmd.longHelp = updateLongHelp();
    cmd.Flags().String("source", &opts->source, "",
                       "Override installer URL (default: <base-url>/cli on macOS/Linux, <base-url>/cli.ps1 on "
                       "Windows)");
    cmd.Flags().Bool("force", &opts->force, false, "Reinstall even if already on the latest version");
    cmd.run = [opts, &d](cli::Command&, const std::vector<std::string>&) { updateRun(*opts, d); };
    // updateRun never asks Deps for the API client; the script is fetched with a bare request.
    cmd.needsClient = [](const auto&) { return false; };
    cmd.updateNotice = false;  // it finds the latest version itself
  });
}

}  // namespace vidrune::cmd
