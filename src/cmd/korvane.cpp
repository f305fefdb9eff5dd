#include "cmd/korvane.hpp"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "cmd/commands.hpp"
#include "cmd/helpers.hpp"
#include "cmd/root.hpp"
#include "output/output.hpp"
#include "platform/error.hpp"
#include "platform/localfile.hpp"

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

// Decoded on first use and kept for the rest of the process: the document never changes.
const korvane::Registry& registry() {
  static const korvane::Registry r = korvane::Load();
  return r;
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

void printData(const client::APIResponse& resp) {
  // Data commands print the same JSON in both output modes.
  output::PrintData(resp.Data, [](std::string_view payload) { output::JSON(output::DecodePayload(payload)); });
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
  if (!flag.Enum.empty()) usage += " [" + join(flag.Enum, "|") + "]";
  if (flag.Required) usage += " (required)";
  if (!flag.Modes.empty()) usage += " (mode: " + join(flag.Modes, "/") + ")";
  return usage;
}

std::string buildKorvaneLong(const std::vector<std::string>& modes, const korvane::CommandSpec& entry) {
  std::string text;
  if (!entry.Long.empty()) text += entry.Long + "\n\n";
  text += fmt::format("Entity: {} · Verb: {}\n", entry.Entity, entry.Verb);
  if (modes.size() > 1) {
    text += fmt::format("Modes: {} (default {}). Pass --mode to override.\n", join(modes, ", "), entry.DefaultMode);
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

std::string paginationStyle(const korvane::CommandSpec& entry) {
  if (auto it = entry.Modes.find(entry.DefaultMode); it != entry.Modes.end()) return it->second.Pagination;
  // Without an entry for the default mode any entry will do; the first keeps it stable.
  if (!entry.Modes.empty()) return entry.Modes.begin()->second.Pagination;
  return "none";
}

void addPaginationFlags(cli::Command& cmd, const korvane::CommandSpec& entry) {
  const std::string style = paginationStyle(entry);
  auto& flags = cmd.Flags();
  auto maxPages = [&] { flags.Int64("max-pages", 1, "Auto-fetch up to N pages (backend paginates)"); };
  if (style == "page") {
    flags.Int64("page", 1, "Page number (offline, starts at 1)");
    flags.Int64("page-size", 10, "Page size (offline, commonly capped at 10)");
    maxPages();
  } else if (style == "cursor") {
    flags.String("cursor", "", "Cursor token from a prior page");
    maxPages();
  } else if (style == "offset") {
    flags.String("offset", "", "Pagination offset/cursor token from a prior page");
    maxPages();
  } else if (style == "scroll") {
    flags.String("scroll-param", "", "Scroll token (next_scroll_param) from a prior page");
    maxPages();
  }
}

std::unique_ptr<cli::Command> buildKorvaneVerbCmd(const korvane::CommandSpec& entry) {
  const std::vector<std::string> modes = entry.ModeNames();
  auto cmd = std::make_unique<cli::Command>(entry.Verb, entry.Summary, buildKorvaneLong(modes, entry));
  auto& flags = cmd->Flags();
  for (const auto& f : entry.Flags) {
    const std::string usage = flagUsage(f);
    if (f.Type == "int") {
      flags.Int64(f.Name, parseDecimal(f.Default), usage);
    } else if (f.Type == "bool") {
      flags.Bool(f.Name, f.Default == "true", usage);
    } else {
      flags.String(f.Name, f.Default, usage);
    }
  }
  addPaginationFlags(*cmd, entry);
  if (modes.size() > 1) {
    flags.String("mode", "", fmt::format("Data mode override: {} (default: {})", join(modes, "|"), entry.DefaultMode));
  }
  cmd->run = [modes, entry](cli::Command& self, const std::vector<std::string>&) {
    runKorvaneCommand(self, modes, entry);
  };
  return cmd;
}

std::optional<std::string> korvaneFlagValue(cli::Command& cmd, const korvane::FlagSpec& flag) {
  if (flag.Type == "int") {
    if (!cmd.Changed(flag.Name) && flag.Default.empty()) return std::nullopt;
    return std::to_string(cmd.GetInt64(flag.Name));
  }
  if (flag.Type == "bool") {
    if (!cmd.Changed(flag.Name)) return std::nullopt;
    return cmd.GetBool(flag.Name) ? "true" : "false";
  }
  std::string value = cmd.GetString(flag.Name);
  if (value.empty()) return std::nullopt;
  return value;
}

void addKorvanePaginationParams(cli::Command& cmd, client::Params& params, const korvane::CommandSpec& entry) {
  const std::string style = paginationStyle(entry);
  if (style == "none") return;
  if (cmd.Flags().Lookup("max-pages") != nullptr) {
    const int64_t maxPages = cmd.GetInt64("max-pages");
    if (maxPages > 1) params["max_pages"] = std::to_string(maxPages);
  }
  if (style == "page") {
    const int64_t page = cmd.GetInt64("page");
    params["page"] = page >= 1 ? std::to_string(page) : "1";
    params["page_size"] = std::to_string(cmd.GetInt64("page-size"));
  } else if (style == "cursor") {
    if (auto v = cmd.GetString("cursor"); !v.empty()) params["cursor"] = v;
  } else if (style == "offset") {
    if (auto v = cmd.GetString("offset"); !v.empty()) params["offset"] = v;
  } else if (style == "scroll") {
    if (auto v = cmd.GetString("scroll-param"); !v.empty()) params["scroll_param"] = v;
  }
}

void runKorvaneCommand(cli::Command& cmd, const std::vector<std::string>& modes,
                       const korvane::CommandSpec& entry) {
  std::string mode = entry.DefaultMode;
  if (modes.size() >= 2) {
    const std::string chosen = cmd.GetString("mode");
    if (!chosen.empty()) {
      if (entry.Modes.count(chosen) == 0) {
        throw Error(fmt::format("--mode {} is not supported; allowed: {}", output::Quote(chosen), join(modes, ", ")));
      }
      mode = chosen;
    }
  }
  std::string method = "GET";
  if (auto it = entry.Modes.find(mode); it != entry.Modes.end()) method = it->second.Method;

  client::Params params;
  for (const auto& f : entry.Flags) {
    if (!f.FlagAppliesToMode(mode)) continue;
    if (auto value = korvaneFlagValue(cmd, f)) {
      params[f.Param] = *value;
    } else if (f.Required) {
      throw Error(fmt::format("--{} is required\n\n{}", f.Name, cmd.UsageText()));
    }
  }
  addKorvanePaginationParams(cmd, params, entry);
  params["mode"] = mode;

  const std::string path = fmt::format("{}/{}/{}", kAPIPrefix, entry.Entity, entry.Verb);
  if (method == "POST") {
    runKorvanePost(cmd, mode, path, params, entry);
    return;
  }
  printData(SharedClient().Get(path, params));
}

void runKorvanePost(cli::Command& cmd, const std::string& mode, const std::string& path,
                    const client::Params& params, const korvane::CommandSpec& entry) {
  client::Params body = params;
  for (const auto& f : entry.Flags) {
    if (f.Name != "image" || !f.FlagAppliesToMode(mode)) continue;
    const std::string file = cmd.GetString(f.Name);
    if (file.empty()) continue;
    std::string bytes, error;
    const int fd = localfile::OpenRead(file, error);
    if (fd >= 0) error = localfile::ReadAndClose(fd, file, bytes);
    if (!error.empty()) {
      throw Error(fmt::format("failed to read --{} file {}: {}", f.Name, output::Quote(file), error));
    }
    body[f.Param] = Base64Encode(bytes);
  }
  nlohmann::json doc = nlohmann::json::object();
  for (const auto& [key, value] : body) doc[key] = value;
  // Invalid UTF-8 in a flag value becomes U+FFFD instead of failing the encoding.
  const std::string json = doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  printData(SharedClient().PostJSON(path, json));
}

void registerKorvaneCommands(cli::Command& root) {
  auto addGroup = [&root](std::string entity) {
    auto group = std::make_unique<cli::Command>(entity, groupShortHelp(entity));
    group->lazyChildren = [](cli::Command& g) {
      const std::string name = g.Name();
      for (const auto& entry : registry().Commands) {
        if (entry.Entity == name) g.AddCommand(buildKorvaneVerbCmd(entry));
      }
    };
    root.AddCommand(std::move(group));
  };
  const auto& entities = korvane::DocumentEntities();
  if (!entities.empty()) {
    for (auto entity : entities) addGroup(std::string(entity));
    return;
  }
  // The build found no entities (an empty or unreadable document): decode now, so a broken
  // document is reported rather than silently giving no groups.
  std::vector<std::string> seen;
  for (const auto& entry : registry().Commands) {
    if (std::find(seen.begin(), seen.end(), entry.Entity) != seen.end()) continue;
    seen.push_back(entry.Entity);
    addGroup(entry.Entity);
  }
}

}  // namespace vidrune::cmd
