// The data commands: registry rules, determinism by seed, and ids that mean the same entity in
// a list and in its detail.
#include <gtest/gtest.h>

#include <set>

#include "korvane/registry.hpp"
#include "sandbox/state.hpp"

namespace vidrune::sandbox {
namespace {

using Json = nlohmann::json;

Fields F(std::initializer_list<std::pair<std::string, std::string>> kv) {
  Fields f;
  for (const auto& [k, v] : kv) f.values.emplace(k, v);
  return f;
}

// The clock stands still at midnight UTC on 2026-01-01, so results depend on the seed and the
// request and not on the day the tests run. The dates expected further down are worked out from
// that day.
Sandbox make(uint64_t seed) {
  Settings s;
  s.seed = seed;
  return Sandbox(s, [] { return std::chrono::system_clock::from_time_t(1767225600); });
}

// A refusal comes back in the Outcome with ok false, not as an exception, and its full text is
// compared. Values are checked for meaning as well as form: 2026-02-30 has the right shape but is
// no calendar day, and region codes must match in case.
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
      {"find", "photo", "GET", F({{"image_base64", "aGk="}, {"region", "US"}}),
       "find photo takes POST requests, not GET"},
      {"find", "all", "GET", F({{"sk", "a"}, {"type", "9"}}), "parameter type must be one of 1, 2, 3, 4, 5, got \"9\""},
      {"creator", "list", "GET", F({{"region", "US"}, {"sort_type", "x"}}),
       "parameter sort_type must be a whole number, got \"x\""},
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
  // The registry lets this request through without a creator, so the command itself has to answer
  // it: an empty list and a hint, not a refusal.
  auto noCreator = sb.Data("creator", "videos", "GET", F({{"mode", "realtime"}}));
  ASSERT_TRUE(noCreator.ok);
  EXPECT_TRUE(noCreator.data["list"].empty());
  EXPECT_EQ(noCreator.data["hint"], "pass --unique-id");
}

// Equal seeds must give equal data from separate Sandbox objects, and another seed must give
// different data. Ids have 19 digits, more than a double can hold exactly (whole numbers are exact
// up to 2^53, which has 16 digits), so they must be stored as JSON integers.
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
  // dump() of an integer gives its bare digits, which is the form a request field takes. The whole
  // row is compared, so a field made up differently in the list and in the detail fails here.
  Json detail = sb.Data("product", "detail", "GET", F({{"product_ids", first["product_id"].dump()}})).data;
  EXPECT_EQ(detail["list"][0], first);

  // A creator's videos carry that creator, also when looked up afterwards.
  Json videos = sb.Data("creator", "videos", "GET", F({{"user_id", "6800000000000000042"}})).data;
  const Json video = videos["list"][0];
  EXPECT_EQ(video["user_id"], 6800000000000000042);
  EXPECT_EQ(video["unique_id"],
            sb.Data("creator", "detail", "GET", F({{"user_ids", "6800000000000000042"}})).data["list"][0]["unique_id"]);
  // The request names only the video, so its creator has to be found again from the video id
  // alone.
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

  // Follows next_cursor until has_more is false. insert().second is false for an id already seen,
  // so a row given twice fails at once.
  std::set<int64_t> seen;
  std::string cursor;
  int pages = 0;
  do {
    Fields f = F({{"keyword", "lipstick"}, {"region", "US"}, {"mode", "realtime"}});
    if (!cursor.empty()) f.values.emplace("offset", cursor);
    Json page = sb.Data("find", "videos", "GET", f).data;
    for (const auto& v : page["list"]) EXPECT_TRUE(seen.insert(v["video_id"].get<int64_t>()).second);
    cursor = page["next_cursor"];
    // Checked before has_more is looked at, so a cursor that goes round in circles ends the test
    // at the 20th page instead of hanging it.
    ASSERT_LT(++pages, 20);
    if (!page["has_more"].get<bool>()) break;
  } while (true);
  EXPECT_GE(seen.size(), 20u);
  // A cursor that was not given out by an earlier page is refused, not read as the start of the
  // list.
  EXPECT_FALSE(sb.Data("find", "videos", "GET", F({{"keyword", "a"}, {"region", "US"}, {"offset", "abc"}})).ok);
}

// Takes one creator from a ranking and looks it up by handle, by id, in realtime and through its
// videos; each way must lead to the same creator. The second half does the same for a handle that
// no list gave out, and for products, videos and sellers found by a search.
TEST(SandboxData, OneEntityIsTheSameInEveryCommandThatNamesIt) {
  Sandbox sb = make(5);
  // The failed expectation does not stop the test; it names the command and the refusal, which
  // explains the mismatches that follow.
  auto data = [&](const char* entity, const char* verb, Fields f) {
    auto o = sb.Data(entity, verb, "GET", f);
    EXPECT_TRUE(o.ok) << entity << " " << verb << ": " << o.refusal.message;
    return o.data;
  };
  // Copied into a Json of its own: the answer is a temporary that ends with this statement, and a
  // reference into it would dangle.
  const Json ranked = data(
      "creator", "rank",
      F({{"region", "US"}, {"date", "2025-12-30"}, {"influencer_rank_field", "1"}, {"rank_type", "1"}}))["list"][0];
  const std::string handle = ranked["unique_id"];
  // Compares the fields that identify a creator, not the whole row, so a ranking and a detail may
  // differ in their other fields.
  auto same = [&](const Json& c, const std::string& where) {
    for (const char* k : {"user_id", "unique_id", "nickname", "total_followers_cnt", "region"})
      EXPECT_EQ(c[k], ranked[k]) << where << ": " << k;
  };
  same(data("creator", "detail", F({{"unique_ids", handle}}))["list"][0], "detail by handle");
  same(data("creator", "detail", F({{"user_ids", ranked["user_id"].dump()}}))["list"][0], "detail by id");
  // The realtime detail is the creator object itself, while the offline one wraps its rows in a
  // list.
  same(data("creator", "detail", F({{"mode", "realtime"}, {"unique_id", handle}})), "realtime detail");
  EXPECT_EQ(data("creator", "region", F({{"unique_id", handle}}))["region"], ranked["region"]);
  const Json video = data("creator", "videos", F({{"mode", "realtime"}, {"unique_id", handle}}))["list"][0];
  EXPECT_EQ(video["user_id"], ranked["user_id"]);
  EXPECT_EQ(video["unique_id"], handle);

  // A handle of the service's own (not one of ours) is one creator too, under its id as well.
  const Json other = data("creator", "detail", F({{"mode", "realtime"}, {"unique_id", "sandbox.shop"}}));
  EXPECT_EQ(other["unique_id"], "sandbox.shop");
  EXPECT_EQ(data("creator", "detail", F({{"user_ids", other["user_id"].dump()}}))["list"][0], other);

  // What a search finds is the entity its detail shows, and matches the keyword by its category.
  const Json found = data("find", "products", F({{"sk", "lipstick"}, {"region", "US"}}))["list"][0];
  // The keyword is lower case and the title has a capital, so the search has to ignore case.
  EXPECT_NE(found["title"].get<std::string>().find("Lipstick"), std::string::npos) << found.dump();
  EXPECT_EQ(data("product", "detail", F({{"product_ids", found["product_id"].dump()}}))["list"][0], found);
  const Json foundVideo = data("find", "videos", F({{"keyword", "lipstick"}, {"region", "US"}}))["list"][0];
  EXPECT_EQ(data("video", "detail", F({{"mode", "realtime"}, {"video_id", foundVideo["video_id"].dump()}})),
            foundVideo);
  EXPECT_EQ(data("seller", "detail", F({{"seller_id", found["seller_id"].dump()}}))["seller_id"], found["seller_id"]);
}

// previous is kept from page to page, so the order is also checked where one page meets the next.
// Videos made in the same second may follow each other in either order.
TEST(SandboxData, LatestVideosComeNewestFirstAcrossPages) {
  Sandbox sb = make(2);
  int64_t previous = INT64_MAX;
  std::string token;
  for (int pages = 0; pages < 20; ++pages) {
    Fields f = F({{"mode", "realtime"}, {"unique_id", "shopdemo"}});
    if (!token.empty()) f.values.emplace("offset", token);
    const Json page = sb.Data("creator", "videos", "GET", f).data;
    for (const auto& v : page["list"]) {
      EXPECT_LE(v["create_time"].get<int64_t>(), previous);
      previous = v["create_time"];
    }
    token = page["next_cursor"];
    if (!page["has_more"].get<bool>()) break;
  }
  // The last page must give an empty cursor. This also catches a walk stopped by the limit of 20
  // pages, which would still hold a token.
  EXPECT_EQ(token, "");
}

// The test clock's today is 2026-01-01, a Thursday: the latest complete day is 2025-12-31, week
// 2025-12-22 and month 2025-12-01.
TEST(SandboxData, RankDatesSnapToTheLatestCompletePeriodWithinTheWindow) {
  // Rank types 1, 2 and 3 are day, week and month, and a period is named by its first day, for
  // weeks the Monday. 2025-12-17 falls in the week of 2025-12-15; 2025-12-31 falls in a week that
  // is not over yet, so the answer is the week before, 2025-12-22. Later dates move back to the
  // last complete period, but dates before the window are refused: for days, 2025-12-02 is the
  // oldest accepted and 2025-12-01 is too old.
  Sandbox sb = make(1);
  struct Case {
    std::string rankType, date, period;  // period empty: refused
  } cases[] = {
      {"1", "2025-12-20", "2025-12-20"}, {"1", "2026-01-01", "2025-12-31"}, {"1", "2026-03-01", "2025-12-31"},
      {"1", "2025-12-02", "2025-12-02"}, {"1", "2025-12-01", ""},           {"2", "2025-12-17", "2025-12-15"},
      {"2", "2025-12-31", "2025-12-22"}, {"2", "2025-07-01", ""},           {"3", "2025-03-10", "2025-03-01"},
      {"3", "2025-12-31", "2025-12-01"}, {"3", "2026-01-01", "2025-12-01"}, {"3", "2024-12-15", ""},
  };
  for (const auto& c : cases) {
    const Fields f = F({{"region", "US"}, {"date", c.date}, {"product_rank_field", "1"}, {"rank_type", c.rankType}});
    auto o = sb.Data("product", "rank", "GET", f);
    const std::string what = c.rankType + " " + c.date;
    if (c.period.empty()) {
      EXPECT_FALSE(o.ok) << what;
      // rfind with position 0 matches only at the start, so this checks the beginning of the
      // message and leaves the rest open.
      EXPECT_EQ(o.refusal.message.rfind("date " + c.date + " is outside the freshness window of ", 0), 0u)
          << what << ": " << o.refusal.message;
      continue;
    }
    ASSERT_TRUE(o.ok) << what << ": " << o.refusal.message;
    EXPECT_EQ(o.data["list"][0]["period_date"], c.period) << what;
  }
}

// A request that any list of the registry takes in `mode`: its required fields filled in.
Fields listRequest(const korvane::CommandSpec& cmd, const std::string& mode) {
  // Each command gets these fields, whether it names them or not. The dates span 91 days, so a
  // trend with a row for each day has enough rows for several pages, and the rank date lies inside
  // the daily window.
  Fields base = F({{"mode", mode},
                   {"region", "US"},
                   {"date", "2025-12-30"},
                   {"start_date", "2025-10-01"},
                   {"end_date", "2025-12-30"},
                   {"keyword", "lipstick"},
                   {"sk", "lipstick"},
                   {"unique_id", "shopdemo"}});
  // Fills in what the registry requires in this mode and the base lacks: the first allowed value
  // if there is a fixed set, a 19-digit id if the name contains "_id", otherwise "1". A new
  // required field that takes none of these needs an entry in the base above.
  for (const auto& f : cmd.Flags) {
    if (!f.Required || !f.FlagAppliesToMode(mode) || base.Has(f.Param)) continue;
    const bool id = f.Param.find("_id") != std::string::npos;
    base.values.emplace(f.Param, !f.Enum.empty() ? f.Enum.front() : id ? "7300000000000000042" : "1");
  }
  return base;
}

// An entity's 30-day counters are its trend summed over the last 30 complete days (data is T+1:
// the test clock's today is 2026-01-01, so 2025-12-02 to 2025-12-31), one entity of each kind.
TEST(SandboxData, ThirtyDayCountersAreTheTrendOfTheLastThirtyDays) {
  Sandbox sb = make(6);
  // id serves twice: as the field to read from the listed row and as the name of the trend's
  // request field.
  const struct {
    std::string entity, id;
    std::vector<std::pair<std::string, std::string>> counters;  // the counter, the trend's daily field
  } cases[] = {
      {"product", "product_id", {{"sale_cnt_30d", "sale_cnt"}}},
      {"creator", "user_id", {{"followers_30d_incr", "followers_incr"}, {"sale_cnt_30d", "sale_cnt"}}},
      {"seller", "seller_id", {{"sale_cnt_30d", "sale_cnt"}}},
      {"video", "video_id", {{"sale_cnt_30d", "sale_cnt"}}},
  };
  for (const auto& c : cases) {
    const Json entity = sb.Data(c.entity, "list", "GET", F({{"region", "US"}})).data["list"][0];
    const Outcome trend = sb.Data(c.entity, "trend", "GET",
                                  F({{c.id, entity[c.id].dump()},
                                     {"start_date", "2025-12-02"},
                                     {"end_date", "2025-12-31"},
                                     {"page_size", "30"}}));
    ASSERT_TRUE(trend.ok) << c.entity << ": " << trend.refusal.message;
    // All 30 days must be on this one page, or the sum below would cover only part of the period
    // and the comparison would mean nothing.
    ASSERT_EQ(trend.data["list"].size(), 30u) << c.entity;
    for (const auto& [counter, daily] : c.counters) {
      int64_t sum = 0;
      for (const Json& day : trend.data["list"]) sum += day[daily].get<int64_t>();
      EXPECT_EQ(entity[counter], sum) << c.entity << " " << counter;
    }
    // A lifetime total cannot be smaller than the part of it sold in the last 30 days.
    EXPECT_GE(entity["total_sale_cnt"].get<int64_t>(), entity["sale_cnt_30d"].get<int64_t>()) << c.entity;
  }
}

// Every paged list of every mode, walked as the client does: page by page, or from the first
// page on by the token each page gives. No row twice, the count is the total, the end says so.
TEST(SandboxData, EveryListWalksFromTheFirstPageToTheLast) {
  // The cases come from the registry, so a list added there is walked without a change here.
  Sandbox sb = make(4);
  const auto reg = korvane::Load();
  for (const auto& cmd : reg.Commands) {
    for (const auto& [mode, shape] : cmd.Modes) {
      if (shape.Pagination == korvane::Paging::None) continue;
      const Fields base = listRequest(cmd, mode);
      const std::string what = cmd.Entity + " " + cmd.Verb + " " + mode;
      const bool byPage = shape.Pagination == korvane::Paging::Page;
      // Rows are compared by their full JSON text, which works for lists of any kind without
      // knowing which field is the id.
      std::set<std::string> seen;
      Json total;
      std::string token;
      bool more = true;
      // The limit ends a walk whose has_more never turns false; the check after the loop then
      // reports it.
      for (int n = 1; more && n < 100; ++n) {
        Fields f = base;
        // A two-mode list's first realtime page goes out as page 1, as the client sends it.
        if (byPage || (n == 1 && cmd.Modes.size() > 1)) {
          // 7 rows a page for lists paged by number, 10 for the first page of a realtime list. The
          // row counts checked after the walk use the same two sizes, so they must change
          // together.
          f.values.emplace("page", std::to_string(n));
          f.values.emplace("page_size", byPage ? "7" : "10");
        } else if (!token.empty()) {
          f.values.emplace(shape.Pagination == korvane::Paging::Scroll ? "scroll_param" : "offset", token);
        }
        const Outcome o = sb.Data(cmd.Entity, cmd.Verb, std::string(korvane::Name(shape.Method)), f);
        ASSERT_TRUE(o.ok) << what << ": " << o.refusal.message;
        for (const auto& row : o.data["list"]) EXPECT_TRUE(seen.insert(row.dump()).second) << what << " page " << n;
        if (o.data.contains("total")) total = o.data["total"];
        more = o.data["has_more"];
        if (!byPage) {
          // The "?" stands in for a missing field. It is not empty, so a last page that leaves the
          // token out fails the next check instead of passing as one that ends properly.
          token = o.data.value(shape.Pagination == korvane::Paging::Scroll ? "next_scroll_param" : "next_cursor", "?");
          EXPECT_EQ(token.empty(), !more) << what << " page " << n;
        }
      }
      EXPECT_FALSE(more) << what;
      EXPECT_GT(seen.size(), byPage ? 7u : 10u) << what;  // more than one page
      if (!total.is_null()) {
        // The total must match the rows really handed out, not an estimate. Lists that give no
        // total leave it null and skip this.
        EXPECT_EQ(total, seen.size()) << what;
      }
    }
  }
}

// max_pages fetches that many pages in one answer, for every list paged by number (trends too):
// the rows of pages 2 to 4 asked one by one, and has_more past the last of them.
TEST(SandboxData, MaxPagesJoinsThePagesOfEveryPagedList) {
  Sandbox sb = make(4);
  int lists = 0;
  for (const auto& cmd : korvane::Load().Commands) {
    for (const auto& [mode, shape] : cmd.Modes) {
      if (shape.Pagination != korvane::Paging::Page) continue;
      ++lists;
      const std::string what = cmd.Entity + " " + cmd.Verb + " " + mode;
      const std::string method(korvane::Name(shape.Method));
      const Fields base = listRequest(cmd, mode);
      // Without max_pages when one page is asked, so the single pages come from the plain request
      // and are an independent measure for the joined one.
      auto page = [&](int n, int pages) {
        Fields f = base;
        f.values.emplace("page", std::to_string(n));
        f.values.emplace("page_size", "4");
        if (pages > 1) f.values.emplace("max_pages", std::to_string(pages));
        const Outcome o = sb.Data(cmd.Entity, cmd.Verb, method, f);
        EXPECT_TRUE(o.ok) << what << ": " << o.refusal.message;
        return o.data;
      };
      // Starts at page 2, not 1, so an answer that ignores the starting page is caught: with 4
      // rows a page this must be rows 5 to 16.
      const Json joined = page(2, 3);
      Json oneByOne = Json::array();
      for (int n = 2; n <= 4; ++n) {
        const Json one = page(n, 1);
        oneByOne.insert(oneByOne.end(), one["list"].begin(), one["list"].end());
      }
      EXPECT_EQ(joined["list"], oneByOne) << what;
      EXPECT_EQ(joined["list"].size(), 12u) << what;  // every list here holds more than 16 rows
      EXPECT_EQ(joined["has_more"], page(4, 1)["has_more"]) << what;
    }
  }
  // If the registry loaded empty or the paging test above matched nothing, the loops would check
  // nothing and pass; this makes that a failure.
  EXPECT_GT(lists, 20);
}

// The best match comes first and carries the id of its top-level category, so a caller need not
// walk up the tree.
TEST(SandboxData, CategoryResolveFindsTheLeafWithItsAncestors) {
  Sandbox sb = make(1);
  Json en = sb.Data("category", "resolve", "GET", F({{"keyword", "lipstick"}})).data;
  ASSERT_FALSE(en["matches"].empty());
  EXPECT_EQ(en["matches"][0]["name"], "Lipstick");
  EXPECT_EQ(en["matches"][0]["level"], 3);
  EXPECT_EQ(en["matches"][0]["l1_id"], "600100");
  // No language is sent: it is told from the keyword, and both languages must lead to the same
  // category id.
  Json zh = sb.Data("category", "resolve", "GET", F({{"keyword", "口红"}})).data;
  EXPECT_EQ(zh["language"], "zh-CN");
  EXPECT_EQ(zh["matches"][0]["category_id"], en["matches"][0]["category_id"]);
  // No match is an ordinary answer with an empty list and a hint, not a refusal.
  Json weak = sb.Data("category", "resolve", "GET", F({{"keyword", "spaceship"}})).data;
  EXPECT_TRUE(weak["matches"].empty());
  EXPECT_TRUE(weak.contains("hint"));
  // Asks for the children of one category; has_children false marks the first of them as a leaf,
  // with nothing below it to ask for.
  Json leaves = sb.Data("category", "tree", "GET", F({{"parent", "600110"}})).data;
  ASSERT_EQ(leaves["list"].size(), 3u);
  EXPECT_EQ(leaves["list"][0]["has_children"], false);
}

}  // namespace
}  // namespace vidrune::sandbox
