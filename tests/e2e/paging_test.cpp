// Every realtime list of the registry, paged with the real program against the sandbox as a
// person or an assistant does it: the first page without a token, each next page with the token
// the page before gave, until the list says it has no more.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "e2e/sandbox_process.hpp"
#include "korvane/registry.hpp"
#include "support/harness.hpp"

namespace vidrune::testing {
namespace {

using Json = nlohmann::json;

// Values the sandbox accepts for the required flags of a realtime list.
std::string sampleValue(const korvane::FlagSpec& f) {
  if (!f.Enum.empty()) return f.Enum.front();
  if (f.Name == "region") return "US";
  if (f.Name == "keyword" || f.Name == "sk") return "lipstick";
  if (f.Name == "unique-id") return "shopdemo";
  if (f.Name.find("-id") != std::string::npos) return "7300000000000000042";
  return "1";
}

TEST(SandboxPaging, EveryRealtimeListReachesItsLastPageByTheTokenOfEachPage) {
  SandboxProcess sb;
  TempHome home;
  auto run = [&](const std::vector<std::string>& args) { return RunBinary(args, sb.UserEnv(home.str())); };
  int lists = 0;
  for (const auto& cmd : korvane::Load().Commands) {
    const auto mode = cmd.Modes.find("realtime");
    if (mode == cmd.Modes.end() || mode->second.Pagination == korvane::Paging::None) continue;
    ++lists;
    std::vector<std::string> first = {cmd.Entity, cmd.Verb};
    if (cmd.Modes.size() > 1) first.insert(first.end(), {"--mode", "realtime"});
    for (const auto& f : cmd.Flags) {
      if ((!f.Required && f.Name != "unique-id") || !f.FlagAppliesToMode("realtime")) continue;
      first.insert(first.end(), {"--" + f.Name, sampleValue(f)});
    }
    const bool scroll = mode->second.Pagination == korvane::Paging::Scroll;
    const std::string what = cmd.Entity + " " + cmd.Verb;
    std::set<std::string> seen;
    Json total;
    std::string token;
    bool more = true;
    int pages = 0;
    while (more && ++pages < 50) {
      std::vector<std::string> args = first;
      if (pages > 1) args.insert(args.end(), {scroll ? "--scroll-param" : "--offset", token});
      const RunResult r = run(args);
      ASSERT_EQ(r.status, 0) << what << " page " << pages << ": " << r.err;
      const Json page = Json::parse(r.out, nullptr, false);
      ASSERT_TRUE(page.is_object()) << what << ": " << r.out;
      for (const auto& row : page["list"]) EXPECT_TRUE(seen.insert(row.dump()).second) << what << " page " << pages;
      if (page.contains("total")) total = page["total"];
      more = page["has_more"];
      token = page.value(scroll ? "next_scroll_param" : "next_cursor", "?");
      EXPECT_EQ(token.empty(), !more) << what << " page " << pages << ": " << token;
    }
    EXPECT_FALSE(more) << what;
    EXPECT_GT(pages, 1) << what;
    if (!total.is_null()) {
      EXPECT_EQ(total, seen.size()) << what;
    }
  }
  EXPECT_EQ(lists, 13);
}

}  // namespace
}  // namespace vidrune::testing
