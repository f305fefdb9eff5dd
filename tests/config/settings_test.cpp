#include "config/settings.hpp"

#include <gtest/gtest.h>

#include "build_config.hpp"
#include "platform/context.hpp"
#include "support/harness.hpp"

namespace vidrune::config {
namespace {

using testing::TempHome;

// Each value from the first level that sets it: flag, variable, file, default; "" counts as unset.
TEST(Settings, EachValueFromTheFirstLevelThatSetsIt) {
  TempHome home;
  home.Write(".vidrune/config.toml", "api_key = \"file-key\"\nbase_url = \"https://file\"\nrequire_ceiling = true\n");
  struct Case {
    std::string keyFlag, urlFlag, keyEnv, urlEnv, ceilingEnv;
    std::string key, url;
    bool ceiling;
  } cases[] = {
      {"", "", "", "", "", "file-key", "https://file", true},
      {"", "", "env-key", "https://env", "", "env-key", "https://env", true},
      {"flag-key", "https://flag", "env-key", "https://env", "", "flag-key", "https://flag", true},
      {"", "", "", "", "TRUE", "file-key", "https://file", true},
  };
  for (const Case& c : cases) {
    Context ctx;
    ctx.env = {{"HOME", home.str()},
               {"VIDRUNE_API_KEY", c.keyEnv},
               {"VIDRUNE_BASE_URL", c.urlEnv},
               {"VIDRUNE_REQUIRE_CEILING", c.ceilingEnv}};
    const Settings s(ctx, c.keyFlag, c.urlFlag);
    EXPECT_EQ(s.APIKey(), c.key) << c.keyFlag << c.keyEnv;
    EXPECT_EQ(s.BaseURL(), c.url) << c.urlFlag << c.urlEnv;
    EXPECT_EQ(s.RequireCeiling(), c.ceiling);
  }
}

// No file, or one that can't be read, leaves the defaults (the config command reports the file).
TEST(Settings, AMissingOrBrokenFileLeavesTheDefaults) {
  for (const char* file : {"", "api_key = [broken\n"}) {
    TempHome home;
    if (*file) home.Write(".vidrune/config.toml", file);
    Context ctx;
    ctx.env = {{"HOME", home.str()}};
    const Settings s(ctx, "", "");
    EXPECT_EQ(s.APIKey(), "") << file;
    EXPECT_EQ(s.BaseURL(), build::kDefaultOrigin) << file;
    EXPECT_FALSE(s.RequireCeiling()) << file;
  }
}

}  // namespace
}  // namespace vidrune::config
