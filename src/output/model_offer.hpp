#pragma once
// What a video model offers, in the words a person compares: the same texts in the models table
// and in --table, so the two never disagree.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vidrune::output {

struct ModelOffer {
  bool range = false;                                        // any duration of a range, priced per second
  std::optional<std::pair<int64_t, int64_t>> durationRange;  // min, max seconds
  std::vector<int64_t> perSecond;                            // credits per second, one per resolution
  std::vector<int64_t> durations, credits;                   // of the fixed prices, one per price
};

// "4-15" for a range, else the fixed durations "8,16,24"; "-" when there are none.
std::string DurationsText(const ModelOffer& m);
// "20-35/s" (or "40/s") for a range, else the fixed prices' "30-120" (or "50"); "-" when none.
std::string CreditsText(const ModelOffer& m);

}  // namespace vidrune::output
