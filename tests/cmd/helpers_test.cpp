#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cmd/helpers.hpp"

namespace vidrune::testing {
namespace {

TEST(ToString, DisplayTextOfLooseValues) {
  struct Case {
    const char* json;
    const char* want;
  } cases[] = {
      {"null", ""},
      {"\"text\"", "text"},
      {"1500000", "1.5e+06"},
      {"123456", "123456"},
      {"0.5", "0.5"},
      {"0.00001", "1e-05"},
      {"-2", "-2"},
      {"true", "true"},
      {"[]", "[]"},
      {"[1,\"a b\",null,false]", "[1 a b <nil> false]"},
      {"{\"b\":1,\"a\":[{}]}", "map[a:[map[]] b:1]"},
  };
  for (const auto& c : cases) EXPECT_EQ(cmd::toString(nlohmann::json::parse(c.json)), c.want) << c.json;
}

}  // namespace
}  // namespace vidrune::testing
