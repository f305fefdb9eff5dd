/*
 * Each getter returns at the first source that answers and otherwise falls through to file(),
 * whose cached result they share.
 */
#include "config/settings.hpp"

#include "build_config.hpp"
#include "platform/text.hpp"

namespace vidrune::config {

const Config& Settings::file() const {
  if (!file_) {
    try {
      file_ = Load(ctx_);
    } catch (const std::exception&) {
      // Filling file_ even on failure keeps later getters from trying the load again.
      file_ = Config{};
    }
  }
  return *file_;
}

std::string Settings::APIKey() const {
  if (!apiKeyFlag_.empty()) return apiKeyFlag_;
  if (std::string v = ctx_.Env("VIDRUNE_API_KEY"); !v.empty()) return v;
  return file().APIKey;
}

std::string Settings::BaseURL() const {
  if (!baseURLFlag_.empty()) return baseURLFlag_;
  if (std::string v = ctx_.Env("VIDRUNE_BASE_URL"); !v.empty()) return v;
  if (!file().BaseURL.empty()) return file().BaseURL;
  return build::kDefaultOrigin;
}

// The variable can only turn this on: "0" still gives true when the file sets require_ceiling.
bool Settings::RequireCeiling() const {
  const std::string env = text::AsciiLower(ctx_.Env("VIDRUNE_REQUIRE_CEILING"));
  if (env == "1" || env == "true") return true;
  return file().RequireCeiling;
}

}  // namespace vidrune::config
