// `vidrune help agents`: the options made for programs (assistants) driving vidrune, in one
// place. A help topic, not a command: the root's help does not list it.
#include <string>

#include <fmt/format.h>

#include "cmd/commands.hpp"
#include "cmd/error_report.hpp"

namespace vidrune::cmd {

namespace {

// The root's options for programs, each as its guide shows it (its usage when it has none).
std::string globalOptions(cli::Command& root) {
  // Collects the entries in the order the root's flag list gives them; the result is empty when no
  // flag is marked for assistants.
  std::string out;
  for (const auto& f : root.PersistentFlags().All()) {
    // Just the flags marked for assistants belong in this topic, so a new option of that kind
    // appears here once its flag carries the mark.
    if (!f->assistant) continue;
    // A guide is inserted exactly as written, so it must bring its own indentation and closing
    // newline. Without that newline the next entry, or the VIDRUNE_OUTPUT line after the last one,
    // would run on in the same line. The fallback built from name and usage adds both itself.
    out += f->guide.empty() ? fmt::format("  --{}  {}\n", f->name, f->usage) : f->guide;
  }
  return out;
}

}  // namespace

// Builds the whole topic as one string from fixed text and two generated parts: the root's marked
// flags and the table of error kinds. Those two follow the flag definitions and kErrorKinds by
// themselves. Everything else is plain text, including the defaults, exit statuses and config keys
// it mentions, so a change to one of those behaviours needs a matching edit here.
std::string AgentsHelpTopic(cli::Command& root) {
  std::string kinds;
  // Rows keep the order of kErrorKinds, so reordering that table also changes the help text.
  for (const KindReport& k : kErrorKinds) {
    // The widths line the columns up: a status of 4 is followed by two blanks of padding, and a
    // five-letter name by fifteen. A name longer than 20 characters is not cut, but pushes its
    // "retryable" out of line.
    kinds += fmt::format("  {:<3} {:<20} retryable={}\n", k.status, k.name, k.retryable ? "true" : "false");
  }
  // The pieces are joined with + and not passed through fmt::format, so the braces in the JSON
  // samples stand as they are; in a format string each would have to be doubled. Neighbouring
  // literals merge into one before any + applies, so a + is needed only around the two generated
  // parts. The kinds rows must come straight after the "in this mode only:" line, which is their
  // heading.
  return std::string(
             "Options for assistants and scripts driving vidrune. All are opt-in and hidden\n"
             "from the usual --help; without them every output, help text and exit status\n"
             "stays as it is.\n"
             "\n"
             "Any command that prints a reply:\n") +
         globalOptions(root) +
         "  VIDRUNE_OUTPUT=pretty makes pretty the default output mode (--output wins).\n"
         "\n"
         "Waiting for a task:\n"
         "  vidrune query_task [--task-id N --type T] --wait SECONDS [--interval SECONDS]\n"
         "  Checks at once, then every --interval seconds (default 5) until the task ends\n"
         "  or the time is spent; prints only the last answer (pretty mode: the usual\n"
         "  finished lines). Without --task-id it waits for the newest cached task.\n"
         "  Exit status: 0 completed, 3 failed, 4 still running when the time ran out\n"
         "  (the last state prints on stdout, the resume command on stderr).\n"
         "\n"
         "Local task ledger (no network, no API key):\n"
         "  vidrune list_tasks --local [--pending] [--type T] [--status S]\n"
         "  The tasks cached on this machine, newest first: taskId, type, status,\n"
         "  command, createdAt, ageSeconds and the resume command (JSON); a table with\n"
         "  --pretty. --pending keeps tasks that have not ended.\n"
         "\n"
         "Previewing paid work:\n"
         "  --dry-run on replicate, product_video and image sends nothing paid and\n"
         "  uploads nothing. It prints the endpoint, the fields, the local files (size,\n"
         "  media type) and the ready command; the video commands also ask `quote` with\n"
         "  exactly the parameters the submission would send and end the ready command\n"
         "  with --expected-credits <totalCredits> (or the ceiling given, unchanged).\n"
         "  \"wouldSubmit\" says whether the service would take it; when false, \"refusal\"\n"
         "  holds {kind, message} (credits_mismatch, insufficient_credits,\n"
         "  model_unavailable, usage) and the run fails as that submission would.\n"
         "  VIDRUNE_REQUIRE_CEILING=1 (or require_ceiling = true in\n"
         "  ~/.vidrune/config.toml) refuses a replicate or product_video submission that\n"
         "  has no --expected-credits.\n"
         "\n"
         "Research commands with two modes:\n"
         "  In realtime mode, creator videos and product comments page with --offset,\n"
         "  and seller products with --scroll-param (or --offset), taking the token of\n"
         "  the previous page. A flag given that the selected mode does not use is\n"
         "  named in one line on stderr (\"Note: ... not in force in ... mode\").\n"
         "\n"
         "Errors a program can read:\n"
         "  VIDRUNE_ERROR_FORMAT=json prints a failure as one JSON line on stderr:\n"
         "    {\"message\", \"kind\", \"serviceCode\", \"httpStatus\", \"retryable\", \"hint\", \"data\"}\n"
         "  message is the usual text (an HTML error page is cut to its title); data is\n"
         "  the service's data (e.g. actual for credits_mismatch, available for\n"
         "  model_unavailable) or null. Every other line on stderr in this mode is a\n"
         "  notice: {\"kind\":\"notice\", \"message\"} with taskId, retryable, status or\n"
         "  command where they apply. Exit status by kind, in this mode only:\n" +
         kinds +
         "  Without VIDRUNE_ERROR_FORMAT=json every failure is \"Error: <message>\" and exit 1.\n"
         "\n"
         "For assistants:\n"
         "  vidrune skill                 prints the agent skill file (SKILL.md; installed\n"
         "                                under share/vidrune); --install DIR writes\n"
         "                                DIR/vidrune/SKILL.md\n"
         "  vidrune mcp                   an MCP server over stdio: the commands as tools\n";
}

}  // namespace vidrune::cmd
