#pragma once
// The model catalogue and the one cost rule behind both the quote and every paid submission,
// so that a quoted total is exactly what a submission with the same parameters charges.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vidrune::sandbox {

struct PriceRow {
  std::string resolution;
  int duration = 0;
  int64_t credits = 0;
};

struct Model {
  std::string value;
  std::string label;
  bool premium = false;                  // paid plans only
  bool range = false;                    // per-second pricing over [minSeconds, maxSeconds]
  std::vector<std::string> resolutions;  // in offer order
  std::vector<std::string> aspectRatios;
  std::vector<PriceRow> prices;                            // discrete models
  std::vector<std::pair<std::string, int64_t>> perSecond;  // range models: resolution -> rate
  int minSeconds = 0, maxSeconds = 0;
};

inline constexpr int64_t kSocialSurcharge = 10;
inline constexpr const char* kDefaultModel = "grok_imagine";
inline constexpr const char* kDefaultResolution = "720p";

const std::vector<Model>& Models();
const Model* FindModel(std::string_view value);

// What a generation is asked to be, as the request carries it (texts; empty = not given).
struct CostRequest {
  std::string model;
  std::string resolution;
  std::string duration;
  bool social = false;
  std::string enhance;
  bool paidTier = true;
};

struct Cost {
  std::string model, resolution, enhanceTarget;
  int duration = 0;
  int64_t credits = 0, surcharge = 0, enhanceCredits = 0, total = 0;
  bool premiumBlocked = false, enhanceBlocked = false;
};

// A refusal of the service: message for the user and an optional data object.
struct Refusal {
  int httpStatus = 400;
  int64_t code = 400;
  std::string message;
  nlohmann::json data;  // null when none
};

// Works out the cost, or why the parameters can't be priced (unknown model, duration,
// resolution, enhance tier). The tier does not refuse here; it only sets the blocked marks.
struct CostResult {
  std::optional<Cost> cost;
  Refusal refusal;
};
CostResult Price(const CostRequest& req);

// The enhance fee: ceil(seconds/10) x the tier rate (720p 10, 1080p 20, 2k 30); -1 for an
// unknown tier.
int64_t EnhanceFee(int seconds, std::string_view tier);

nlohmann::json ModelJSON(const Model& m);
nlohmann::json AvailableModels();  // [{value,label}], for refusals naming the offered models
nlohmann::json QuoteJSON(const Cost& c, int64_t balance);

}  // namespace vidrune::sandbox
