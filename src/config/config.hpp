#pragma once
// The settings file ~/.vidrune/config.toml: the API key and the base URL.
#include <string>

#include "platform/context.hpp"

namespace vidrune::config {

struct Config {
  std::string APIKey;   // api_key
  std::string BaseURL;  // base_url
  // require_ceiling: paid video submissions must carry --expected-credits. Optional; written
  // back only when set, so a file without it keeps its two lines.
  bool RequireCeiling = false;
};

std::string configDir(const Context& ctx);   // $HOME/.vidrune; Error "cannot find home directory: ..."
std::string configPath(const Context& ctx);  // configDir()/config.toml

// A missing file is an empty Config; anything else that can't be read or decoded throws
// Error("failed to read config: ...").
Config Load(const Context& ctx);
// Creates the folder (0700), then replaces the file atomically with mode 0600.
void Save(const Context& ctx, const Config& c);

// The TOML text that Save writes: the two lines, then require_ceiling when it is set.
std::string Encode(const Config& c);

}  // namespace vidrune::config
