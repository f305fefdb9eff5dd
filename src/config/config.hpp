#pragma once
// The settings file ~/.vidrune/config.toml: the API key and the base URL.
#include <string>

#include "platform/context.hpp"

namespace vidrune::config {

struct Config {
  std::string APIKey;   // api_key
  std::string BaseURL;  // base_url
};

std::string configDir(const Context& ctx);   // $HOME/.vidrune; Error "cannot find home directory: ..."
std::string configPath(const Context& ctx);  // configDir()/config.toml

// A missing file is an empty Config; anything else that can't be read or decoded throws
// Error("failed to read config: ...").
Config Load(const Context& ctx);
// Creates the folder (0700), then replaces the file atomically with mode 0600.
void Save(const Context& ctx, const Config& c);

// The exact two-line TOML text that Save writes.
std::string Encode(const Config& c);

}  // namespace vidrune::config
