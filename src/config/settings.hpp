#pragma once
// What one run takes from its flags, the environment and the settings file: each value is the
// first non-empty of the flag, the variable, the file's entry and the built-in default. The file
// is read at most once per run, and only when a value asked for is not given otherwise.
#include <optional>
#include <string>

#include "config/config.hpp"
#include "platform/context.hpp"

namespace vidrune::config {

class Settings {
 public:
  // The values of --api-key and --base-url as given ("" when not).
  Settings(const Context& ctx, std::string apiKeyFlag, std::string baseURLFlag)
      : ctx_(ctx), apiKeyFlag_(std::move(apiKeyFlag)), baseURLFlag_(std::move(baseURLFlag)) {}

  // --api-key, VIDRUNE_API_KEY, api_key; "" when none is set.
  std::string APIKey() const;
  // --base-url, VIDRUNE_BASE_URL, base_url, the default origin.
  std::string BaseURL() const;
  // VIDRUNE_REQUIRE_CEILING ("1" or "true", any case), else require_ceiling.
  bool RequireCeiling() const;

 private:
  // The file as read on first need. One that can't be read counts as empty here: only the
  // config command reports it.
  const Config& file() const;

  const Context& ctx_;
  std::string apiKeyFlag_;
  std::string baseURLFlag_;
  mutable std::optional<Config> file_;
};

}  // namespace vidrune::config
