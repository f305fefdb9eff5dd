/*
 * Turns an offer's numbers into short cell texts. A ranged offer shows its bounds and per-second
 * rates; without those, the fixed durations and credits are used, or "-" when there are none.
 */
#include "output/model_offer.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>

namespace vidrune::output {
namespace {

std::string spanText(const std::vector<int64_t>& values) {
  // Both ends are dereferenced, so callers rule out an empty list first.
  const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
  return *lo == *hi ? std::to_string(*lo) : fmt::format("{}-{}", *lo, *hi);
}

}  // namespace

std::string DurationsText(const ModelOffer& m) {
  if (m.range && m.durationRange) return fmt::format("{}-{}", m.durationRange->first, m.durationRange->second);
  if (m.durations.empty()) return "-";
  // The set sorts and drops duplicates: 16, 8, 8 prints as "8,16".
  const std::set<int64_t> seen(m.durations.begin(), m.durations.end());
  return fmt::format("{}", fmt::join(seen, ","));
}

std::string CreditsText(const ModelOffer& m) {
  if (m.range && !m.perSecond.empty()) return spanText(m.perSecond) + "/s";
  if (m.credits.empty()) return "-";
  return spanText(m.credits);
}

}  // namespace vidrune::output
