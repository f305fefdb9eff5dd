// The data commands: registry rules, determinism by seed, and ids that mean the same entity in
// a list and in its detail.
#include <gtest/gtest.h>

#include "sandbox/state.hpp"

namespace vidrune::sandbox {
namespace {

using Json = nlohmann::json;

Fields F(std::initializer_list<std::pair<std::string, std::string>> kv) {
  Fields f;
  for (const auto& [k, v] : kv) f.values.emplace(k, v);
  return f;
}

Sandbox make(uint64_t seed) {
  Settings s;
  s.seed = seed;
  return Sandbox(s, [] { return std::chrono::system_clock::from_time_t(1767225600); });
}

TEST(SandboxData, RegistryRulesDecideWhatIsAccepted) {
  Sandbox sb = make(1);
  struct Case {
    std::string entity, verb, method;
    Fields f;
    std::string message;
  } cases[] = {
      {"creator", "rank", "GET", F({{"region", "US"}}), "missing required parameter date (--date)"},
      {"creator", "detail", "GET", F({{"mode", "realtime"}}), "missing required parameter unique_id (--unique-id)"},
      {"creator", "detail", "GET", F({{"mode", "live"}}),
       "mode \"live\" is not supported by creator detail; allowed: offline, realtime"},
      {"find", "photo", "GET", F({{"image_base64", "aGk="}, {"region", "US"}}), "find photo takes POST requests, not GET"},
      {"find", "all", "GET", F({{"sk", "a"}, {"type", "9"}}), "parameter type must be one of 1, 2, 3, 4, 5, got \"9\""},
      {"creator", "list", "GET", F({{"region", "US"}, {"sort_type", "x"}}), "parameter sort_type must be a whole number, got \"x\""},
      {"creator", "list", "GET", F({{"region", "us"}}),
       "region \"us\" is not supported; use one of: US GB DE ES FR IT JP MX BR ID MY PH SG TH VN"},
      {"product", "trend", "GET", F({{"product_id", "1"}, {"start_date", "2026-02-30"}, {"end_date", "2026-03-01"}}),
       "parameter start_date must be a date YYYY-MM-DD, got \"2026-02-30\""},
      {"creator", "nope", "GET", F({}), "unknown data command creator nope"},
  };
  for (auto& c : cases) {
    auto o = sb.Data(c.entity, c.verb, c.method, c.f);
    EXPECT_FALSE(o.ok) << c.message;
    EXPECT_EQ(o.refusal.message, c.message);
  }
  EXPECT_TRUE(sb.Data("creator", "detail", "GET", F({{"mode", "offline"}})).ok);  // nothing required offline
  auto noCreator = sb.Data("creator", "videos", "GET", F({{"mode", "realtime"}}));
  ASSERT_TRUE(noCreator.ok);
  EXPECT_TRUE(noCreator.data["list"].empty());
  EXPECT_EQ(noCreator.data["hint"], "pass --unique-id");
}

TEST(SandboxData, SameSeedSameDataAndIdsStayExact) {
  Sandbox a = make(7), b = make(7), c = make(8);
  const Fields q = F({{"region", "GB"}, {"page", "2"}, {"page_size", "5"}});
  Json da = a.Data("product", "list", "GET", q).data;
  EXPECT_EQ(da, b.Data("product", "list", "GET", q).data);
  EXPECT_NE(da, c.Data("product", "list", "GET", q).data);
  ASSERT_EQ(da["list"].size(), 5u);
  for (const auto& item : da["list"]) {
    EXPECT_TRUE(item["product_id"].is_number_integer());
    EXPECT_EQ(std::to_string(item["product_id"].get<int64_t>()).size(), 19u);
    EXPECT_EQ(item["region"], "GB");
  }
}

TEST(SandboxData, AListedIdShowsTheSameEntityInItsDetail) {
  Sandbox sb = make(3);
  Json products = sb.Data("product", "list", "GET", F({{"region", "US"}, {"category_id", "600100"}})).data;
  const Json first = products["list"][0];
  EXPECT_EQ(first["category_id"], "600100");
  Json detail = sb.Data("product", "detail", "GET", F({{"product_ids", first["product_id"].dump()}})).data;
  EXPECT_EQ(detail["list"][0], first);

  // A creator's videos carry that creator, also when looked up afterwards.
  Json videos = sb.Data("creator", "videos", "GET", F({{"user_id", "6800000000000000042"}})).data;
  const Json video = videos["list"][0];
  EXPECT_EQ(video["user_id"], 6800000000000000042);
  Json vd = sb.Data("video", "detail", "GET", F({{"video_ids", video["video_id"].dump()}})).data;
  EXPECT_EQ(vd["list"][0]["user_id"], 6800000000000000042);
}

TEST(SandboxData, ListsPageAndRealtimeListsWalkByCursor) {
  Sandbox sb = make(1);
  Json p1 = sb.Data("creator", "list", "GET", F({{"region", "US"}, {"page", "1"}, {"page_size", "10"}})).data;
  Json p2 = sb.Data("creator", "list", "GET", F({{"region", "US"}, {"page", "2"}, {"page_size", "10"}})).data;
  EXPECT_EQ(p1["total"], p2["total"]);
  EXPECT_NE(p1["list"][0]["user_id"], p2["list"][0]["user_id"]);
  // Sorted by followers, descending, across pages.
  EXPECT_GE(p1["list"][9]["total_followers_cnt"].get<int64_t>(), p2["list"][0]["total_followers_cnt"].get<int64_t>());

  std::set<int64_t> seen;
  std::string cursor;
  int pages = 0;
  do {
    Fields f = F({{"keyword", "lipstick"}, {"region", "US"}, {"mode", "realtime"}});
    if (!cursor.empty()) f.values.emplace("offset", cursor);
    Json page = sb.Data("find", "videos", "GET", f).data;
    for (const auto& v : page["list"]) EXPECT_TRUE(seen.insert(v["video_id"].get<int64_t>()).second);
    cursor = page["next_cursor"];
    ASSERT_LT(++pages, 20);
    if (!page["has_more"].get<bool>()) break;
  } while (true);
  EXPECT_GE(seen.size(), 20u);
  EXPECT_FALSE(sb.Data("find", "videos", "GET", F({{"keyword", "a"}, {"region", "US"}, {"offset", "abc"}})).ok);
}

TEST(SandboxData, CategoryResolveFindsTheLeafWithItsAncestors) {
  Sandbox sb = make(1);
  Json en = sb.Data("category", "resolve", "GET", F({{"keyword", "lipstick"}})).data;
  ASSERT_FALSE(en["matches"].empty());
  EXPECT_EQ(en["matches"][0]["name"], "Lipstick");
  EXPECT_EQ(en["matches"][0]["level"], 3);
  EXPECT_EQ(en["matches"][0]["l1_id"], "600100");
  Json zh = sb.Data("category", "resolve", "GET", F({{"keyword", "口红"}})).data;
  EXPECT_EQ(zh["language"], "zh-CN");
  EXPECT_EQ(zh["matches"][0]["category_id"], en["matches"][0]["category_id"]);
  Json weak = sb.Data("category", "resolve", "GET", F({{"keyword", "spaceship"}})).data;
  EXPECT_TRUE(weak["matches"].empty());
  EXPECT_TRUE(weak.contains("hint"));
  Json leaves = sb.Data("category", "tree", "GET", F({{"parent", "600110"}})).data;
  ASSERT_EQ(leaves["list"].size(), 3u);
  EXPECT_EQ(leaves["list"][0]["has_children"], false);
}

}  // namespace
}  // namespace vidrune::sandbox
