// `models`: the video models on offer with their credit costs, and the user's balance.
#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cmd/commands.hpp"
#include "cmd/root.hpp"
#include "cmd/strict_json.hpp"
#include "output/output.hpp"

namespace vidrune::cmd {

namespace {

struct modelPrice {
  std::string resolution;
  int64_t duration = 0;
  int64_t credits = 0;
};

struct durationRange {
  int64_t min = 0;
  int64_t max = 0;
};

struct modelInfo {
  std::string value;
  std::string label;
  bool premium = false;
  std::string durationType;
  std::vector<std::string> resolutions;
  std::vector<std::string> aspectRatios;
  std::vector<modelPrice> prices;
  std::map<std::string, int64_t> creditsPerSecond;
  std::optional<durationRange> durationRange_;
};

struct modelsReply {
  std::vector<modelInfo> models;
  int64_t remainingCredits = 0;
  int64_t socialDownloadSurcharge = 0;
  std::string userTier;
};

void decodeValue(const nlohmann::json& v, modelPrice& out) {
  if (!strict::decodeObject(v)) return;
  strict::decodeMember(v, "resolution", out.resolution);
  strict::decodeMember(v, "duration", out.duration);
  strict::decodeMember(v, "credits", out.credits);
}

void decodeValue(const nlohmann::json& v, durationRange& out) {
  if (!strict::decodeObject(v)) return;
  strict::decodeMember(v, "min", out.min);
  strict::decodeMember(v, "max", out.max);
}

void decodeValue(const nlohmann::json& v, modelInfo& out) {
  if (!strict::decodeObject(v)) return;
  strict::decodeMember(v, "value", out.value);
  strict::decodeMember(v, "label", out.label);
  strict::decodeMember(v, "premium", out.premium);
  strict::decodeMember(v, "durationType", out.durationType);
  strict::decodeMember(v, "resolutions", out.resolutions);
  strict::decodeMember(v, "aspectRatios", out.aspectRatios);
  strict::decodeMember(v, "prices", out.prices);
  strict::decodeMember(v, "creditsPerSecond", out.creditsPerSecond);
  strict::decodeMember(v, "durationRange", out.durationRange_);
}

void decodeValue(const nlohmann::json& v, modelsReply& out) {
  if (!strict::decodeObject(v)) return;
  strict::decodeMember(v, "models", out.models);
  strict::decodeMember(v, "remainingCredits", out.remainingCredits);
  strict::decodeMember(v, "socialDownloadSurcharge", out.socialDownloadSurcharge);
  strict::decodeMember(v, "userTier", out.userTier);
}

std::string join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += sep;
    out += items[i];
  }
  return out;
}

std::string modelDurations(const modelInfo& m) {
  if (m.durationType == "range" && m.durationRange_) {
    return fmt::format("{}-{}", m.durationRange_->min, m.durationRange_->max);
  }
  if (m.prices.empty()) return "-";
  std::set<int64_t> seen;
  for (const auto& p : m.prices) seen.insert(p.duration);
  std::string out;
  for (int64_t d : seen) {
    if (!out.empty()) out += ',';
    out += std::to_string(d);
  }
  return out;
}

std::string modelCredits(const modelInfo& m) {
  if (m.durationType == "range" && !m.creditsPerSecond.empty()) {
    auto [lo, hi] = std::minmax_element(m.creditsPerSecond.begin(), m.creditsPerSecond.end(),
                                        [](const auto& a, const auto& b) { return a.second < b.second; });
    if (lo->second == hi->second) return fmt::format("{}/s", lo->second);
    return fmt::format("{}-{}/s", lo->second, hi->second);
  }
  if (m.prices.empty()) return "-";
  auto [lo, hi] = std::minmax_element(m.prices.begin(), m.prices.end(),
                                      [](const auto& a, const auto& b) { return a.credits < b.credits; });
  if (lo->credits == hi->credits) return fmt::format("{}", lo->credits);
  return fmt::format("{}-{}", lo->credits, hi->credits);
}

void renderModels(std::string_view payload) {
  auto reply = strict::Decode<modelsReply>(payload);
  if (!reply) {
    output::Line(payload);
    return;
  }
  if (reply->models.empty()) {
    output::Line("No available models.");
    return;
  }
  output::Table table({"Model", "Resolutions", "Durations(s)", "Credits", "Aspect", "Plan"});
  for (const auto& m : reply->models) {
    table.AddRow({m.value, join(m.resolutions, ","), modelDurations(m), modelCredits(m), join(m.aspectRatios, ","),
                  m.premium ? "paid" : "any"});
  }
  table.Print();
  output::Line(fmt::format("Balance: {} credits.  TikTok/Douyin replicate download surcharge: +{}.",
                           reply->remainingCredits, reply->socialDownloadSurcharge));
  output::Line(
      "Discrete models: take exact credits from JSON `prices`. Range models: creditsPerSecond × duration. "
      "Then confirm with the user and submit with --expected-credits.");
}

constexpr const char* kModelsLong =
    "List currently available video generation models with their credit costs,\n"
    "plus your current credit balance.\n"
    "\n"
    "Use this BEFORE 'replicate' / 'product_video' to quote the exact cost:\n"
    "  1. Pick the model + duration + resolution.\n"
    "  2. Read the cost from this command's JSON — and never do the arithmetic\n"
    "     from scratch:\n"
    "       * discrete models: take it straight from the 'prices' array (the row\n"
    "         matching your resolution + duration);\n"
    "       * range models: cost = creditsPerSecond[resolution] × duration seconds.\n"
    "     For a TikTok/Douyin replicate, add the reported 'socialDownloadSurcharge'.\n"
    "  3. Show the user that cost and get approval.\n"
    "  4. Submit with --expected-credits <credits>. The server rejects the request\n"
    "     only if the real cost is HIGHER than that, so you can never overcharge.\n"
    "\n"
    "Premium models require a paid plan.\n"
    "\n"
    "Examples:\n"
    "  vidrune models\n"
    "  vidrune models --pretty";

}  // namespace

void registerModels(cli::Command& root) {
  auto cmd = std::make_unique<cli::Command>("models", "List available video models and their exact credit costs",
                                            kModelsLong);
  cmd->run = [](cli::Command&, const std::vector<std::string>&) {
    client::APIResponse resp = SharedClient().Get("/api/quarvine/models");
    output::PrintData(resp.Data, renderModels);
  };
  root.AddCommand(std::move(cmd));
}

}  // namespace vidrune::cmd
