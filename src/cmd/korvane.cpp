#include "cmd/korvane.hpp"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "cmd/bodies.hpp"
#include "cmd/commands.hpp"
#include "cmd/helpers.hpp"
#include "output/output.hpp"
#include "platform/base64.hpp"
#include "platform/error.hpp"
#include "platform/localfile.hpp"
#include "platform/text.hpp"

namespace vidrune::cmd {

namespace {

constexpr const char* kAPIPrefix = "/api/quarvine/korvane";

// Built once, on first use. The transparent comparator std::less<> lets groupShortHelp look up a
// string_view without making a string of it.
const std::map<std::string, std::string, std::less<>>& groupHelp() {
  static const std::map<std::string, std::string, std::less<>> help = {
      {"creator", "TikTok creator/influencer data (detail, trend, videos, ranking, discovery)"},
      {"product", "TikTok Shop product data (detail, trend, comments, ranking, discovery)"},
      {"seller", "TikTok Shop seller/store data (detail, trend, inventory, ranking, discovery)"},
      {"video", "TikTok video data (detail, trend, comments, captions, ranking, discovery)"},
      {"live", "TikTok live-room data"},
      {"find", "Keyword & image search across TikTok creators/products/videos/lives/etc."},
      {"category", "TikTok Shop category tree (resolve a keyword to a category id, or browse L1/L2)"},
  };
  return help;
}

std::string groupShortHelp(std::string_view entity) {
  const auto& table = groupHelp();
  if (auto it = table.find(entity); it != table.end()) return it->second;
  // An entity that the table doesn't know still gets a help line, so a new registry entity needs
  // no change here: "shop" would read "shop data commands".
  return fmt::format("{} data commands", entity);
}

void printData(Deps& d, const client::APIResponse& resp) {
  if (d.ctx.replyData) d.ctx.replyData(resp.Data);  // as the service gave it, before --query
  // Data commands print the same JSON in both output modes.
  d.out.PrintData(resp.Data,
                  [](output::Output& o, std::string_view payload) { o.JSON(output::DecodePayload(payload)); });
}

}  // namespace

// Appends the constraints in a fixed order. A flag described as "Region" with choices US and GB
// that belongs to the mode realtime reads "Region [US|GB] (mode: realtime)".
std::string flagUsage(const korvane::FlagSpec& flag) {
  std::string usage = flag.Desc;
  if (!flag.Enum.empty()) usage += " [" + text::Join(flag.Enum, "|") + "]";
  if (flag.Required) usage += " (required)";
  if (!flag.Modes.empty()) usage += " (mode: " + text::Join(flag.Modes, "/") + ")";
  return usage;
}

std::string buildKorvaneLong(const std::vector<std::string>& modes, const korvane::CommandSpec& entry) {
  std::string out;
  if (!entry.Long.empty()) out += entry.Long + "\n\n";
  out += fmt::format("Entity: {} · Verb: {}\n", entry.Entity, entry.Verb);
  // Matches buildKorvaneVerbCmd, which declares --mode only when there is more than one mode; keep
  // the two conditions alike or the help will name a flag that doesn't exist.
  if (modes.size() > 1) {
    out +=
        fmt::format("Modes: {} (default {}). Pass --mode to override.\n", text::Join(modes, ", "), entry.DefaultMode);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

korvane::Paging paginationStyle(const korvane::CommandSpec& entry) {
  if (auto it = entry.Modes.find(entry.DefaultMode); it != entry.Modes.end()) return it->second.Pagination;
  // Without an entry for the default mode any entry will do; the first keeps it stable.
  if (!entry.Modes.empty()) return entry.Modes.begin()->second.Pagination;
  return korvane::Paging::None;
}

namespace {

using korvane::Paging;

// The paging flags of one style; `hidden` for a second mode's style, so the help stays that of
// the default mode's. A tool's schema says of each only what the MCP server's instructions do
// not say once for all (`brief`): two dozen tools carry them.
void declareStyleFlags(cli::FlagSet& flags, KorvaneOptions& o, Paging style, bool hidden) {
  auto add = [&](cli::Flag& f, const char* brief) {
    f.toolDescription = brief;
    if (hidden) flags.MarkAssistant(f.name);
  };
  constexpr const char* kCursorToken = "next_cursor of the page before";
  constexpr const char* kScrollToken = "next_scroll_param of the page before";
  switch (style) {
    case Paging::None: return;
    case Paging::Page:
      if (flags.Lookup("page") == nullptr) {
        add(flags.Int64("page", &o.page, 1, "Page number (offline, starts at 1)").Given(&o.pageGiven), "");
        add(flags.Int64("page-size", &o.pageSize, 10, "Page size (offline, commonly capped at 10)")
                .Given(&o.pageSizeGiven),
            "");
      }
      break;
    case Paging::Cursor:
      if (flags.Lookup("cursor") == nullptr)
        add(flags.String("cursor", &o.cursor, "", "Cursor token from a prior page").Given(&o.cursorGiven),
            kCursorToken);
      break;
    case Paging::Offset:
      if (flags.Lookup("offset") == nullptr)
        add(flags.String("offset", &o.offset, "", "Pagination offset/cursor token from a prior page")
                .Given(&o.offsetGiven),
            kCursorToken);
      break;
    case Paging::Scroll:
      if (flags.Lookup("scroll-param") == nullptr)
        add(flags.String("scroll-param", &o.scrollParam, "", "Scroll token (next_scroll_param) from a prior page")
                .Given(&o.scrollGiven),
            kScrollToken);
      // The realtime help of a scrolled list tells the user to page with --offset: it carries
      // the scroll token there.
      if (hidden && flags.Lookup("offset") == nullptr)
        add(flags.String("offset", &o.offset, "", "Scroll token (next_scroll_param) from a prior page")
                .Given(&o.offsetGiven),
            kScrollToken);
      break;
  }
  if (flags.Lookup("max-pages") == nullptr) {
    add(flags.Int64("max-pages", &o.maxPages, 1, "Auto-fetch up to N pages (backend paginates)"), "");
  }
}

void addPaginationFlags(cli::Command& cmd, KorvaneOptions& o, const korvane::CommandSpec& entry) {
  const Paging style = paginationStyle(entry);
  declareStyleFlags(cmd.Flags(), o, style, false);
  // Two-mode entries whose other mode pages another way: that mode's flags too, hidden.
  for (const auto& [name, mode] : entry.Modes) {
    if (name != entry.DefaultMode && mode.Pagination != style) declareStyleFlags(cmd.Flags(), o, mode.Pagination, true);
  }
}

std::optional<std::string> korvaneFlagValue(const KorvaneOptions& o, const korvane::FlagSpec& flag) {
  auto it = o.values.find(flag.Name);
  if (it == o.values.end()) return std::nullopt;
  const KorvaneOptions::Value& v = it->second;
  switch (flag.Kind) {
    case korvane::FlagKind::Int:
      if (!v.given && flag.Default.empty()) return std::nullopt;
      return std::to_string(v.number);
    case korvane::FlagKind::Bool:
      if (!v.given) return std::nullopt;
      return v.flag ? "true" : "false";
    case korvane::FlagKind::String:
    case korvane::FlagKind::File: break;  // a file's path until it is read
  }
  if (v.text.empty()) return std::nullopt;
  return v.text;
}

Paging modeStyle(const korvane::CommandSpec& entry, const std::string& mode) {
  if (auto it = entry.Modes.find(mode); it != entry.Modes.end()) return it->second.Pagination;
  return paginationStyle(entry);
}

// The token the user gave for a token style ("" when none, and for the other styles).
std::string tokenFor(const KorvaneOptions& o, Paging style) {
  switch (style) {
    case Paging::Cursor: return o.cursor;
    case Paging::Offset: return o.offset;
    case Paging::Scroll: return o.scrollParam.empty() ? o.offset : o.scrollParam;
    case Paging::None:
    case Paging::Page: break;
  }
  return "";
}

// The request parameter that carries a token style's token ("" for the other styles).
const char* tokenParam(Paging style) {
  switch (style) {
    case Paging::Cursor: return "cursor";
    case Paging::Offset: return "offset";
    case Paging::Scroll: return "scroll_param";
    case Paging::None:
    case Paging::Page: break;
  }
  return "";
}

void addKorvanePaginationParams(const KorvaneOptions& o, client::Params& params, const korvane::CommandSpec& entry,
                                const std::string& mode) {
  Paging style = paginationStyle(entry);
  if (style == Paging::None) return;
  // A second mode that pages by token uses its own style once the user gives the token (page
  // 2 of a realtime list); without one the request stays as it always was.
  const Paging selected = modeStyle(entry, mode);
  if (selected != style && !tokenFor(o, selected).empty()) style = selected;
  // Every paginated style has --max-pages.
  if (o.maxPages > 1) params["max_pages"] = std::to_string(o.maxPages);
  switch (style) {
    case Paging::None: break;
    case Paging::Page:
      params["page"] = o.page >= 1 ? std::to_string(o.page) : "1";
      params["page_size"] = std::to_string(o.pageSize);
      break;
    case Paging::Cursor:
    case Paging::Offset:
    case Paging::Scroll:
      if (const std::string token = tokenFor(o, style); !token.empty()) params[tokenParam(style)] = token;
      break;
  }
}

// Flags the user typed that the selected mode does not use, named in one line on stderr so a
// caller learns that its filter was not applied.
void noticeUnusedFlags(const KorvaneOptions& o, const korvane::CommandSpec& entry, const std::string& mode,
                       const client::Params& params, Deps& d) {
  std::vector<std::string> unused;
  for (const auto& f : entry.Flags) {
    const auto it = o.values.find(f.Name);
    if (it == o.values.end() || !it->second.given || f.FlagAppliesToMode(mode)) continue;
    unused.push_back(fmt::format("--{} ({})", f.Name, text::Join(f.Modes, "/")));
  }
  auto paging = [&](bool given, const char* flag, const char* param) {
    if (given && params.count(param) == 0) unused.push_back(fmt::format("--{}", flag));
  };
  paging(o.pageGiven, "page", "page");
  paging(o.pageSizeGiven, "page-size", "page_size");
  paging(o.cursorGiven, "cursor", "cursor");
  paging(o.offsetGiven && !o.offset.empty(), "offset",
         modeStyle(entry, mode) == Paging::Scroll ? "scroll_param" : "offset");
  paging(o.scrollGiven && !o.scrollParam.empty(), "scroll-param", "scroll_param");
  if (unused.empty()) return;
  d.out.Notice(fmt::format("Note: {} {} not in force in {} mode and {} not sent", text::Join(unused, ", "),
                           unused.size() == 1 ? "is" : "are", mode, unused.size() == 1 ? "was" : "were"));
}

// File flags in force carry a path: the file's bytes go out instead, as Base64. Read after the
// checks, so a missing required flag is reported before any file is opened.
void readFileFlags(const KorvaneOptions& o, const std::string& mode, const korvane::CommandSpec& entry,
                   client::Params& params, Deps& d) {
  for (const auto& f : entry.Flags) {
    if (f.Kind != korvane::FlagKind::File || !f.FlagAppliesToMode(mode)) continue;
    const auto it = o.values.find(f.Name);
    const std::string file = it == o.values.end() ? "" : it->second.text;
    if (file.empty()) continue;
    std::string bytes, error;
    const uint64_t maxBytes = localfile::MaxSendBytes(d.ctx);
    const int fd = localfile::OpenToSend(file, maxBytes, error);
    if (fd >= 0) error = localfile::ReadAndClose(fd, file, bytes, maxBytes);
    if (!error.empty()) {
      throw LocalError(fmt::format("failed to read --{} file {}: {}", f.Name, output::Quote(file), error));
    }
    params[f.Param] = platform::Base64Encode(bytes);
  }
}

void korvanePost(const std::string& path, const client::Params& params, Deps& d) {
  nlohmann::json doc = nlohmann::json::object();
  for (const auto& [key, value] : params) doc[key] = value;
  printData(d, d.client().PostJSON(path, bodies::Plain(doc)));
}

// The mode a run uses: --mode when given (checked before the flags), else the default.
std::string selectedMode(const KorvaneOptions& o, const korvane::CommandSpec& entry) {
  return o.mode.empty() ? entry.DefaultMode : o.mode;
}

void checkMode(const KorvaneOptions& o, const korvane::CommandSpec& entry) {
  if (o.mode.empty() || entry.Modes.count(o.mode) != 0) return;
  throw UsageError(fmt::format("--mode {} is not supported; allowed: {}", output::Quote(o.mode),
                               text::Join(entry.ModeNames(), ", ")));
}

}  // namespace

void buildKorvaneCommand(cli::Command& cmd, const korvane::CommandSpec& given, Deps& d) {
  auto opts = std::make_shared<KorvaneOptions>();
  auto entry = std::make_shared<const korvane::CommandSpec>(given);  // the group's copy goes once the body is made
  const std::vector<std::string> modes = entry->ModeNames();
  cmd.longHelp = buildKorvaneLong(modes, *entry);
  cli::Command* self = &cmd;
  auto& flags = cmd.Flags();
  for (const auto& f : entry->Flags) {
    const std::string usage = flagUsage(f);
    KorvaneOptions::Value& v = opts->values[f.Name];
    cli::Flag* flag = nullptr;
    switch (f.Kind) {
      case korvane::FlagKind::Int: flag = &flags.Int64(f.Name, &v.number, f.IntDefault, usage); break;
      case korvane::FlagKind::Bool: flag = &flags.Bool(f.Name, &v.flag, f.BoolDefault, usage); break;
      case korvane::FlagKind::String:
      case korvane::FlagKind::File: flag = &flags.String(f.Name, &v.text, f.Default, usage); break;
    }
    flag->Given(&v.given).Suggests(f.Enum);               // the service judges the values
    flag->localPath = f.Kind == korvane::FlagKind::File;  // its file is read and sent (readFileFlags)
    if (f.Name == "region") {
      // Most data commands take it: the tools say it briefly.
      korvane::FlagSpec brief = f;
      brief.Desc = "ISO country code (US, GB, ...)";
      flag->toolDescription = flagUsage(brief);
    }
    if (!f.Required) continue;
    flag->Required([self, name = f.Name] { return fmt::format("--{} is required\n\n{}", name, self->UsageText()); });
    // A mode's own flag is needed only in that mode.
    if (!f.Modes.empty()) flag->When([opts, entry, &f] { return f.FlagAppliesToMode(selectedMode(*opts, *entry)); });
  }
  addPaginationFlags(cmd, *opts, *entry);
  if (modes.size() > 1) {
    flags
        .String("mode", &opts->mode, "",
                fmt::format("Data mode override: {} (default: {})", text::Join(modes, "|"), entry->DefaultMode))
        .toolDescription = fmt::format("{} (default {})", text::Join(modes, " or "), entry->DefaultMode);
    cmd.preRun = [opts, entry](cli::Command&, const std::vector<std::string>&) { checkMode(*opts, *entry); };
  }
  cmd.run = [opts, entry, &d](cli::Command&, const std::vector<std::string>&) { korvaneRun(*opts, *entry, d); };
}

void korvaneRun(const KorvaneOptions& o, const korvane::CommandSpec& entry, Deps& d) {
  const std::string mode = selectedMode(o, entry);
  korvane::HttpMethod method = korvane::HttpMethod::Get;
  if (auto it = entry.Modes.find(mode); it != entry.Modes.end()) method = it->second.Method;

  client::Params params;
  for (const auto& f : entry.Flags) {
    if (!f.FlagAppliesToMode(mode)) continue;
    if (auto value = korvaneFlagValue(o, f)) params[f.Param] = *value;
  }
  addKorvanePaginationParams(o, params, entry, mode);
  params["mode"] = mode;
  noticeUnusedFlags(o, entry, mode, params, d);
  readFileFlags(o, mode, entry, params, d);

  const std::string path = fmt::format("{}/{}/{}", kAPIPrefix, entry.Entity, entry.Verb);
  switch (method) {
    case korvane::HttpMethod::Get: printData(d, d.client().Get(path, params)); break;
    case korvane::HttpMethod::Post: korvanePost(path, params, d); break;
  }
}

void registerKorvaneCommands(cli::Command& root, Deps& d) {
  // The groups need only the entity names, which a scan of the document's text finds without
  // decoding it; the entries are decoded once a group's commands are needed.
  std::vector<std::string> entities = korvane::Entities(korvane::Document());
  if (entities.empty()) {
    // Decoded now, so a broken document is reported rather than silently giving no groups.
    for (const auto& entry : korvane::Load().Commands) {
      if (std::find(entities.begin(), entities.end(), entry.Entity) == entities.end()) entities.push_back(entry.Entity);
    }
  }
  for (const auto& entity : entities) {
    auto group = std::make_unique<cli::Command>(entity, groupShortHelp(entity));
    group->lazyChildren = [&d](cli::Command& g) {
      // Only this group's entries are decoded; each command's builder shares them.
      auto entries = std::make_shared<const std::vector<korvane::CommandSpec>>(korvane::LoadEntity(g.Name()));
      for (const auto& entry : *entries) {
        cli::Command& verb = g.AddLazyCommand(entry.Verb, entry.Summary, [entries, &entry, &d](cli::Command& cmd) {
          buildKorvaneCommand(cmd, entry, d);
        });
        verb.tool = {.toolset = "research", .core = entry.Core};  // commerce data: nothing spent
      }
    };
    root.AddCommand(std::move(group));
  }
}

}  // namespace vidrune::cmd
