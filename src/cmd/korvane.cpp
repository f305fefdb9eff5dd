#include "cmd/korvane.hpp"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "cmd/bodies.hpp"
#include "cmd/commands.hpp"
#include "cmd/helpers.hpp"
#include "output/output.hpp"
#include "platform/error.hpp"
#include "platform/localfile.hpp"
#include "platform/text.hpp"

namespace vidrune::cmd {

namespace {

constexpr const char* kAPIPrefix = "/api/quarvine/korvane";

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
  return fmt::format("{} data commands", entity);
}

// Optional sign and decimal digits within 64 bits; anything else is 0.
int64_t parseDecimal(const std::string& text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return 0;
  uint64_t value = 0;
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    const unsigned digit = static_cast<unsigned>(text[i] - '0');
    if (value > (limit - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
}

void printData(output::Output& out, const client::APIResponse& resp) {
  // Data commands print the same JSON in both output modes.
  out.PrintData(resp.Data, [](output::Output& o, std::string_view payload) { o.JSON(output::DecodePayload(payload)); });
}

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                       static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                       static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 2]));
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += kAlphabet[v & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (rest == 2) v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += rest == 2 ? kAlphabet[v >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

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
  if (modes.size() > 1) {
    out +=
        fmt::format("Modes: {} (default {}). Pass --mode to override.\n", text::Join(modes, ", "), entry.DefaultMode);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

std::string paginationStyle(const korvane::CommandSpec& entry) {
  if (auto it = entry.Modes.find(entry.DefaultMode); it != entry.Modes.end()) return it->second.Pagination;
  // Without an entry for the default mode any entry will do; the first keeps it stable.
  if (!entry.Modes.empty()) return entry.Modes.begin()->second.Pagination;
  return "none";
}

namespace {

// The paging flags of one style; `hidden` for a second mode's style, so the help stays that of
// the default mode.
void declareStyleFlags(cli::FlagSet& flags, KorvaneOptions& o, const std::string& style, bool hidden) {
  auto add = [&](cli::Flag& f) {
    if (hidden) flags.MarkAssistant(f.name);
  };
  if (style == "page") {
    if (flags.Lookup("page") == nullptr) {
      add(flags.Int64("page", &o.page, 1, "Page number (offline, starts at 1)").Given(&o.pageGiven));
      add(flags.Int64("page-size", &o.pageSize, 10, "Page size (offline, commonly capped at 10)")
              .Given(&o.pageSizeGiven));
    }
  } else if (style == "cursor") {
    if (flags.Lookup("cursor") == nullptr)
      add(flags.String("cursor", &o.cursor, "", "Cursor token from a prior page").Given(&o.cursorGiven));
  } else if (style == "offset") {
    if (flags.Lookup("offset") == nullptr)
      add(flags.String("offset", &o.offset, "", "Pagination offset/cursor token from a prior page")
              .Given(&o.offsetGiven));
  } else if (style == "scroll") {
    if (flags.Lookup("scroll-param") == nullptr)
      add(flags.String("scroll-param", &o.scrollParam, "", "Scroll token (next_scroll_param) from a prior page")
              .Given(&o.scrollGiven));
    // The realtime help of a scrolled list tells the user to page with --offset: it carries
    // the scroll token there.
    if (hidden && flags.Lookup("offset") == nullptr)
      add(flags.String("offset", &o.offset, "", "Scroll token (next_scroll_param) from a prior page")
              .Given(&o.offsetGiven));
  } else {
    return;
  }
  if (flags.Lookup("max-pages") == nullptr) {
    add(flags.Int64("max-pages", &o.maxPages, 1, "Auto-fetch up to N pages (backend paginates)"));
  }
}

void addPaginationFlags(cli::Command& cmd, KorvaneOptions& o, const korvane::CommandSpec& entry) {
  const std::string style = paginationStyle(entry);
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
  if (flag.Type == "int") {
    if (!v.given && flag.Default.empty()) return std::nullopt;
    return std::to_string(v.number);
  }
  if (flag.Type == "bool") {
    if (!v.given) return std::nullopt;
    return v.flag ? "true" : "false";
  }
  if (v.text.empty()) return std::nullopt;
  return v.text;
}

std::string modeStyle(const korvane::CommandSpec& entry, const std::string& mode) {
  if (auto it = entry.Modes.find(mode); it != entry.Modes.end()) return it->second.Pagination;
  return paginationStyle(entry);
}

// The token the user gave for a token style ("" when none).
std::string tokenFor(const KorvaneOptions& o, const std::string& style) {
  if (style == "cursor") return o.cursor;
  if (style == "offset") return o.offset;
  if (style == "scroll") return o.scrollParam.empty() ? o.offset : o.scrollParam;
  return "";
}

void addKorvanePaginationParams(const KorvaneOptions& o, client::Params& params, const korvane::CommandSpec& entry,
                                const std::string& mode) {
  std::string style = paginationStyle(entry);
  if (style == "none") return;
  // A second mode that pages by token uses its own style once the user gives the token (page
  // 2 of a realtime list); without one the request stays as it always was.
  const std::string selected = modeStyle(entry, mode);
  if (selected != style && selected != "page" && selected != "none" && !tokenFor(o, selected).empty()) style = selected;
  // Every paginated style has --max-pages.
  if (o.maxPages > 1) params["max_pages"] = std::to_string(o.maxPages);
  if (style == "page") {
    params["page"] = o.page >= 1 ? std::to_string(o.page) : "1";
    params["page_size"] = std::to_string(o.pageSize);
  } else if (style == "cursor") {
    if (!o.cursor.empty()) params["cursor"] = o.cursor;
  } else if (style == "offset") {
    if (!o.offset.empty()) params["offset"] = o.offset;
  } else if (style == "scroll") {
    if (const std::string token = tokenFor(o, "scroll"); !token.empty()) params["scroll_param"] = token;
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
  paging(o.offsetGiven && !o.offset.empty(), "offset", modeStyle(entry, mode) == "scroll" ? "scroll_param" : "offset");
  paging(o.scrollGiven && !o.scrollParam.empty(), "scroll-param", "scroll_param");
  if (unused.empty()) return;
  d.out.Notice(fmt::format("Note: {} {} not in force in {} mode and {} not sent", text::Join(unused, ", "),
                           unused.size() == 1 ? "is" : "are", mode, unused.size() == 1 ? "was" : "were"));
}

void korvanePost(const KorvaneOptions& o, const std::string& mode, const std::string& path,
                 const client::Params& params, const korvane::CommandSpec& entry, Deps& d) {
  client::Params body = params;
  for (const auto& f : entry.Flags) {
    if (f.Name != "image" || !f.FlagAppliesToMode(mode)) continue;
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
    body[f.Param] = Base64Encode(bytes);
  }
  nlohmann::json doc = nlohmann::json::object();
  for (const auto& [key, value] : body) doc[key] = value;
  printData(d.out, d.client().PostJSON(path, bodies::Plain(doc)));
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
    if (f.Type == "int") {
      flag = &flags.Int64(f.Name, &v.number, parseDecimal(f.Default), usage).Given(&v.given);
    } else if (f.Type == "bool") {
      flag = &flags.Bool(f.Name, &v.flag, f.Default == "true", usage).Given(&v.given);
    } else {
      flag = &flags.String(f.Name, &v.text, f.Default, usage).Given(&v.given);
    }
    flag->Suggests(f.Enum);               // the service judges the values
    flag->localPath = f.Name == "image";  // its file is read and sent (korvanePost)
    if (!f.Required) continue;
    flag->Required([self, name = f.Name] { return fmt::format("--{} is required\n\n{}", name, self->UsageText()); });
    // A mode's own flag is needed only in that mode.
    if (!f.Modes.empty()) flag->When([opts, entry, &f] { return f.FlagAppliesToMode(selectedMode(*opts, *entry)); });
  }
  addPaginationFlags(cmd, *opts, *entry);
  if (modes.size() > 1) {
    flags.String("mode", &opts->mode, "",
                 fmt::format("Data mode override: {} (default: {})", text::Join(modes, "|"), entry->DefaultMode));
    cmd.preRun = [opts, entry](cli::Command&, const std::vector<std::string>&) { checkMode(*opts, *entry); };
  }
  cmd.run = [opts, entry, &d](cli::Command&, const std::vector<std::string>&) { korvaneRun(*opts, *entry, d); };
}

void korvaneRun(const KorvaneOptions& o, const korvane::CommandSpec& entry, Deps& d) {
  const std::string mode = selectedMode(o, entry);
  std::string method = "GET";
  if (auto it = entry.Modes.find(mode); it != entry.Modes.end()) method = it->second.Method;

  client::Params params;
  for (const auto& f : entry.Flags) {
    if (!f.FlagAppliesToMode(mode)) continue;
    if (auto value = korvaneFlagValue(o, f)) params[f.Param] = *value;
  }
  addKorvanePaginationParams(o, params, entry, mode);
  params["mode"] = mode;
  noticeUnusedFlags(o, entry, mode, params, d);

  const std::string path = fmt::format("{}/{}/{}", kAPIPrefix, entry.Entity, entry.Verb);
  if (method == "POST") {
    korvanePost(o, mode, path, params, entry, d);
    return;
  }
  printData(d.out, d.client().Get(path, params));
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
        verb.tool = {.toolset = "research"};  // commerce data: nothing spent
      }
    };
    root.AddCommand(std::move(group));
  }
}

}  // namespace vidrune::cmd
