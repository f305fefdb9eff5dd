// `models`: the video models on offer with their credit costs, and the user's balance.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cmd/commands.hpp"
#include "cmd/helpers.hpp"
#include "cmd/renderers.hpp"
#include "cmd/reply_fields.hpp"
#include "output/model_offer.hpp"
#include "output/output.hpp"
#include "platform/text.hpp"

namespace vidrune::cmd {

namespace {

// One row of a model's `prices` list. offerOf carries over the duration and the credits but not
// the resolution, so the full pairing is found only in the JSON reply.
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
  // Only the exact text "range" counts as a range model in offerOf; any other value, an empty one
  // included, leaves the offer's range flag false.
  std::string durationType;
  std::vector<std::string> resolutions;
  std::vector<std::string> aspectRatios;
  std::vector<modelPrice> prices;
  // Credits for one second, keyed by resolution. The map sorts its keys as text, so "1080p" comes
  // before "720p", and offerOf hands on the rates in that order, not in the order of the reply.
  std::map<std::string, int64_t> creditsPerSecond;
  // Optional, so a model without a range differs from one whose range is 0 to 0. The trailing
  // underscore keeps the member's name apart from its type's.
  std::optional<durationRange> durationRange_;
};

struct modelsReply {
  std::vector<modelInfo> models;
  int64_t remainingCredits = 0;
  int64_t socialDownloadSurcharge = 0;
  std::string userTier;
};

using reply::Json;

// Each record reader takes null as the zero record and refuses anything but an object.
bool readPrice(const Json& v, modelPrice& out) {
  if (v.is_null()) return true;
  if (!v.is_object()) return false;
  return reply::readString(v, "resolution", out.resolution) && reply::readInt(v, "duration", out.duration) &&
         reply::readInt(v, "credits", out.credits);
}

bool readRange(const Json& v, durationRange& out) {
  if (v.is_null()) return true;
  if (!v.is_object()) return false;
  return reply::readInt(v, "min", out.min) && reply::readInt(v, "max", out.max);
}

bool readModel(const Json& v, modelInfo& out) {
  if (v.is_null()) return true;
  if (!v.is_object()) return false;
  // The chain stops at the first member that a reader refuses, which may leave `out` half filled.
  // That does no harm as long as the failure reaches decodeModels, which drops the whole record
  // and not just the one model.
  if (!reply::readString(v, "value", out.value) || !reply::readString(v, "label", out.label) ||
      !reply::readBool(v, "premium", out.premium) || !reply::readString(v, "durationType", out.durationType) ||
      !reply::readList(v, "resolutions", out.resolutions, reply::asString) ||
      !reply::readList(v, "aspectRatios", out.aspectRatios, reply::asString) ||
      !reply::readList(v, "prices", out.prices, readPrice)) {
    return false;
  }
  // When the member is there it must be an object whose values are all integers; a single rate
  // that asInt refuses fails the model.
  if (const Json* rates = reply::member(v, "creditsPerSecond")) {
    if (!rates->is_object()) return false;
    for (const auto& [resolution, rate] : rates->items()) {
      int64_t credits = 0;
      if (!reply::asInt(rate, credits)) return false;
      out.creditsPerSecond[resolution] = credits;
    }
  }
  if (const Json* range = reply::member(v, "durationRange")) {
    // Read into a local first, so the optional is set only after the range has decoded.
    durationRange r;
    if (!readRange(*range, r)) return false;
    out.durationRange_ = r;
  }
  return true;
}

// The reply as a fixed record; nullopt when the payload or a member has another shape.
std::optional<modelsReply> decodeModels(std::string_view payload) {
  std::optional<Json> obj = reply::object(payload);
  if (!obj) return std::nullopt;
  modelsReply out;
  if (!reply::readList(*obj, "models", out.models, readModel) ||
      !reply::readInt(*obj, "remainingCredits", out.remainingCredits) ||
      !reply::readInt(*obj, "socialDownloadSurcharge", out.socialDownloadSurcharge) ||
      !reply::readString(*obj, "userTier", out.userTier)) {
    return std::nullopt;
  }
  return out;
}

// Flattens a model into the form that output::DurationsText and output::CreditsText take.
// `durations` and `credits` are parallel: index i of both comes from the same price row, so they
// must be appended together. Rows of 8 s for 40 credits and 16 s for 80 credits give {8, 16} and
// {40, 80}.
output::ModelOffer offerOf(const modelInfo& m) {
  output::ModelOffer o;
  o.range = m.durationType == "range";
  if (m.durationRange_) o.durationRange = std::make_pair(m.durationRange_->min, m.durationRange_->max);
  for (const auto& [resolution, credits] : m.creditsPerSecond) o.perSecond.push_back(credits);
  for (const auto& p : m.prices) {
    o.durations.push_back(p.duration);
    o.credits.push_back(p.credits);
  }
  return o;
}

}  // namespace

// Draws the table, then the balance, then advice on reading a price. A payload that decodeModels
// cannot read is printed unchanged, so the user still sees what the service answered.
void renderModels(output::Output& out, std::string_view payload) {
  auto reply = decodeModels(payload);
  if (!reply) {
    out.Line(payload);
    return;
  }
  // Ends before the table and the balance line, so an empty list shows this one sentence only.
  if (reply->models.empty()) {
    out.Line("No available models.");
    return;
  }
  output::Table table({"Model", "Resolutions", "Durations(s)", "Credits", "Aspect", "Plan"});
  for (const auto& m : reply->models) {
    const output::ModelOffer offer = offerOf(m);
    table.AddRow({m.value, text::Join(m.resolutions, ","), output::DurationsText(offer), output::CreditsText(offer),
                  text::Join(m.aspectRatios, ","), m.premium ? "paid" : "any"});
  }
  table.Print(out);
  // The plus sign is part of the text, so a surcharge of 0 prints as "+0".
  out.Line(fmt::format("Balance: {} credits.  TikTok/Douyin replicate download surcharge: +{}.",
                       reply->remainingCredits, reply->socialDownloadSurcharge));
  // Needed because the offer passed to the text helpers has no resolutions, so a row cannot tie a
  // price to one. For a range model with a rate of 10 at the chosen resolution, 8 seconds cost 80.
  out.Line(
      "Discrete models: take exact credits from JSON `prices`. Range models: creditsPerSecond × duration. "
      "Then confirm with the user and submit with --expected-credits.");
}

namespace {

// Names reply fields (`prices`, `creditsPerSecond`, `socialDownloadSurcharge`) that decodeModels
// reads under the same names, so a renamed field has to change in both places.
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

// Passes the renderer along as a callback and does not draw here itself. If Get throws, nothing
// has been printed yet.
void modelsRun(const ModelsOptions&, Deps& d) {
  const client::APIResponse resp = d.client().Get("/api/quarvine/models");
  d.out.PrintData(resp.Data, renderModels);
}

// The handler holds `d` by reference, so the Deps object must outlive the command tree. The tool
// description is set on the returned command, outside the setup callback, and so does not depend
// on when that callback runs.
void registerModels(cli::Command& root, Deps& d) {
  cli::Command& self = root.AddLazyCommand("models", "List available video models and their exact credit costs",
                                           [&d](cli::Command& cmd) {
                                             cmd.longHelp = kModelsLong;
                                             cmd.run = [&d](cli::Command&, const std::vector<std::string>&) {
                                               modelsRun(ModelsOptions{}, d);
                                             };
                                           });
  // Within the "video" toolset the order values are models 1, quote 2, replicate 3 and
  // product_video 4, which follows the flow of browsing, quoting and then submitting.
  self.tool = {.toolset = "video", .note = "Also the balance (remainingCredits).", .order = 1};
}

}  // namespace vidrune::cmd
