/*
 * Checks the command catalogue that Load() decodes against expectations written out by hand, and
 * feeds small inline documents to the decoders to pin what they read, refuse and filter. Tests of
 * the real catalogue share one copy through Reg() and reach into it with Find and FindFlag, which
 * return pointers into that copy. They go from broad to narrow: totals and order, then the modes
 * of each command, then the flags that families of commands share, then a selection of entries
 * compared field by field in ExpectEntry. The remaining tests call Decode, DecodeEntity and
 * Entities on JSON texts, or compare LoadEntity with the whole decode. One change to the catalogue
 * can therefore need matching changes in several tests.
 */
#include "korvane/registry.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/error.hpp"
#include "support/harness.hpp"

namespace vidrune::korvane {
namespace {

using Strings = std::vector<std::string>;

// The catalogue is decoded once, on the first call, and then lives until the program ends, so
// references and pointers into it may be kept by any test. Should Load() throw, the static stays
// unset and the next test that calls this tries again.
const Registry& Reg() {
  static const Registry r = Load();
  return r;
}

// Linear search in document order, where both names must match exactly, case included. The result
// points into Reg() and stays valid for the whole run; an unknown pair gives nullptr. Callers that
// dereference the result at once count on the pair being in the catalogue, the others assert on it
// first.
const CommandSpec* Find(const std::string& entity, const std::string& verb) {
  for (const auto& c : Reg().Commands) {
    if (c.Entity == entity && c.Verb == verb) return &c;
  }
  // Reached only after the whole catalogue has been looked at, so nullptr means the command is
  // absent, not merely out of order.
  return nullptr;
}

// The name is given without its leading dashes, as in "sort-type". The result points into `c`, so
// it is good only as long as that command is. The first match wins, which is unambiguous as long
// as FamilySharedFlags finds no name twice in one command.
const FlagSpec* FindFlag(const CommandSpec& c, const std::string& name) {
  for (const auto& f : c.Flags) {
    if (f.Name == name) return &f;
  }
  return nullptr;
}

// Compared byte for byte with the description of every --region flag. The two literals are joined
// by the compiler, so the space that ends the first one is what separates "SG" from "TH"; without
// it the text would read "SGTH" and every comparison would fail.
const std::string kRegion =
    "Country/market code, ISO 3166-1 alpha-2 uppercase, e.g. US GB DE ES FR IT JP MX BR ID MY PH SG "
    "TH VN";
const std::string kSortType = "0=ascending, 1=descending";
// The dash, the arrows and the "≤" signs are multi-byte characters and the comparison is on bytes,
// so this source has to stay in the same encoding as the registry document.
const std::string kDate =
    "Period date YYYY-MM-DD. Any day in the target period works — backend auto-snaps it to the "
    "period anchor (week→that week's Monday, month→that month's 1st) and back to the latest "
    "complete period (data is T+1). Must still be within the --rank-type freshness window "
    "(day≤30d / week≤6mo / month≤12mo back from today).";
const std::string kRankType =
    "Leaderboard period: 1=day 2=week 3=month. --date must fall within the freshness window back "
    "from today: day≤30d / week≤6mo / month≤12mo.";
// Used as the expected Enum of the --language flags. Enum is compared as a vector, so the order of
// the languages counts as well as their presence.
const Strings kLanguages = {"en-US", "zh-CN", "th-TH", "id-ID", "ms-MY", "vi-VN"};

// Pins the totals and the order of the whole catalogue, so that a command added, dropped, moved or
// switched to another mode shows up here even where no other test names it. One pass over the
// commands gathers everything; the expectations follow the loop.
TEST(Registry, CatalogueCounts) {
  const Registry& r = Reg();
  EXPECT_EQ(r.Version, "0.2.0");
  ASSERT_EQ(r.Commands.size(), 46u);

  // The map sorts its keys by name and so loses the order in which the groups appear. That order
  // is kept apart in `entityOrder`, while each vector in the map keeps the verbs of its group in
  // document order.
  std::map<std::string, Strings> verbs;
  Strings entityOrder;
  int offlineOnly = 0, realtimeOnly = 0, dual = 0, longs = 0, flags = 0;
  std::map<std::string, int> styles;  // "<default mode> <pagination>"
  Strings posts, files, cores, dualHints;
  for (const auto& c : r.Commands) {
    // This lookup has to come before the push below, because operator[] creates the key. In the
    // reverse order every entity would already be present and `entityOrder` would stay empty.
    if (verbs.find(c.Entity) == verbs.end()) entityOrder.push_back(c.Entity);
    verbs[c.Entity].push_back(c.Verb);
    const Strings modes = c.ModeNames();
    // A command can match at most one of these three tests, as each compares the full list of
    // names. The expected totals 26 + 15 + 5 make 46, the number of commands, so no command may be
    // left without a known mode.
    if (modes == Strings{"offline"}) ++offlineOnly;
    if (modes == Strings{"realtime"}) ++realtimeOnly;
    if (modes == Strings{"offline", "realtime"}) ++dual;
    // ModeNames() reports only "offline" and "realtime", as ModeNamesAndFlagModes shows. Equal
    // sizes therefore mean that the command carries no mode under some other name, which
    // ModeNames() would silently leave out.
    EXPECT_EQ(c.Modes.size(), modes.size()) << c.Entity << " " << c.Verb;
    // Stops the test instead of only recording the failure, because the next statement calls at()
    // with this key and would throw if the default mode were not among the command's modes.
    ASSERT_EQ(c.Modes.count(c.DefaultMode), 1u) << c.Entity << " " << c.Verb;
    // Only the default mode is tallied, so each command counts once, under a key such as "offline
    // page". The second mode of a dual command does not appear: the "scroll" style of "seller
    // products" belongs to its realtime mode and is checked in ModesOfEveryCommand instead.
    styles[c.DefaultMode + " " + std::string(Name(c.Modes.at(c.DefaultMode).Pagination))]++;
    // Looks at all modes rather than just the default one, so a POST hidden in a second mode would
    // be listed too. The mode's name is part of the text for that reason.
    for (const auto& [name, m] : c.Modes) {
      if (m.Method == HttpMethod::Post) posts.push_back(c.Entity + " " + c.Verb + " " + name);
    }
    for (const auto& f : c.Flags) {
      if (f.Kind == FlagKind::File) files.push_back(c.Entity + " " + c.Verb + " --" + f.Name);
    }
    if (c.Core) cores.push_back(c.Entity + " " + c.Verb);
    // The hint makes sense only for a command that has both modes, hence the size check. The
    // reverse is covered by the totals: five commands are dual and five carry the hint, so a dual
    // command without it would break one of the lists.
    if (c.DualModeHint) {
      dualHints.push_back(c.Entity + " " + c.Verb);
      EXPECT_EQ(modes.size(), 2u) << c.Entity << " " << c.Verb;
    }
    EXPECT_FALSE(c.ConvertImages);
    if (!c.Long.empty()) ++longs;
    flags += static_cast<int>(c.Flags.size());
  }

  // Groups in the order of their first entry in the document. Below, the result of Entities() must
  // equal this same list, so the two ways of finding the groups cannot drift apart.
  EXPECT_EQ(entityOrder, (Strings{"creator", "product", "seller", "video", "live", "find", "category"}));
  EXPECT_EQ(verbs["creator"], (Strings{"list", "rank", "detail", "trend", "videos", "lives", "products",
                                       "followers", "following", "region", "milestones"}));
  EXPECT_EQ(verbs["product"],
            (Strings{"list", "rank", "detail", "trend", "comments", "creators", "videos", "lives"}));
  EXPECT_EQ(verbs["seller"],
            (Strings{"list", "rank", "detail", "trend", "products", "creators", "videos", "lives"}));
  EXPECT_EQ(verbs["video"],
            (Strings{"list", "rank", "detail", "trend", "comments", "captions", "products", "hashtag"}));
  EXPECT_EQ(verbs["live"], (Strings{"detail"}));
  EXPECT_EQ(verbs["find"],
            (Strings{"creators", "products", "videos", "lives", "hashtags", "music", "photo", "all"}));
  EXPECT_EQ(verbs["category"], (Strings{"resolve", "tree"}));

  // The group list shown at start-up comes from a scan of the text; it must match the decoding.
  EXPECT_EQ(Entities(Document()), entityOrder);

  // These numbers are written by hand and not derived from the data. When a command is added on
  // purpose, its mode, its default style and its flags each move one of the totals from here down.
  EXPECT_EQ(offlineOnly, 26);
  EXPECT_EQ(realtimeOnly, 15);
  EXPECT_EQ(dual, 5);
  // The four counts add up to 46 again, 24 + 7 for commands that default to offline and 10 + 5 for
  // realtime ones. The offline sum, 31, is the 26 offline-only commands plus the 5 dual ones,
  // which all default to offline.
  EXPECT_EQ(styles, (std::map<std::string, int>{
                        {"offline page", 24}, {"offline none", 7}, {"realtime offset", 10}, {"realtime none", 5}}));
  EXPECT_EQ(posts, (Strings{"find photo realtime"}));
  EXPECT_EQ(files, (Strings{"find photo --image"}));
  EXPECT_EQ(cores, (Strings{"creator list", "creator rank", "creator detail", "product list", "product rank",
                            "product detail", "seller list", "seller detail", "video list", "video detail",
                            "find creators", "find products", "find all", "category resolve"}));
  EXPECT_EQ(dualHints, (Strings{"creator detail", "creator videos", "product comments", "seller products",
                                "video detail"}));
  EXPECT_EQ(longs, 19);
  EXPECT_EQ(flags, 162);
}

// Every command's modes: method, upstream path and pagination style.
TEST(Registry, ModesOfEveryCommand) {
  // One expected command, with each mode packed into a single text such as "GET
  // /korvane/influencer/list page". Packing the three fields lets a whole command be compared as
  // one map, and a failure prints both sides in readable form.
  struct Row {
    std::string command;
    std::map<std::string, std::string> modes;  // mode -> "METHOD path style"
  };
  // Builds the map of a command that has only an offline mode. The style defaults to "page" since
  // that is the usual one for offline lists; commands that answer in one go pass "none".
  auto off = [](const std::string& path, const std::string& style = "page") {
    return std::map<std::string, std::string>{{"offline", "GET " + path + " " + style}};
  };
  // The realtime counterpart, where the usual style is "offset". Commands with two modes, or with
  // a method other than GET, fit neither helper and are spelled out in the table.
  auto rt = [](const std::string& path, const std::string& style = "offset") {
    return std::map<std::string, std::string>{{"realtime", "GET " + path + " " + style}};
  };
  // The rows stand in document order, because the loop below pairs them with the catalogue by
  // index. A new command has to be inserted at its own position: appended at the end, it would
  // make every row after the real position fail.
  const std::vector<Row> rows = {
      {"creator list", off("/korvane/influencer/list")},
      {"creator rank", off("/korvane/influencer/ranklist")},
      {"creator detail",
       {{"offline", "GET /korvane/influencer/detail none"}, {"realtime", "GET /realtime/influencer/detail none"}}},
      {"creator trend", off("/korvane/influencer/trend")},
      {"creator videos",
       {{"offline", "GET /korvane/influencer/video/list page"},
        {"realtime", "GET /realtime/influencer/video/list offset"}}},
      {"creator lives", off("/korvane/influencer/live/list")},
      {"creator products", off("/korvane/influencer/product/list")},
      {"creator followers", rt("/realtime/influencer/follower/list")},
      {"creator following", rt("/realtime/influencer/following/list")},
      {"creator region", rt("/realtime/influencer/region", "none")},
      {"creator milestones", rt("/realtime/influencer/milestones_insight", "none")},
      {"product list", off("/korvane/product/list")},
      {"product rank", off("/korvane/product/ranklist")},
      {"product detail", off("/korvane/product/detail", "none")},
      {"product trend", off("/korvane/product/trend")},
      {"product comments",
       {{"offline", "GET /korvane/product/comment page"}, {"realtime", "GET /realtime/product/comment offset"}}},
      {"product creators", off("/korvane/product/influencer/list")},
      {"product videos", off("/korvane/product/video/list")},
      {"product lives", off("/korvane/product/live/list")},
      {"seller list", off("/korvane/seller/list")},
      {"seller rank", off("/korvane/seller/ranklist")},
      {"seller detail", off("/korvane/seller/detail", "none")},
      {"seller trend", off("/korvane/seller/trend")},
      {"seller products",
       {{"offline", "GET /korvane/seller/product/list page"},
        {"realtime", "GET /realtime/seller/product/list scroll"}}},
      {"seller creators", off("/korvane/seller/influencer/list")},
      {"seller videos", off("/korvane/seller/video/list")},
      {"seller lives", off("/korvane/seller/live/list")},
      {"video list", off("/korvane/video/list")},
      {"video rank", off("/korvane/video/ranklist")},
      {"video detail",
       {{"offline", "GET /korvane/video/detail none"}, {"realtime", "GET /realtime/video/detail none"}}},
      {"video trend", off("/korvane/video/trend")},
      {"video comments", rt("/realtime/video/comments")},
      {"video captions", rt("/realtime/video/captions", "none")},
      {"video products", off("/korvane/video/product/list")},
      {"video hashtag", rt("/realtime/hashtag/video/list")},
      {"live detail", rt("/realtime/live/detail", "none")},
      {"find creators", rt("/realtime/influencer/search")},
      {"find products", rt("/realtime/product/search")},
      {"find videos", rt("/realtime/video/search")},
      {"find lives", rt("/realtime/live/search")},
      {"find hashtags", rt("/realtime/hashtag/search")},
      {"find music", rt("/realtime/music/search")},
      {"find photo", {{"realtime", "POST /realtime/product/photo-search none"}}},
      {"find all", off("/korvane/search/items", "none")},
      {"category resolve", off("/korvane/category/l1", "none")},
      {"category tree", off("/korvane/category/l1", "none")},
  };
  // Must stop the test on a mismatch, since the loop uses an index from `rows` to read the
  // catalogue and would run past its end if the catalogue were shorter.
  ASSERT_EQ(rows.size(), Reg().Commands.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const CommandSpec& c = Reg().Commands[i];
    EXPECT_EQ(c.Entity + " " + c.Verb, rows[i].command);
    // Rebuilt from all the modes found, not looked up by the expected names, so a mode too many
    // fails the comparison just as a missing one does.
    std::map<std::string, std::string> got;
    for (const auto& [name, m] : c.Modes)
      got[name] = std::string(Name(m.Method)) + " " + m.Path + " " + std::string(Name(m.Pagination));
    EXPECT_EQ(got, rows[i].modes) << rows[i].command;
    // The expected default is derived from the row: with two modes it is "offline", with one it is
    // the name of that mode. "creator followers", which has only a realtime entry, must thus
    // default to "realtime".
    EXPECT_EQ(c.DefaultMode, rows[i].modes.size() == 2 ? "offline" : rows[i].modes.begin()->first)
        << rows[i].command;
  }
}

// The texts and shapes the families share.
TEST(Registry, FamilySharedFlags) {
  // Counters that guard the conditional checks in the loop. If a flag were renamed, its block
  // would simply no longer run and nothing in it could fail; the totals after the loop catch that.
  int regions = 0, sortTypes = 0;
  for (const auto& c : Reg().Commands) {
    const std::string where = c.Entity + " " + c.Verb;
    // Started afresh for each command, since the same flag name in different commands is normal
    // and only a repeat within one command is an error. insert() returns false in `second` when
    // the name was already there.
    std::set<std::string> names;
    for (const auto& f : c.Flags) {
      EXPECT_TRUE(names.insert(f.Name).second) << where << ": duplicate --" << f.Name;
      // No command in the catalogue has a flag of the bool kind, although the decoder knows it.
      // Switches are written as an int with the values "0" and "1", or, for --ai of "video list",
      // as a string with "true" and "false".
      EXPECT_NE(f.Kind, FlagKind::Bool) << where << " --" << f.Name;
      EXPECT_FALSE(f.Desc.empty()) << where << " --" << f.Name;
      // Names that no command may use for a flag of its own, among them those for paging, mode and
      // output. The comparison is of std::string with a C string, so it looks at the characters
      // and not at addresses.
      for (const char* reserved : {"page", "page-size", "max-pages", "cursor", "offset", "scroll-param", "mode",
                                   "api-key", "base-url", "output", "pretty", "help"}) {
        EXPECT_NE(f.Name, reserved) << where;
      }
      if (f.Name == "region") {
        ++regions;
        EXPECT_EQ(f.Param, "region") << where;
        EXPECT_EQ(f.Kind, FlagKind::String) << where;
        EXPECT_EQ(f.Desc, kRegion) << where;
      }
      // The default is checked in both forms: `Default` holds the text from the document and
      // `IntDefault` the number decoded from it. The request parameter uses an underscore where
      // the flag has a hyphen.
      if (f.Name == "sort-type") {
        ++sortTypes;
        EXPECT_EQ(f.Param, "sort_type") << where;
        EXPECT_EQ(f.Kind, FlagKind::Int) << where;
        EXPECT_EQ(f.Default, "1") << where;
        EXPECT_EQ(f.IntDefault, 1) << where;
        EXPECT_EQ(f.Desc, kSortType) << where;
      }
      if (f.Name == "sort-field") {
        // find() == 0 means that the description starts with "Sort: ". The find commands are
        // exempt, as theirs begin directly with the values, for example "0=relevance
        // 1=most_likes".
        EXPECT_TRUE(f.Desc.find("Sort: ") == 0 || c.Entity == "find") << where;
        // The same flag name has two meanings. Under "find" it is a text sent as "sort_type", the
        // parameter that --sort-type fills in other commands; elsewhere it is a number with a
        // parameter of its own, listed in `sortParams` below.
        if (c.Entity == "find") {
          EXPECT_EQ(f.Kind, FlagKind::String) << where;
          EXPECT_EQ(f.Param, "sort_type") << where;
        } else {
          EXPECT_EQ(f.Kind, FlagKind::Int) << where;
        }
      }
    }
  }
  // 13 is also the number of rows in `sortParams`, each of which must have --sort-type. As a name
  // occurs once per command, those rows are exactly the commands that have the flag, and a new
  // sortable list needs both a row and a higher count.
  EXPECT_EQ(regions, 19);
  EXPECT_EQ(sortTypes, 13);

  // Lists and related lists: the sort param names the list being sorted.
  const std::map<std::string, std::string> sortParams = {
      {"creator list", "influencer_sort_field_v2"},
      {"product list", "product_sort_field"},
      {"seller list", "seller_sort_field"},
      {"video list", "video_sort_field"},
      {"creator videos", "influencer_video_sort_field"},
      {"creator products", "influencer_product_sort_field"},
      {"product creators", "product_influencer_sort_field"},
      {"product videos", "product_video_sort_field"},
      {"product lives", "product_live_sort_field"},
      {"seller products", "seller_product_sort_field"},
      {"seller creators", "seller_influencer_sort_field"},
      {"seller videos", "seller_video_sort_field"},
      {"seller lives", "seller_live_sort_field"},
  };
  // Takes each command apart at its first space. For "creator list" the space is at 7, so the
  // entity is characters 0 to 6 and the verb starts at 8. Both lookups are asserted before use,
  // because a null result would be dereferenced by the next check.
  for (const auto& [command, param] : sortParams) {
    const auto sp = command.find(' ');
    const CommandSpec* c = Find(command.substr(0, sp), command.substr(sp + 1));
    ASSERT_NE(c, nullptr) << command;
    const FlagSpec* f = FindFlag(*c, "sort-field");
    ASSERT_NE(f, nullptr) << command;
    EXPECT_EQ(f->Param, param) << command;
    EXPECT_NE(FindFlag(*c, "sort-type"), nullptr) << command;
  }
  // These two lists cannot be sorted, so the flag has to be absent. Without these lines, a sort
  // flag added to either of them would go unnoticed as long as its kind and description fit the
  // general rule above.
  EXPECT_EQ(FindFlag(*Find("creator", "lives"), "sort-field"), nullptr);
  EXPECT_EQ(FindFlag(*Find("video", "products"), "sort-field"), nullptr);

  // Lists require --region.
  for (const char* entity : {"creator", "product", "seller", "video"}) {
    // Find() is dereferenced without a check, so the "list" command must exist for all four
    // entities. CatalogueCounts names them too and reports a missing one more clearly.
    const FlagSpec* region = FindFlag(*Find(entity, "list"), "region");
    ASSERT_NE(region, nullptr) << entity;
    EXPECT_TRUE(region->Required) << entity;
  }

  // Leaderboards: four required flags, first --date.
  const std::map<std::string, std::string> rankParams = {{"creator", "influencer_rank_field"},
                                                         {"product", "product_rank_field"},
                                                         {"seller", "seller_rank_field"},
                                                         {"video", "video_rank_field"}};
  // Each leaderboard ranks by a parameter of its own, while --date, --region and --rank-type are
  // the same for the four entities.
  for (const auto& [entity, param] : rankParams) {
    const CommandSpec& c = *Find(entity, "rank");
    ASSERT_GE(c.Flags.size(), 4u) << entity;
    Strings requiredOnes;
    for (const auto& f : c.Flags) {
      if (f.Required) requiredOnes.push_back(f.Name);
    }
    // Only required flags were collected, in document order, so optional ones may stand between
    // them without disturbing the result. The comparison is exact: a fifth required flag fails it,
    // and so does a different order.
    EXPECT_EQ(requiredOnes, (Strings{"date", "region", "rank-field", "rank-type"})) << entity;
    const FlagSpec& date = *FindFlag(c, "date");
    EXPECT_EQ(date.Param, "date");
    EXPECT_EQ(date.Kind, FlagKind::String);
    EXPECT_EQ(date.Desc, kDate) << entity;
    const FlagSpec& field = *FindFlag(c, "rank-field");
    EXPECT_EQ(field.Param, param);
    EXPECT_EQ(field.Kind, FlagKind::Int);
    // The allowed values are kept as text even though the flag is an int, so they are compared as
    // strings here.
    EXPECT_EQ(field.Enum, (Strings{"1", "2"}));
    const FlagSpec& type = *FindFlag(c, "rank-type");
    EXPECT_EQ(type.Param, "rank_type");
    EXPECT_EQ(type.Kind, FlagKind::Int);
    EXPECT_EQ(type.Enum, (Strings{"1", "2", "3"}));
    EXPECT_EQ(type.Desc, kRankType) << entity;
  }

  // Trends: the owning entity's id, then the date range, all required.
  const std::map<std::string, std::pair<std::string, std::string>> trendIds = {
      {"creator", {"user-id", "user_id"}},
      {"product", {"product-id", "product_id"}},
      {"seller", {"seller-id", "seller_id"}},
      {"video", {"video-id", "video_id"}}};
  for (const auto& [entity, id] : trendIds) {
    const CommandSpec& c = *Find(entity, "trend");
    // The checks below read flags 0 to 2 by position, hence the assertion that stops the test on
    // any other size. Position matters in itself: the id comes first, then the start and the end
    // of the range.
    ASSERT_EQ(c.Flags.size(), 3u) << entity;
    EXPECT_EQ(c.Flags[0].Name, id.first);
    EXPECT_EQ(c.Flags[0].Param, id.second);
    EXPECT_EQ(c.Flags[1].Name, "start-date");
    EXPECT_EQ(c.Flags[1].Param, "start_date");
    EXPECT_EQ(c.Flags[1].Desc, "Range start date YYYY-MM-DD (offline trend, up to 180d back)");
    EXPECT_EQ(c.Flags[2].Name, "end-date");
    EXPECT_EQ(c.Flags[2].Param, "end_date");
    EXPECT_EQ(c.Flags[2].Desc, "Range end date YYYY-MM-DD");
    for (const auto& f : c.Flags) EXPECT_TRUE(f.Required) << entity << " --" << f.Name;
  }

  // The remaining required flags the catalogue names.
  const std::vector<std::pair<std::string, Strings>> required = {
      {"creator lives", {"user-id"}},        {"creator products", {"user-id"}},
      {"creator following", {"user-id"}},    {"creator region", {"unique-id"}},
      {"creator milestones", {"user-id"}},   {"product detail", {"product-ids"}},
      {"product creators", {"product-id"}},  {"product videos", {"product-id"}},
      {"product lives", {"product-id"}},     {"seller detail", {"seller-id"}},
      {"seller creators", {"seller-id"}},    {"seller videos", {"seller-id"}},
      {"seller lives", {"seller-id"}},       {"video comments", {"video-id"}},
      {"video captions", {"video-id"}},      {"video products", {"video-ids"}},
      {"video hashtag", {"hashtag-id", "region"}}, {"live detail", {"room-id", "user-id"}},
      {"find creators", {"keyword", "region"}},    {"find lives", {"keyword", "region"}},
      {"find hashtags", {"keyword", "region"}},    {"find music", {"keyword", "region"}},
  };
  // `names` is the complete list of required flags for the command, in document order. An optional
  // flag turned required therefore fails the test, as does a required one turned optional.
  for (const auto& [command, names] : required) {
    const auto sp = command.find(' ');
    const CommandSpec& c = *Find(command.substr(0, sp), command.substr(sp + 1));
    Strings got;
    for (const auto& f : c.Flags) {
      if (f.Required) got.push_back(f.Name);
    }
    EXPECT_EQ(got, names) << command;
  }
  EXPECT_EQ(FindFlag(*Find("product", "detail"), "product-ids")->Desc, "Comma-separated product_id list (≤10)");
  EXPECT_EQ(FindFlag(*Find("seller", "detail"), "seller-id")->Desc, "Seller id (long numeric, not shop_code)");
}

// The entries given in full, transcribed independently of the document.
struct F {
  // The tables fill these members by position, so their order here is the column order there. Most
  // are strings, and swapping two neighbours such as `name` and `param` would still compile, but
  // compare the wrong fields.
  std::string name, param;
  FlagKind kind;
  bool required;
  // Empty when the flag has no default. ExpectEntry also derives the expected numeric default from
  // this text, so the tables do not state the number separately.
  std::string def;
  // An empty `enumValues` means no list of allowed values. An empty `modes` means the flag is not
  // tied to any mode and applies to each of them, as ModeNamesAndFlagModes checks.
  Strings enumValues, modes;
  std::string desc;
};
struct M {
  // Method and pagination are kept as the document's words. ExpectEntry turns the decoded types
  // back into words with Name(), so the conversion is tested along the way.
  std::string mode, method, path, pagination;
};
struct Entry {
  std::string entity, verb, summary, longText, defaultMode;
  std::vector<M> modes;
  // Two bools side by side that the compiler cannot tell apart: the first is compared with `Core`,
  // the second with `DualModeHint`. "video detail" has both set, "creator videos" only the second.
  bool core, dual;
  std::vector<F> flags;
};

// Compares one catalogue entry with its transcription, field by field, so that a failure names the
// field. The ASSERT macros return from the enclosing function, which must return void for that;
// here they end the check of this entry only, and the loop that calls it goes on with the next
// one.
void ExpectEntry(const Entry& e) {
  SCOPED_TRACE(e.entity + " " + e.verb);
  const CommandSpec* c = Find(e.entity, e.verb);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Summary, e.summary);
  EXPECT_EQ(c->Long, e.longText);
  EXPECT_EQ(c->DefaultMode, e.defaultMode);
  // Equal sizes together with every expected mode being found below rule out an additional mode,
  // without having to walk the decoded map as well.
  ASSERT_EQ(c->Modes.size(), e.modes.size());
  for (const auto& m : e.modes) {
    // Has to stop the function, since at() on the next line throws for a missing key and the
    // failure would then not say which mode was meant.
    ASSERT_EQ(c->Modes.count(m.mode), 1u) << m.mode;
    const ModeSpec& got = c->Modes.at(m.mode);
    EXPECT_EQ(Name(got.Method), m.method);
    EXPECT_EQ(got.Path, m.path);
    EXPECT_EQ(Name(got.Pagination), m.pagination);
  }
  EXPECT_EQ(c->Core, e.core);
  EXPECT_EQ(c->DualModeHint, e.dual);
  EXPECT_FALSE(c->ConvertImages);
  ASSERT_EQ(c->Flags.size(), e.flags.size());
  // Flags are paired by position, so their order in the document is part of what is checked. The
  // size assertion before the loop keeps the index within both vectors.
  for (size_t i = 0; i < e.flags.size(); ++i) {
    const F& want = e.flags[i];
    const FlagSpec& got = c->Flags[i];
    // Adds the flag's name to every failure in this pass of the loop, on top of the command named
    // at the start of the function. It is dropped at the end of each pass.
    SCOPED_TRACE("--" + want.name);
    EXPECT_EQ(got.Name, want.name);
    EXPECT_EQ(got.Param, want.param);
    EXPECT_EQ(got.Kind, want.kind);
    EXPECT_EQ(got.Required, want.required);
    EXPECT_EQ(got.Default, want.def);
    // The number is expected only for an int flag that has a default: --limit with "10" gives 10,
    // and --sort-type with "1" gives 1. An int flag without a default and every flag of another
    // kind must have 0. The test for emptiness also keeps std::stoll from throwing on an empty
    // text.
    EXPECT_EQ(got.IntDefault, want.kind == FlagKind::Int && !want.def.empty() ? std::stoll(want.def) : 0);
    // Can be a constant because none of the transcribed flags is of the bool kind.
    EXPECT_FALSE(got.BoolDefault);
    EXPECT_EQ(got.Enum, want.enumValues);
    EXPECT_EQ(got.Modes, want.modes);
    EXPECT_EQ(got.Desc, want.desc);
  }
}

// Full transcriptions of part of the catalogue, chiefly the entries with long texts, many filters
// or flags tied to a mode. The other commands are held only by the broader tests above.
TEST(Registry, EntriesGivenInFull) {
  // Short names that keep a table row for a simple flag on one line. `File` gets its kind from the
  // parameter's ending, not from a type in the document.
  constexpr FlagKind S = FlagKind::String, I = FlagKind::Int, File = FlagKind::File;
  // `off` and `rt` restrict a flag to one mode. `none` serves two columns, for no list of allowed
  // values and for no restriction to a mode, and the first of the two is always the values.
  const Strings off = {"offline"}, rt = {"realtime"}, none;
  // ExpectEntry finds each command by name, so these entries may stand in any order and leave
  // commands out. Inside an entry the flags must follow the document's order. Some flags are
  // required in one mode only: --region of "product comments" is required and tied to realtime.
  const std::vector<Entry> entries = {
      {"creator",
       "list",
       "Discover/screen commerce creators with advanced filters (offline)",
       "Offline creator database. region/page are required. Sort with --sort-field (int enum) + --sort-type. "
       "Filter by follower range, storefront, commerce mode.",
       "offline",
       {{"offline", "GET", "/korvane/influencer/list", "page"}},
       true,
       false,
       {{"region", "region", S, true, "", none, none, kRegion},
        {"product-category-id", "product_category_id", S, false, "", none, none,
         "Creator's promoted L1 product category id"},
        {"influencer-category-name", "influencer_category_name", S, false, "", none, none, "Creator category name"},
        {"sort-field", "influencer_sort_field_v2", I, false, "", none, none,
         "Sort: 1=followers 2=followers_30d 3=videos 4=avg_views 5=engagement 6=products"},
        {"sort-type", "sort_type", I, false, "1", none, none, kSortType},
        {"follower-min", "min_total_followers_cnt", I, false, "", none, none, "Min total followers"},
        {"follower-max", "max_total_followers_cnt", I, false, "", none, none, "Max total followers"},
        {"storefront", "show_case_flag", I, false, "", {"0", "1"}, none, "Storefront enabled: 1=yes 0=no"},
        {"sales-flag",
         "sales_flag",
         I,
         false,
         "",
         {"1", "2", "3", "4"},
         none,
         "Commerce mode: 1=video 2=live 3=both 4=storefront"}}},
      {"creator",
       "detail",
       "Creator profile detail (offline batch or realtime)",
       "Offline (default): batch via --user-ids / --unique-ids (comma-separated, the enrichment step after "
       "list/rank/search). Realtime: single creator via --unique-id.",
       "offline",
       {{"offline", "GET", "/korvane/influencer/detail", "none"},
        {"realtime", "GET", "/realtime/influencer/detail", "none"}},
       true,
       true,
       {{"user-ids", "user_ids", S, false, "", none, off, "Comma-separated user_id list (offline batch)"},
        {"unique-ids", "unique_ids", S, false, "", none, off, "Comma-separated unique_id list (offline batch)"},
        {"unique-id", "unique_id", S, true, "", none, rt, "Creator handle (realtime, single)"}}},
      {"creator",
       "videos",
       "Creator video list (offline w/ sales+GMV, or realtime)",
       "Offline (default): enriched commercial metrics (video sales, GMV), filter by --product-id. Realtime: "
       "latest videos via --unique-id (--offset = max_cursor from prior page).",
       "offline",
       {{"offline", "GET", "/korvane/influencer/video/list", "page"},
        {"realtime", "GET", "/realtime/influencer/video/list", "offset"}},
       false,
       true,
       {{"user-id", "user_id", S, false, "", none, off, "Creator user_id (offline; user_id or unique_id required)"},
        {"unique-id",
         "unique_id",
         S,
         false,
         "",
         none,
         {"offline", "realtime"},
         "Creator handle (realtime required; offline alt to user_id)"},
        {"product-id", "product_id", S, false, "", none, off, "Filter by promoted product_id (offline)"},
        {"sort-field", "influencer_video_sort_field", I, false, "", none, off,
         "Sort: 1=views 2=video_sales 3=video_gmv"},
        {"sort-type", "sort_type", I, false, "1", none, off, kSortType}}},
      {"creator",
       "followers",
       "Creator follower list (realtime)",
       "--offset is min_time from the prior page.",
       "realtime",
       {{"realtime", "GET", "/realtime/influencer/follower/list", "offset"}},
       false,
       false,
       {{"user-id", "user_id", S, true, "", none, none, "Creator user_id"}}},
      {"product",
       "list",
       "Discover winning/breakout products with filters (offline, T+1)",
       "Offline product database. region/page required. Pass --off-mark 0 (default) for on-sale only. Resolve "
       "category names to ids first. Filter by sales/GMV/rating ranges.",
       "offline",
       {{"offline", "GET", "/korvane/product/list", "page"}},
       true,
       false,
       {{"region", "region", S, true, "", none, none, kRegion},
        {"category-id", "category_id", S, false, "", none, none, "L1 product category id"},
        {"category-l2-id", "category_l2_id", S, false, "", none, none, "L2 product category id"},
        {"category-l3-id", "category_l3_id", S, false, "", none, none, "L3 product category id"},
        {"sort-field", "product_sort_field", I, false, "", none, none, "Sort: 1=sales 2=gmv 3=avg_price 4=sales_30d"},
        {"sort-type", "sort_type", I, false, "1", none, none, kSortType},
        {"sales-min", "min_total_sale_cnt", I, false, "", none, none, "Min total sales"},
        {"gmv-min", "min_total_sale_gmv_amt", I, false, "", none, none, "Min total GMV"},
        {"off-mark", "off_mark", I, false, "0", {"0", "1"}, none, "0=on-sale only (filters off-shelf)"},
        {"free-shipping", "free_shipping", I, false, "", {"0", "1"}, none, "Free shipping: 1=yes 0=no"},
        {"hot", "is_hot", I, false, "", {"0", "1"}, none, "Hot product: 1=yes 0=no"}}},
      {"product",
       "comments",
       "Product comments (offline collected or realtime)",
       "Offline (default): collected comments, filter by --min-rating/--max-rating. Realtime: fresher comments, "
       "requires --region, paginate from --offset 1 via next_cursor.",
       "offline",
       {{"offline", "GET", "/korvane/product/comment", "page"},
        {"realtime", "GET", "/realtime/product/comment", "offset"}},
       false,
       true,
       {{"product-id", "product_id", S, true, "", none, none, "Product id"},
        {"min-rating", "min_rating", I, false, "", {"0", "1", "2", "3", "4", "5"}, off, "Min review rating (offline)"},
        {"max-rating", "max_rating", I, false, "", {"0", "1", "2", "3", "4", "5"}, off, "Max review rating (offline)"},
        {"region", "region", S, true, "", none, rt, kRegion}}},
      {"seller",
       "products",
       "Shop product inventory (offline collected or realtime current)",
       "Offline (default): collected inventory (may include removed products). Realtime: current inventory, "
       "requires --region, scroll via --offset (next_scroll_param).",
       "offline",
       {{"offline", "GET", "/korvane/seller/product/list", "page"},
        {"realtime", "GET", "/realtime/seller/product/list", "scroll"}},
       false,
       true,
       {{"seller-id", "seller_id", S, true, "", none, none, "Seller id"},
        {"sort-field", "seller_product_sort_field", I, false, "", none, off, "Sort: 1=sales 2=gmv 3=avg_price"},
        {"sort-type", "sort_type", I, false, "1", none, off, kSortType},
        {"region", "region", S, true, "", none, rt, kRegion}}},
      {"video",
       "list",
       "Discover commerce/AI/ad videos with filters (offline library)",
       "Large offline video library; also usable as a leaderboard via sort+filters. region/page required. "
       "Filter by --sales-flag, --ai, --ad, publish/view ranges, category, product.",
       "offline",
       {{"offline", "GET", "/korvane/video/list", "page"}},
       true,
       false,
       {{"region", "region", S, true, "", none, none, kRegion},
        {"user-id", "user_id", S, false, "", none, none, "Filter by creator user_id"},
        {"sales-flag", "sales_flag", I, false, "", {"0", "1"}, none, "Commerce video: 1=yes 0=no"},
        {"ai", "created_by_ai", S, false, "", {"true", "false"}, none, "AI video: true/false"},
        {"ad", "is_ad", I, false, "", {"0", "1"}, none, "Ad/boosted video: 1=yes 0=no"},
        {"product-category-id", "product_category_id", S, false, "", none, none, "Promoted L1 product category id"},
        {"product-id", "product_id", S, false, "", none, none, "Filter by attached product_id"},
        {"views-min", "min_total_views_cnt", I, false, "", none, none, "Min total views"},
        {"sort-field", "video_sort_field", I, false, "", none, none, "Sort: 1=likes 2=create_time 3=views"},
        {"sort-type", "sort_type", I, false, "1", none, none, kSortType}}},
      {"video",
       "detail",
       "Video detail (offline batch w/ sales+GMV, or realtime)",
       "Offline (default): batch via --video-ids (comma, up to 10) with sales/GMV deltas; empty data "
       "auto-falls back to realtime. Realtime: current public state via --video-id.",
       "offline",
       {{"offline", "GET", "/korvane/video/detail", "none"}, {"realtime", "GET", "/realtime/video/detail", "none"}},
       true,
       true,
       {{"video-ids", "video_ids", S, false, "", none, off, "Comma-separated video_id list (offline, ≤10)"},
        {"video-id", "video_id", S, true, "", none, rt, "Single video_id (realtime)"}}},
      {"find",
       "products",
       "Search products by keyword (realtime)",
       "Returns product_id + summary; use 'product detail' for richer fields.",
       "realtime",
       {{"realtime", "GET", "/realtime/product/search", "offset"}},
       true,
       false,
       {{"keyword", "sk", S, true, "", none, none, "Search keyword"},
        {"region", "region", S, true, "", none, none, kRegion},
        {"sort-field", "sort_type", S, false, "", none, none, "1=price_asc 2=price_desc 3=best_sellers 4=relevance"},
        {"price-range", "price_range", S, false, "", none, none, "Price range, e.g. 0,100"}}},
      {"find",
       "videos",
       "Search videos by keyword (realtime)",
       "",
       "realtime",
       {{"realtime", "GET", "/realtime/video/search", "offset"}},
       false,
       false,
       {{"keyword", "keyword", S, true, "", none, none, "Search keyword"},
        {"region", "region", S, true, "", none, none, kRegion},
        {"publish-time",
         "publish_time",
         S,
         false,
         "",
         {"0", "1", "7", "30", "90", "180"},
         none,
         "0=all 1=yesterday 7/30/90/180=last N days"},
        {"sort-field", "sort_type", S, false, "", {"0", "1"}, none, "0=relevance 1=most_likes"}}},
      {"find",
       "photo",
       "Search products from an image (realtime)",
       "Pass --image (local file path); backend encodes base64 (png/jpg/jpeg/webp, ≤2MB). Optionally bias "
       "results with --keyword.",
       "realtime",
       {{"realtime", "POST", "/realtime/product/photo-search", "none"}},
       false,
       false,
       {{"image", "image_base64", File, true, "", none, none, "Local image file path (encoded to base64 by backend)"},
        {"region", "region", S, true, "", none, none, kRegion},
        {"keyword", "sk", S, false, "", none, none, "Optional keyword to bias photo-search matching"}}},
      {"find",
       "all",
       "Universal fallback search across entities (offline, ≤30)",
       "Search-box fallback. --type selects entity (1=creator 2=product 3=seller 4=video 5=live). Prefer "
       "'find <entity>' realtime search first; use this for broad/fuzzy discovery.",
       "offline",
       {{"offline", "GET", "/korvane/search/items", "none"}},
       true,
       false,
       {{"keyword", "sk", S, true, "", none, none, "Search keyword"},
        {"type",
         "type",
         I,
         true,
         "",
         {"1", "2", "3", "4", "5"},
         none,
         "Entity: 1=creator 2=product 3=seller 4=video 5=live"},
        {"size", "size", I, false, "30", none, none, "Max results (≤30)"},
        {"region", "region", S, false, "", none, none, kRegion}}},
      {"category",
       "resolve",
       "Resolve a keyword to TikTok Shop category id(s) (cached, fuzzy)",
       "Lexically matches a keyword against the cached category tree (L1/L2/L3) and returns ranked matches, "
       "each with its level and the full ancestor id chain {l1_id, l2_id?, l3_id?} (ids work for any region). "
       "A CJK keyword auto-uses the zh tree. The rank/list category filter is split by level — pick the id for "
       "the level the target command accepts: product/seller use L1→--category-id, L2→--category-l2-id, "
       "L3→--category-l3-id; creator rank takes any level via --product-category-id; video rank only accepts "
       "L1 (use l1_id). If the match looks weak (a hint is returned), fall back to 'category tree': pick the "
       "right L1/L2 branch by meaning, then 'category tree --parent <that L2 id>' to drill into its L3 leaves.",
       "offline",
       {{"offline", "GET", "/korvane/category/l1", "none"}},
       true,
       false,
       {{"keyword", "keyword", S, true, "", none, none, "Keyword/name to resolve, e.g. lipstick / 口红"},
        {"language", "language", S, false, "", kLanguages, none,
         "Category language (default: auto from keyword, else en-US)"},
        {"level", "level", I, false, "", {"1", "2", "3"}, none, "Restrict to a category level (1=top 2=mid 3=leaf)"},
        {"limit", "limit", I, false, "10", none, none, "Max candidates to return (≤50)"}}},
      {"category",
       "tree",
       "Browse the TikTok Shop category tree (L1+L2, or drill into a node's children)",
       "Without --parent: returns the compact two-level overview (each L1 with its L2 children) for semantic "
       "picking. With --parent <category_id>: returns that node's direct children (pass an L2 id to list its "
       "L3 leaves), each flagged has_children so you know whether you can drill deeper. Use when 'category "
       "resolve' returns a low-confidence hint: pick the L1/L2 branch by meaning from the overview, then "
       "--parent into the chosen L2 to reach the precise L3.",
       "offline",
       {{"offline", "GET", "/korvane/category/l1", "none"}},
       false,
       false,
       {{"language", "language", S, false, "", kLanguages, none, "Category language (default: en-US)"},
        {"parent", "parent", S, false, "", none, none,
         "Drill into one node's children by its category_id (omit = L1+L2 overview; pass an L2 id to list its "
         "L3 leaves)"}}},
  };
  for (const auto& e : entries) ExpectEntry(e);
  // Together with the count in CatalogueCounts this fixes both ends of the catalogue, so an entry
  // put before the first or after the last is noticed.
  EXPECT_EQ(Reg().Commands.front().Verb, "list");
  EXPECT_EQ(Reg().Commands.back().Entity + " " + Reg().Commands.back().Verb, "category tree");
}

TEST(Registry, ModeNamesAndFlagModes) {
  // Four shapes of the `modes` object: one known mode, both known ones with a stranger between
  // them, only unknown names, and no object at all. The mode bodies are left empty where only the
  // names matter.
  const Registry r = Decode(R"({"commands": [
      {"entity": "a", "verb": "rt", "modes": {"realtime": {"method": "GET"}}},
      {"entity": "a", "verb": "both", "modes": {"realtime": {}, "archive": {}, "offline": {}}},
      {"entity": "a", "verb": "odd", "modes": {"Offline": {}, "live": {}}},
      {"entity": "a", "verb": "bare"}
  ]})");
  ASSERT_EQ(r.Commands.size(), 4u);
  EXPECT_EQ(r.Commands[0].ModeNames(), (Strings{"realtime"}));
  // The result has a fixed order, offline before realtime, although the document lists realtime
  // first. "archive" is not reported, which is what makes the size comparison in CatalogueCounts
  // useful.
  EXPECT_EQ(r.Commands[1].ModeNames(), (Strings{"offline", "realtime"}));
  // Names are matched with their case, so "Offline" is not "offline". A command without any known
  // mode gives an empty list and no error.
  EXPECT_EQ(r.Commands[2].ModeNames(), Strings{});
  EXPECT_EQ(r.Commands[3].ModeNames(), Strings{});

  // A default-made flag has no modes listed, and that means it applies everywhere. Once one mode
  // is listed, the others are excluded.
  FlagSpec any;
  EXPECT_TRUE(any.FlagAppliesToMode("offline"));
  EXPECT_TRUE(any.FlagAppliesToMode("realtime"));
  FlagSpec offline;
  offline.Modes = {"offline"};
  EXPECT_TRUE(offline.FlagAppliesToMode("offline"));
  EXPECT_FALSE(offline.FlagAppliesToMode("realtime"));
  EXPECT_FALSE(offline.FlagAppliesToMode("Offline"));
}

TEST(Registry, AbsentKeysDecodeEmptyAndUnknownKeysAreIgnored) {
  // Keys the decoder does not know appear on all three levels, document, command and flag, and one
  // of them holds a nested value that has to be skipped as a whole. The null for "long" must read
  // like an absent key and not raise a type error.
  const Registry r = Decode(R"({"extra": 1, "commands": [
      {"entity": "x", "verb": "y", "future": {"a": [1]}, "long": null,
       "flags": [{"name": "n", "param": "p", "type": "int", "unknown": true}]}]})");
  EXPECT_EQ(r.Version, "");
  ASSERT_EQ(r.Commands.size(), 1u);
  const CommandSpec& c = r.Commands[0];
  EXPECT_EQ(c.Long, "");
  EXPECT_EQ(c.DefaultMode, "");
  EXPECT_TRUE(c.Modes.empty());
  EXPECT_FALSE(c.Core);
  EXPECT_FALSE(c.DualModeHint);
  EXPECT_FALSE(c.ConvertImages);
  ASSERT_EQ(c.Flags.size(), 1u);
  // A flag with only its name, parameter and type must come out optional, without a default and
  // with empty lists. In Modes the empty list stands for every mode, so an absent key does not
  // hide the flag.
  EXPECT_FALSE(c.Flags[0].Required);
  EXPECT_EQ(c.Flags[0].Default, "");
  EXPECT_TRUE(c.Flags[0].Modes.empty());
  EXPECT_TRUE(c.Flags[0].Enum.empty());
}

// The document's words become types; absent ones read as GET, no paging, a text flag. A flag is a
// file by its param, whatever its name.
TEST(Registry, WordsDecodeIntoTypes) {
  // `json` is the body of one mode. The rows cover a key that is absent, null or spelled out, as
  // the three must agree for the defaults, and then each paging word once.
  struct ModeCase {
    std::string json;
    HttpMethod method;
    Paging paging;
  } modes[] = {
      {"{}", HttpMethod::Get, Paging::None},
      {R"({"method": null, "pagination": null})", HttpMethod::Get, Paging::None},
      {R"({"method": "GET", "pagination": "none"})", HttpMethod::Get, Paging::None},
      {R"({"method": "POST", "pagination": "page"})", HttpMethod::Post, Paging::Page},
      {R"({"pagination": "cursor"})", HttpMethod::Get, Paging::Cursor},
      {R"({"pagination": "offset"})", HttpMethod::Get, Paging::Offset},
      {R"({"pagination": "scroll"})", HttpMethod::Get, Paging::Scroll},
  };
  for (const auto& m : modes) {
    // The text closes what it opens around the mode body: modes, entry, command list and document.
    // at() is used for the lookups so that a missing command or mode ends the test with an
    // exception and not with a read past the end.
    const Registry r = Decode(R"({"commands": [{"modes": {"offline": )" + m.json + "}}]}");
    const ModeSpec& got = r.Commands.at(0).Modes.at("offline");
    EXPECT_EQ(got.Method, m.method) << m.json;
    EXPECT_EQ(got.Pagination, m.paging) << m.json;
  }

  // The last two members have defaults, so a row states a number or a truth value only where one
  // is expected. A string flag with the default "12" relies on this: its numeric default must
  // remain 0.
  struct FlagCase {
    std::string json;
    FlagKind kind;
    int64_t intDefault = 0;
    bool boolDefault = false;
  } flags[] = {
      {R"({"param": "p"})", FlagKind::String},
      {R"({"param": "p", "type": "string", "default": "12"})", FlagKind::String},
      {R"({"type": "int"})", FlagKind::Int},
      {R"({"type": "int", "default": "-12"})", FlagKind::Int, -12},
      {R"({"type": "int", "default": "+7"})", FlagKind::Int, 7},
      {R"({"type": "int", "default": "9223372036854775807"})", FlagKind::Int, INT64_MAX},
      {R"({"type": "int", "default": "-9223372036854775808"})", FlagKind::Int, INT64_MIN},
      {R"({"type": "bool"})", FlagKind::Bool},
      {R"({"type": "bool", "default": "true"})", FlagKind::Bool, 0, true},
      {R"({"type": "bool", "default": "false"})", FlagKind::Bool},
      {R"({"name": "shot", "param": "shot_base64", "type": "string"})", FlagKind::File},
      {R"({"name": "shot", "param": "_base64"})", FlagKind::File},
      {R"({"name": "image", "param": "image"})", FlagKind::String},
      {R"({"name": "image", "param": "base64_image"})", FlagKind::String},
  };
  // The rows cover a sign in front of the number, with "+7" read as 7, and both ends of the 64-bit
  // range. For files, what counts is that the parameter ends in "_base64": the bare "_base64"
  // qualifies, while "base64_image" does not, nor does a flag merely named "image".
  for (const auto& f : flags) {
    const Registry r = Decode(R"({"commands": [{"flags": [)" + f.json + "]}]}");
    const FlagSpec& got = r.Commands.at(0).Flags.at(0);
    EXPECT_EQ(got.Kind, f.kind) << f.json;
    EXPECT_EQ(got.IntDefault, f.intDefault) << f.json;
    EXPECT_EQ(got.BoolDefault, f.boolDefault) << f.json;
  }
  EXPECT_EQ(Name(HttpMethod::Post), "POST");
  EXPECT_EQ(Name(Paging::Scroll), "scroll");
}

// A word the runner would not know, or a default that is no value of its flag's kind, stops the
// decode and says where.
TEST(Registry, UnknownWordsAreRefused) {
  // Each entry holds one fault. The words are matched with their case, so "get" and "Page" are
  // refused, and an empty method is an unknown word, unlike an absent or null one, which reads as
  // GET.
  struct Case {
    std::string entry;  // one command entry
    std::string error;  // after "korvane: invalid embedded registry.json: commands[0]"
  } cases[] = {
      {R"({"modes": {"offline": {"method": "PUT"}}})",
       R"(.modes.offline.method: unknown value "PUT" (known: "GET", "POST"))"},
      {R"({"modes": {"offline": {"method": "get"}}})",
       R"(.modes.offline.method: unknown value "get" (known: "GET", "POST"))"},
      {R"({"modes": {"offline": {"method": ""}}})",
       R"(.modes.offline.method: unknown value "" (known: "GET", "POST"))"},
      {R"({"modes": {"offline": {"method": 1}}})", ".modes.offline.method: expected a string, got number"},
      {R"({"modes": {"realtime": {"pagination": "pages"}}})",
       R"(.modes.realtime.pagination: unknown value "pages" (known: "none", "page", "cursor", "offset", "scroll"))"},
      {R"({"modes": {"realtime": {"pagination": "Page"}}})",
       R"(.modes.realtime.pagination: unknown value "Page" (known: "none", "page", "cursor", "offset", "scroll"))"},
      {R"({"flags": [{"name": "a"}, {"name": "b", "type": "file"}]})",
       R"(.flags[1].type: unknown value "file" (known: "string", "int", "bool"))"},
      {R"({"flags": [{"type": "float"}]})",
       R"(.flags[0].type: unknown value "float" (known: "string", "int", "bool"))"},
      {R"({"flags": [{"type": "int", "default": "abc"}]})",
       R"(.flags[0].default: "abc" is not a 64-bit decimal integer)"},
      {R"({"flags": [{"type": "int", "default": "1.5"}]})",
       R"(.flags[0].default: "1.5" is not a 64-bit decimal integer)"},
      {R"({"flags": [{"type": "int", "default": "-"}]})", R"(.flags[0].default: "-" is not a 64-bit decimal integer)"},
      {R"({"flags": [{"type": "int", "default": "9223372036854775808"}]})",
       R"(.flags[0].default: "9223372036854775808" is not a 64-bit decimal integer)"},
      {R"({"flags": [{"type": "bool", "default": "yes"}]})",
       R"(.flags[0].default: "yes" is neither "true" nor "false")"},
      {R"({"flags": [{"param": "image_base64", "type": "int"}]})",
       R"(.flags[0]: a file's flag (param "image_base64") must have type "string")"},
  };
  for (const auto& c : cases) {
    const std::string document = R"({"commands": [)" + c.entry + "]}";
    // The whole message is compared, including the path to the fault. For the type "file" on the
    // second of two flags the path is "commands[0].flags[1].type", with positions counted from
    // zero. The list of known words belongs to the message, so a new word changes these texts.
    EXPECT_EQ(vidrune::testing::ErrorOf([&] { Decode(document); }),
              "korvane: invalid embedded registry.json: commands[0]" + c.error);
    // A group's own entries go through the same decoder.
    const std::string entry = c.entry.substr(0, c.entry.size() - 1) + R"(, "entity": "creator"})";
    // The entry's closing brace was cut off and an entity key added, so {"flags": [...]} became
    // {"flags": [...], "entity": "creator"}. This makes it an entry of the wanted group, which
    // DecodeEntity has to decode and refuse. It works only for entries with at least one key,
    // since the added text starts with a comma.
    EXPECT_THROW(DecodeEntity(R"({"commands": [)" + entry + "]}", "creator"), Error) << entry;
  }
}

// The scan for the group list: entity keys only, never text inside other strings.
TEST(Registry, EntitiesScan) {
  // Names come in the order of first appearance and without repeats: "b", "a", "b" gives b and a,
  // and a space before the colon does no harm. In the second row "entity" occurs as a value,
  // inside a text with escaped quotes and within another key, and none of these may count.
  struct Case {
    std::string document;
    Strings entities;
  } cases[] = {
      {R"({"commands": [{"entity": "b"}, {"verb": "x", "entity" : "a"}, {"entity":"b"}]})", {"b", "a"}},
      {R"({"commands": [{"verb": "entity", "long": "say \"entity\": \"s\"", "x \"entity": "y", "entity": "c"}]})",
       {"c"}},
      // Left to the decoder: a name that is not a plain string, or no document at all.
      {R"({"commands": [{"entity": "b"}, {"entity": 5}]})", {}},
      {R"({"commands": [{"entity": "cre\u0061tor"}]})", {}},
      {R"({"commands": [{"entity": "a)", {}},
      {"", {}},
      {"not json", {}},
  };
  // An empty result also means that the scan could not read the list. The row with the number 5
  // yields nothing although "b" came before it, so a caller never gets a partial list that looks
  // complete.
  for (const auto& c : cases) EXPECT_EQ(Entities(c.document), c.entities) << c.document;
}

// The plain way to get one group: decode everything, then keep the matching entries in document
// order. It serves as the reference for the shortcut taken by LoadEntity and DecodeEntity, and
// returns copies, so the registry passed in may be a temporary.
std::vector<CommandSpec> EntriesOf(const Registry& r, const std::string& entity) {
  std::vector<CommandSpec> out;
  for (const auto& c : r.Commands) {
    if (c.Entity == entity) out.push_back(c);
  }
  return out;
}

// One group's entries, decoded alone, are the whole decode's entries of that entity.
TEST(Registry, EntityDecodeMatchesWholeDecode) {
  // The groups come from the scan, so each group of the real document is tried without a list to
  // maintain here. The order of the entries counts as well, since vectors are compared.
  for (const auto& entity : Entities(Document())) {
    EXPECT_EQ(LoadEntity(entity), EntriesOf(Reg(), entity)) << entity;
  }
  // An unknown group is not an error; the caller gets an empty list.
  EXPECT_TRUE(LoadEntity("nobody").empty());
  // Documents the scan leaves to the whole decoder: an escaped name, a name that is not a text,
  // repeated keys (the last one wins there), no object at all.
  for (const char* doc : {R"({"commands": [{"entity": "cre\u0061tor", "verb": "a"}, {"entity": "x"}]})",
                          R"({"commands": [{"entity": null, "verb": "a"}, {"entity": "creator", "verb": "b"}]})",
                          R"({"commands": [{"entity": "x", "entity": "creator", "verb": "a"}]})",
                          R"({"commands": [{"entity": "x"}], "commands": [{"entity": "creator", "verb": "a"}]})",
                          R"({"commands": [{"entity": "creator", "verb": "a", "core": true}], "version": "1"})",
                          "null"}) {
    EXPECT_EQ(DecodeEntity(doc, "creator"), EntriesOf(Decode(doc), "creator")) << doc;
  }
  // A fault is reported, whether it lies in a wanted entry or makes the text undecodable.
  for (const char* doc : {R"({"commands": [{"entity": "creator", "verb": 7}]})", R"({"commands": [{"entity": "x"})",
                          R"({"commands": [{"entity": "x", "verb": "\q"}]})"}) {
    // The first text has a wrong type in a wanted entry and the second is cut off. In the third
    // the bad escape sits in an entry of another group, yet it must be reported too: skipping
    // entries must not hide that the text is not valid JSON.
    EXPECT_THROW(DecodeEntity(doc, "creator"), Error) << doc;
  }
}

// Covers both ways to fail: text that is not JSON at all, and JSON whose values have the wrong
// type, from the top level down to a mode's path. Each must raise Error with the common prefix.
TEST(Registry, UndecodableDocumentIsFatal) {
  const std::string prefix = "korvane: invalid embedded registry.json: ";
  // The array and the object in place of the command list are valid JSON, so it is the shape that
  // gets them refused. A value of the wrong type is never converted: "yes" is no truth value, and
  // a single text is no list of modes.
  for (const char* doc : {"", "{\"commands\": [", "not json", "[1, 2]", R"({"commands": {}})",
                          R"({"commands": [{"verb": 7}]})", R"({"commands": [{"core": "yes"}]})",
                          R"({"commands": [{"flags": [{"modes": "offline"}]}]})",
                          R"({"commands": [{"modes": {"offline": {"path": 1}}}]})"}) {
    // Written as try and catch, not with EXPECT_THROW, because the message has to be examined. An
    // exception of another type is not caught here and fails the test by itself.
    try {
      Decode(doc);
      // Records a failure without leaving the loop, so the remaining documents are still tried.
      ADD_FAILURE() << "decoded: " << doc;
    } catch (const Error& e) {
      const std::string text = e.what();
      // rfind() with position 0 can match only at the very start, so this tests for a prefix
      // without searching the rest of the text.
      EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
      // The message must go on after the prefix, that is, give some detail. Its wording is not
      // fixed here, as part of it may come from the JSON library.
      EXPECT_GT(text.size(), prefix.size()) << doc;
    }
  }
}

}  // namespace
}  // namespace vidrune::korvane
