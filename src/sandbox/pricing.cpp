/*
 * Holds the table of video models and works out what a generation costs. Price finds the model,
 * settles the resolution, then the length and base credits, and last adds the surcharge and the
 * super-resolution fee. Later steps read what earlier ones wrote into the Cost, so their order
 * matters. A step that rejects the request returns a Refusal, which ends the pricing. Plan limits
 * do not end it: they are set as flags, for the caller to show or enforce.
 */
#include "sandbox/pricing.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

namespace vidrune::sandbox {
namespace {

// Changes ASCII letters only, so the result does not depend on the locale.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Expands a grid into price rows, one line of credits per resolution and one column per duration.
// For veo3.1fast the second line, {40, 80, 120}, becomes 1080p at 8, 16 and 24 seconds. The
// iterators are not checked, so the grid must have no more lines than resolutions and no line
// longer than durations.
std::vector<PriceRow> rows(std::initializer_list<std::string> resolutions, std::initializer_list<int> durations,
                           std::initializer_list<std::initializer_list<int64_t>> credits) {
  std::vector<PriceRow> out;
  auto r = resolutions.begin();
  for (const auto& line : credits) {
    auto d = durations.begin();
    for (int64_t c : line) out.push_back({*r, *d++, c});
    ++r;
  }
  return out;
}

// The two flags after the label are premium and range. A range model fills the per-second rates
// and the shortest and longest length; the others fill the price rows and leave those at 0.
// Resolutions must be spelled alike in both places, since prices are looked up by exact match.
std::vector<Model> buildModels() {
  std::vector<Model> m;
  const std::vector<std::string> both = {"9:16", "16:9"};
  // clang-format off
  m.push_back({"veo3.1fast", "Veo 3.1 Fast", false, false, {"720p", "1080p"}, both,
               rows({"720p", "1080p"}, {8, 16, 24}, {{30, 60, 90}, {40, 80, 120}}), {}, 0, 0});
  m.push_back({"veo3.1pro", "Veo 3.1 Pro", false, false, {"720p", "1080p"}, both,
               rows({"720p", "1080p"}, {8, 16, 24}, {{80, 160, 240}, {100, 200, 300}}), {}, 0, 0});
  m.push_back({"omini_flash", "Gemini Omni Flash", false, false, {"720p", "1080p"}, both,
               rows({"720p", "1080p"}, {10}, {{50}, {70}}), {}, 0, 0});
  m.push_back({"seedance2", "Seedance 2.0", false, true, {"480p", "720p", "1080p"}, both, {},
               {{"480p", 40}, {"720p", 41}, {"1080p", 60}}, 4, 15});
  m.push_back({"seedance2_fast", "Seedance 2.0 Fast", false, true, {"480p", "720p", "1080p"}, both, {},
               {{"480p", 20}, {"720p", 25}, {"1080p", 35}}, 4, 15});
  m.push_back({"happyhorse10", "HappyHorse 1.0", false, true, {"720p", "1080p"}, both, {},
               {{"720p", 18}, {"1080p", 28}}, 3, 15});
  m.push_back({"grok_imagine", "Grok Imagine", false, false, {"720p"}, {"9:16"},
               rows({"720p"}, {10, 15, 20, 30}, {{20, 30, 40, 60}}), {}, 0, 0});
  m.push_back({"sora2_official_exp", "Sora 2 (official, experimental)", true, false, {"720p"}, both,
               rows({"720p"}, {4, 8, 12}, {{40, 80, 120}}), {}, 0, 0});
  // clang-format on
  return m;
}

// Orders resolutions so that they can be compared; an unknown name ranks 0, below all the others.
int resolutionRank(std::string_view r) {
  const std::string l = lower(r);
  if (l == "480p") return 1;
  if (l == "720p") return 2;
  if (l == "1080p") return 3;
  if (l == "2k") return 4;
  if (l == "4k") return 5;
  return 0;
}

// "8" or "8s"; anything else (or out of int range) is not a duration.
std::optional<int> parseSeconds(std::string_view s) {
  // One trailing s is dropped, so "8s" gives 8, while "s" alone leaves an empty string and is
  // refused below. A negative number still parses, and the callers' checks turn it down.
  if (!s.empty() && (s.back() == 's' || s.back() == 'S')) s.remove_suffix(1);
  int v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// Lists the lengths priced at one resolution, without duplicates and in rising order; priceFixed
// takes the last as its default.
std::vector<int> discreteDurations(const Model& m, const std::string& resolution) {
  std::vector<int> out;
  for (const auto& p : m.prices)
    if (p.resolution == resolution && std::find(out.begin(), out.end(), p.duration) == out.end())
      out.push_back(p.duration);
  std::sort(out.begin(), out.end());
  return out;
}

Refusal refuse(std::string message) { return Refusal{400, 400, std::move(message), nullptr}; }

// The length and credits of a model priced per second: any whole number of seconds in its range,
// the longest unless `duration` names one.
std::optional<Refusal> priceRange(const Model& m, const std::string& duration, Cost& c) {
  // For seedance2 at 720p without a duration this gives 15 seconds at 41 credits, 615 in all.
  // c.resolution must already be set.
  int seconds = m.maxSeconds;
  if (!duration.empty()) {
    auto d = parseSeconds(duration);
    if (!d || *d < m.minSeconds || *d > m.maxSeconds)
      return refuse(
          fmt::format("duration \"{}\" is not offered by {}; any whole number of seconds from {} to {} is "
                      "accepted",
                      duration, m.value, m.minSeconds, m.maxSeconds));
    seconds = *d;
  }
  c.duration = seconds;
  for (const auto& [r, rate] : m.perSecond)
    if (r == c.resolution) c.credits = rate * seconds;
  return std::nullopt;
}

// The length and credits of a model with a price list: the lengths it lists at the resolution,
// the longest unless `duration` names one.
std::optional<Refusal> priceFixed(const Model& m, const std::string& duration, Cost& c) {
  const auto offered = discreteDurations(m, c.resolution);
  // With veo3.1fast at 720p and no duration this picks 24 seconds, priced at 90 credits.
  int seconds = offered.empty() ? 0 : offered.back();
  if (!duration.empty()) {
    auto d = parseSeconds(duration);
    if (!d || std::find(offered.begin(), offered.end(), *d) == offered.end())
      return refuse(fmt::format("duration \"{}\" is not offered by {} at {}; choose one of: {} (seconds)", duration,
                                m.value, c.resolution, fmt::join(offered, ", ")));
    seconds = *d;
  }
  c.duration = seconds;
  for (const auto& p : m.prices)
    if (p.resolution == c.resolution && p.duration == seconds) c.credits = p.credits;
  return std::nullopt;
}

// Super-resolution, when asked for: its fee, and whether the plan allows it.
std::optional<Refusal> priceEnhance(const CostRequest& req, Cost& c) {
  if (req.enhance.empty()) return std::nullopt;
  // The fee depends on the chosen length, so the base price must have been worked out first. A
  // negative fee marks a target that is not sold, such as 4k, although resolutionRank knows it.
  const int64_t fee = EnhanceFee(c.duration, req.enhance);
  if (fee < 0)
    return refuse(fmt::format("enhance_target \"{}\" is not supported; allowed values: 720p, 1080p, 2k", req.enhance));
  // A 1080p video can go to 2k, but not to 720p or 1080p.
  if (resolutionRank(req.enhance) <= resolutionRank(c.resolution))
    return refuse(fmt::format("enhance_target \"{}\" must be strictly higher than the generated resolution {}",
                              req.enhance, c.resolution));
  c.enhanceTarget = req.enhance;
  c.enhanceCredits = fee;
  // Only flagged here, so that a quote can still show the price; SubmitVideo refuses it through
  // planLimits.
  c.enhanceBlocked = !req.paidTier;
  return std::nullopt;
}

}  // namespace

// Built on the first call and never changed afterwards, so pointers from FindModel stay valid
// while the program runs.
const std::vector<Model>& Models() {
  static const std::vector<Model> models = buildModels();
  return models;
}

// The name must match exactly, case included; an unknown one gives null.
const Model* FindModel(std::string_view value) {
  for (const auto& m : Models())
    if (m.value == value) return &m;
  return nullptr;
}

// Charges by started blocks of 10 seconds: 15 seconds to 1080p is (15 + 9) / 10 = 2 blocks at 20,
// so 40 credits. Returns -1 for an unknown tier.
int64_t EnhanceFee(int seconds, std::string_view tier) {
  const std::string t = lower(tier);
  int64_t rate = t == "720p" ? 10 : t == "1080p" ? 20 : t == "2k" ? 30 : -1;
  if (rate < 0) return -1;
  return (std::max(seconds, 0) + 9) / 10 * rate;
}

CostResult Price(const CostRequest& req) {
  const std::string modelName = req.model.empty() ? kDefaultModel : req.model;
  const Model* m = FindModel(modelName);
  if (!m) {
    Refusal r = refuse(fmt::format("model \"{}\" is not available", modelName));
    // Lists all models, premium ones included, unlike the list planLimits sends.
    r.data = {{"available", AvailableModels()}};
    return {std::nullopt, r};
  }
  Cost c;
  c.model = m->value;

  // Resolutions are matched without regard to case (4K and 4k are one tier).
  const std::string wanted = req.resolution.empty() ? kDefaultResolution : req.resolution;
  auto res = std::find_if(m->resolutions.begin(), m->resolutions.end(),
                          [&](const std::string& r) { return lower(r) == lower(wanted); });
  if (res == m->resolutions.end())
    return {std::nullopt, refuse(fmt::format("resolution \"{}\" is not offered by {}; choose one of: {}", wanted,
                                             m->value, fmt::join(m->resolutions, ", ")))};
  // Stores the model's own spelling, not the caller's, because the price lookups compare exactly.
  c.resolution = *res;

  // Both functions return a value only when they refuse; on success they have filled in the length
  // and credits of c.
  if (auto bad = m->range ? priceRange(*m, req.duration, c) : priceFixed(*m, req.duration, c))
    return {std::nullopt, *bad};
  c.surcharge = req.social ? kSocialSurcharge : 0;
  if (auto bad = priceEnhance(req, c)) return {std::nullopt, *bad};
  c.premiumBlocked = m->premium && !req.paidTier;
  // For happyhorse10 at 1080p, 5 seconds and a 2k target: 28 * 5 = 140, plus 30 for one started
  // block, is 170 without the surcharge.
  c.total = c.credits + c.surcharge + c.enhanceCredits;
  return {c, {}};
}

nlohmann::json ModelJSON(const Model& m) {
  nlohmann::json j = {{"value", m.value},
                      {"label", m.label},
                      {"premium", m.premium},
                      {"durationType", m.range ? "range" : "fixed"},
                      {"resolutions", m.resolutions},
                      {"aspectRatios", m.aspectRatios}};
  if (m.range) {
    nlohmann::json rates = nlohmann::json::object();
    for (const auto& [r, rate] : m.perSecond) rates[r] = rate;
    j["creditsPerSecond"] = rates;
    j["durationRange"] = {{"min", m.minSeconds}, {"max", m.maxSeconds}};
    // Kept as an empty array so that "prices" is present for both kinds of model.
    j["prices"] = nlohmann::json::array();
  } else {
    nlohmann::json prices = nlohmann::json::array();
    for (const auto& p : m.prices)
      prices.push_back({{"resolution", p.resolution}, {"duration", p.duration}, {"credits", p.credits}});
    j["prices"] = prices;
  }
  return j;
}

nlohmann::json AvailableModels() {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& m : Models()) list.push_back({{"value", m.value}, {"label", m.label}});
  return list;
}

// "sufficient" compares the balance with the total and nothing else, so it can be true while
// premiumBlocked or enhanceBlocked still keeps the plan from submitting.
nlohmann::json QuoteJSON(const Cost& c, int64_t balance) {
  return {{"model", c.model},
          {"resolution", c.resolution},
          {"duration", c.duration},
          {"credits", c.credits},
          {"socialDownloadSurcharge", c.surcharge},
          {"enhanceTarget", c.enhanceTarget},
          {"enhanceCredits", c.enhanceCredits},
          {"enhanceBlocked", c.enhanceBlocked},
          {"totalCredits", c.total},
          {"remainingCredits", balance},
          {"sufficient", balance >= c.total},
          {"premiumBlocked", c.premiumBlocked}};
}

}  // namespace vidrune::sandbox
