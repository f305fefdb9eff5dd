/*
 * Runs the entity/verb data commands from the command line against a fake service and compares the
 * recorded request, exit status, stdout and stderr with what the test expects. The usual path is
 * KorvaneTest: set-up gives the registry's commands a reply, sent() runs one command and hands
 * back its single request, and the test compares the query as a multimap, so parameter order
 * doesn't matter. KorvaneRunTest calls the run function directly on a hand-made entry, and the
 * KorvaneBuilder tests call the code that builds flags and help. Requests pile up in svc within a
 * test, so it has to be cleared before checking that nothing was sent.
 */
#include "cmd/korvane.hpp"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cmd/command_fixture.hpp"
#include "cmd/root.hpp"
#include "output/output.hpp"
#include "korvane/registry.hpp"
#include "support/command_tree.hpp"
#include "support/fake_service.hpp"
#include "support/harness.hpp"

namespace vidrune::testing {
namespace {

using Query = std::multimap<std::string, std::string>;
using Args = std::vector<std::string>;

class KorvaneTest : public CommandTest {
 protected:
  // This reply also fixes the stdout expected in FlagsOutsideTheSelectedModeAreNamedOnStderr, so
  // the two have to change together.
  void SetUp() override { answerAll(Reply::Envelope(R"({"items":[1]})")); }
  // Every data path answers with the same reply.
  void answerAll(const Reply& reply) {
    // The routes come from the loaded registry, so a new command is answered without an edit here.
    // A test may call this again with another reply, and the later handler then has to win, as
    // SameJSONInBothOutputModes relies on.
    for (const auto& c : korvane::Load().Commands) {
      // The method is a wildcard, so a command using the wrong one still gets an answer; the tests
      // catch it by comparing req.method. The reply is captured by value because the handler runs
      // long after this call has returned.
      svc.OnHandler("*", "/api/quarvine/korvane/" + c.Entity + "/" + c.Verb,
                    [reply](const Recorded&) { return reply; });
    }
  }
  // Runs a command that must succeed and returns the one request it made.
  Recorded sent(const Args& args, const std::string& err = "") {
    // Drops what earlier runs in the same test recorded, or the count of one below would fail on
    // the second call. The handlers stay registered.
    svc.Clear();
    RunResult r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    // An exact match, so with the default empty err a run that prints an unexpected notice fails.
    EXPECT_EQ(r.err, err);
    auto requests = svc.Requests();
    // ASSERT_EQ can't be used in a function that returns a value, so the check goes on after a
    // failure and the next line guards back() against an empty list.
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? Recorded{} : requests.back();
  }

};

// One flag as typed, its value, and the parameter it must arrive as. Flag and parameter can differ
// by command: --keyword is sent as "sk" by find products but as "keyword" by find videos.
struct Given {
  std::string flag, value, param;
};

// What one command is expected to send: defaults, plus the parameters of its required flags, plus
// mode. The order of required matters, because its first entry is the flag the error must name
// when none is given.
struct Row {
  std::string command;          // "entity verb"
  std::vector<Given> required;  // the default mode's required flags, in entry order
  Query defaults;               // what the run sends without being asked (int defaults, paging)
  std::string mode;             // default mode
  std::string method = "GET";
};

const Query kPage = {{"page", "1"}, {"page_size", "10"}};
const Query kSorted = {{"page", "1"}, {"page_size", "10"}, {"sort_type", "1"}};

// Every data command: path, method, the required-flag error, `mode` and the paging parameters.
TEST_F(KorvaneTest, EveryCommandBuildsItsRequest) {
  // Shared template for the rank commands. Their field parameter differs by entity, so "#" is a
  // placeholder that has to be replaced before use.
  const std::vector<Given> rank = {{"--date", "2026-01-05", "date"},
                                   {"--region", "US", "region"},
                                   {"--rank-field", "2", "#"},  // param filled per entity below
                                   {"--rank-type", "3", "rank_type"}};
  // Works on a copy, so the template keeps its placeholder for the next entity. Index 2 must stay
  // the --rank-field entry.
  auto rankOf = [&](const std::string& param) {
    auto r = rank;
    r[2].param = param;
    return r;
  };
  // The id flag comes first because the trend commands report it, not the dates, when nothing is
  // given.
  auto trend = [](const std::string& flag, const std::string& param) {
    return std::vector<Given>{{flag, "42", param},
                              {"--start-date", "2026-01-01", "start_date"},
                              {"--end-date", "2026-01-31", "end_date"}};
  };
  const Given region{"--region", "GB", "region"};
  const Given keyword{"--keyword", "lamp", "keyword"};
  const std::vector<Row> rows = {
      {"creator list", {region}, kSorted, "offline"},
      {"creator rank", rankOf("influencer_rank_field"), kPage, "offline"},
      {"creator detail", {}, {}, "offline"},
      {"creator trend", trend("--user-id", "user_id"), kPage, "offline"},
      {"creator videos", {}, kSorted, "offline"},
      {"creator lives", {{"--user-id", "7", "user_id"}}, kPage, "offline"},
      {"creator products", {{"--user-id", "7", "user_id"}}, kSorted, "offline"},
      {"creator followers", {{"--user-id", "7", "user_id"}}, {}, "realtime"},
      {"creator following", {{"--user-id", "7", "user_id"}}, {}, "realtime"},
      {"creator region", {{"--unique-id", "shopper", "unique_id"}}, {}, "realtime"},
      {"creator milestones", {{"--user-id", "7", "user_id"}}, {}, "realtime"},
      {"product list", {region}, {{"page", "1"}, {"page_size", "10"}, {"sort_type", "1"}, {"off_mark", "0"}}, "offline"},
      {"product rank", rankOf("product_rank_field"), kPage, "offline"},
      {"product detail", {{"--product-ids", "1,2", "product_ids"}}, {}, "offline"},
      {"product trend", trend("--product-id", "product_id"), kPage, "offline"},
      {"product comments", {{"--product-id", "9", "product_id"}}, kPage, "offline"},
      {"product creators", {{"--product-id", "9", "product_id"}}, kSorted, "offline"},
      {"product videos", {{"--product-id", "9", "product_id"}}, kSorted, "offline"},
      {"product lives", {{"--product-id", "9", "product_id"}}, kSorted, "offline"},
      {"seller list", {region}, kSorted, "offline"},
      {"seller rank", rankOf("seller_rank_field"), kPage, "offline"},
      {"seller detail", {{"--seller-id", "5", "seller_id"}}, {}, "offline"},
      {"seller trend", trend("--seller-id", "seller_id"), kPage, "offline"},
      {"seller products", {{"--seller-id", "5", "seller_id"}}, kSorted, "offline"},
      {"seller creators", {{"--seller-id", "5", "seller_id"}}, kSorted, "offline"},
      {"seller videos", {{"--seller-id", "5", "seller_id"}}, kSorted, "offline"},
      {"seller lives", {{"--seller-id", "5", "seller_id"}}, kSorted, "offline"},
      {"video list", {region}, kSorted, "offline"},
      {"video rank", rankOf("video_rank_field"), kPage, "offline"},
      {"video detail", {}, {}, "offline"},
      {"video trend", trend("--video-id", "video_id"), kPage, "offline"},
      {"video comments", {{"--video-id", "v1", "video_id"}}, {}, "realtime"},
      {"video captions", {{"--video-id", "v1", "video_id"}}, {}, "realtime"},
      {"video products", {{"--video-ids", "v1,v2", "video_ids"}}, kPage, "offline"},
      {"video hashtag", {{"--hashtag-id", "h1", "hashtag_id"}, region}, {}, "realtime"},
      {"live detail", {{"--room-id", "r1", "room_id"}, {"--user-id", "7", "user_id"}}, {}, "realtime"},
      {"find creators", {keyword, region}, {}, "realtime"},
      {"find products", {{"--keyword", "lamp", "sk"}, region}, {}, "realtime"},
      {"find videos", {keyword, region}, {}, "realtime"},
      {"find lives", {keyword, region}, {}, "realtime"},
      {"find hashtags", {keyword, region}, {}, "realtime"},
      {"find music", {keyword, region}, {}, "realtime"},
      {"find photo", {}, {}, "realtime", "POST"},  // its own test below
      {"find all", {{"--keyword", "lamp", "sk"}, {"--type", "3", "type"}}, {{"size", "30"}}, "offline"},
      {"category resolve", {{"--keyword", "lipstick", "keyword"}}, {{"limit", "10"}}, "offline"},
      {"category tree", {}, {}, "offline"},
  };
  // Catches a row lost or added by accident; the number is kept by hand and has to change with the
  // table. It includes the find photo row, which the loop skips.
  ASSERT_EQ(rows.size(), 46u);

  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    const auto sp = row.command.find(' ');
    const Args path = {row.command.substr(0, sp), row.command.substr(sp + 1)};
    // The POST command needs a real image file and sends a JSON body, so the query comparison
    // below doesn't fit it.
    if (row.method == "POST") continue;

    Args args = path;
    // The expectation is built up from a copy of the defaults. For "seller trend" that is page=1
    // and page_size=10, then seller_id=42, start_date and end_date, and last mode=offline: six
    // entries.
    Query want = row.defaults;
    for (const auto& g : row.required) {
      args.push_back(g.flag);
      args.push_back(g.value);
      // A multimap keeps duplicates, so a parameter listed in both defaults and required would be
      // expected twice instead of being overwritten.
      want.emplace(g.param, g.value);
    }
    // The mode is expected although no --mode was typed, also for commands that have just one
    // mode.
    want.emplace("mode", row.mode);
    const Recorded req = sent(args);
    EXPECT_EQ(req.method, row.method);
    EXPECT_EQ(req.path, "/api/quarvine/korvane/" + path[0] + "/" + path[1]);
    EXPECT_EQ(req.query, want);

    // Without any flags the first required one (in entry order) is reported.
    if (!row.required.empty()) {
      // Forgets the successful request above, so that the emptiness check below speaks for the
      // failing run alone.
      svc.Clear();
      RunResult r = run(path);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      const std::string head = "Error: " + row.required[0].flag + " is required\n\nUsage:\n  vidrune " +
                               row.command + " [flags]";
      // rfind with position 0 can match just at the start, which makes it a prefix test. The flag
      // list after the usage line is left open here; the next test compares a whole usage text.
      EXPECT_EQ(r.err.rfind(head, 0), 0u) << r.err;
      EXPECT_TRUE(svc.Requests().empty());
    }
  }
}

TEST_F(KorvaneTest, RequiredErrorCarriesTheUsageText) {
  // A second command tree, built just to ask the command for its usage text, so the expectation
  // follows the registry instead of repeating it.
  const CommandTree tree;
  cli::Command* rank = tree.root->FindChild("creator")->FindChild("rank");
  // Stops the test here if the command isn't found, since rank is dereferenced below.
  ASSERT_NE(rank, nullptr);
  // With --region given, --date is the first missing flag, so the error depends on what is absent
  // and not on the command alone.
  RunResult r = run({"creator", "rank", "--region", "US"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: --date is required\n\n" + rank->UsageText() + "\n");
}

TEST_F(KorvaneTest, DefaultsPagingAndIntFlags) {
  // Defaults of int flags are always sent; max_pages only above 1; page never below 1.
  EXPECT_EQ(sent({"creator", "list", "--region", "US"}).query,
            (Query{{"region", "US"}, {"sort_type", "1"}, {"page", "1"}, {"page_size", "10"}, {"mode", "offline"}}));
  // Page 0 is raised to 1, but page size 0 goes out as typed: only the page number has a lower
  // bound. Three is above 1, so max_pages is sent.
  EXPECT_EQ(sent({"creator", "list", "--region", "US", "--page", "0", "--page-size", "0", "--max-pages", "3"}).query,
            (Query{{"region", "US"}, {"sort_type", "1"}, {"page", "1"}, {"page_size", "0"}, {"max_pages", "3"},
                   {"mode", "offline"}}));
  // Here page 4 is kept, the negative page size passes through, max_pages=1 is left out, and a
  // typed sort type of 0 replaces the default 1 instead of being taken for unset.
  EXPECT_EQ(sent({"creator", "list", "--region", "US", "--page", "4", "--page-size", "-2", "--max-pages", "1",
                  "--sort-type", "0"})
                .query,
            (Query{{"region", "US"}, {"sort_type", "0"}, {"page", "4"}, {"page_size", "-2"}, {"mode", "offline"}}));
  // An int flag without a default goes out only when given, 0 included; wide values stay exact.
  const Recorded withZero =
      sent({"creator", "list", "--region", "US", "--follower-min", "0", "--follower-max", "5000000000"});
  EXPECT_EQ(withZero.query.count("min_total_followers_cnt"), 1u);
  EXPECT_EQ(withZero.query.find("min_total_followers_cnt")->second, "0");
  // Five billion doesn't fit a 32-bit integer, whose signed maximum is 2147483647, so narrowing
  // anywhere on the way would change the text.
  EXPECT_EQ(withZero.query.find("max_total_followers_cnt")->second, "5000000000");
  // It wasn't typed and has no default, so the parameter must be absent rather than sent as 0.
  EXPECT_EQ(withZero.query.count("show_case_flag"), 0u);

  // find all sends size 30 unasked; --type is int without default, so leaving it out fails.
  EXPECT_EQ(sent({"find", "all", "--keyword", "a", "--type", "2"}).query,
            (Query{{"sk", "a"}, {"type", "2"}, {"size", "30"}, {"mode", "offline"}}));
  // Zero satisfies the required check, which therefore has to ask whether the flag was given, not
  // whether its value is non-zero.
  EXPECT_EQ(sent({"find", "all", "--keyword", "a", "--type", "0"}).query.find("type")->second, "0");
  RunResult noType = run({"find", "all", "--keyword", "a"});
  EXPECT_EQ(noType.status, 1);
  EXPECT_EQ(noType.err.rfind("Error: --type is required\n\n", 0), 0u);

  // An empty text value counts as not given; the offset token goes out when set.
  EXPECT_EQ(sent({"find", "videos", "--keyword", "a", "--region", "US", "--sort-field", ""}).query,
            (Query{{"keyword", "a"}, {"region", "US"}, {"mode", "realtime"}}));
  EXPECT_EQ(sent({"find", "videos", "--keyword", "a", "--region", "US", "--offset", "c9", "--max-pages", "2"}).query,
            (Query{{"keyword", "a"}, {"region", "US"}, {"offset", "c9"}, {"max_pages", "2"}, {"mode", "realtime"}}));

  // Extra words after a data command are ignored.
  EXPECT_EQ(sent({"category", "tree", "extra", "words"}).query, (Query{{"mode", "offline"}}));
}

TEST_F(KorvaneTest, ModeSelection) {
  // Offline is the default; the realtime-only required flag is not in force there.
  EXPECT_EQ(sent({"creator", "detail"}).query, (Query{{"mode", "offline"}}));
  // A flag of the other mode is dropped with a notice, not refused: the run still exits with 0 and
  // sends the rest.
  EXPECT_EQ(sent({"creator", "detail", "--user-ids", "1,2", "--unique-id", "ignored"},
                 "Note: --unique-id (realtime) is not in force in offline mode and was not sent\n")
                .query,
            (Query{{"user_ids", "1,2"}, {"mode", "offline"}}));
  EXPECT_EQ(sent({"creator", "detail", "--mode", "realtime", "--unique-id", "x", "--user-ids", "1"},
                 "Note: --user-ids (offline) is not in force in realtime mode and was not sent\n")
                .query,
            (Query{{"unique_id", "x"}, {"mode", "realtime"}}));

  // The same command line without --mode succeeds above; choosing realtime is what makes
  // --unique-id required.
  RunResult missing = run({"creator", "detail", "--mode", "realtime"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err.rfind("Error: --unique-id is required\n\nUsage:\n  vidrune creator detail [flags]", 0), 0u)
      << missing.err;

  // The paging of the default mode applies in either mode; offline-only flags are dropped.
  EXPECT_EQ(sent({"creator", "videos", "--mode", "realtime", "--unique-id", "x", "--product-id", "y"},
                 "Note: --product-id (offline) is not in force in realtime mode and was not sent\n")
                .query,
            (Query{{"unique_id", "x"}, {"page", "1"}, {"page_size", "10"}, {"mode", "realtime"}}));
  // In offline mode this command also sends sort_type=1. In realtime that default is dropped
  // without a notice, since nobody typed it, while page and page_size stay.
  EXPECT_EQ(sent({"seller", "products", "--seller-id", "5", "--mode", "realtime", "--region", "DE"}).query,
            (Query{{"seller_id", "5"}, {"region", "DE"}, {"page", "1"}, {"page_size", "10"}, {"mode", "realtime"}}));

  // Mode names are exact; nothing is sent for an unknown one.
  svc.Clear();
  // Matching is case-sensitive, and an unknown word doesn't fall back to the default. --unique-id
  // is supplied so that the mode name is the one thing left to object to.
  for (const char* bad : {"Realtime", "live", "OFFLINE"}) {
    RunResult r = run({"creator", "detail", "--mode", bad, "--unique-id", "x"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("Error: --mode \"") + bad + "\" is not supported; allowed: offline, realtime\n");
  }
  EXPECT_TRUE(svc.Requests().empty());
  // An empty --mode means the default.
  EXPECT_EQ(sent({"video", "detail", "--mode", "", "--video-ids", "a"}).query,
            (Query{{"video_ids", "a"}, {"mode", "offline"}}));
  // Single-mode commands have no --mode flag at all.
  RunResult single = run({"creator", "list", "--region", "US", "--mode", "offline"});
  // Even --mode offline, the mode this command uses anyway, is refused, because the flag isn't
  // defined on it. Just the usage part of the message is checked.
  EXPECT_EQ(single.status, 1);
  EXPECT_NE(single.err.find("\n\nUsage:\n  vidrune creator list [flags]"), std::string::npos) << single.err;
}

TEST_F(KorvaneTest, RealtimePagingOfTwoModeLists) {
  // The realtime token named in these commands' help reaches the service in realtime mode,
  // in place of the offline page numbers.
  EXPECT_EQ(sent({"creator", "videos", "--mode", "realtime", "--unique-id", "x", "--offset", "20"}).query,
            (Query{{"unique_id", "x"}, {"offset", "20"}, {"mode", "realtime"}}));
  // Giving a token removes page and page_size, but max_pages=2 still goes out with it.
  EXPECT_EQ(sent({"product", "comments", "--mode", "realtime", "--product-id", "7", "--region", "US", "--offset", "1",
                  "--max-pages", "2"})
                .query,
            (Query{{"product_id", "7"}, {"region", "US"}, {"offset", "1"}, {"max_pages", "2"}, {"mode", "realtime"}}));
  // For this command both flags feed the same parameter, scroll_param, so --offset acts as another
  // spelling of --scroll-param.
  for (const char* flag : {"--offset", "--scroll-param"}) {
    EXPECT_EQ(sent({"seller", "products", "--mode", "realtime", "--seller-id", "5", "--region", "DE", flag, "40"}).query,
              (Query{{"seller_id", "5"}, {"region", "DE"}, {"scroll_param", "40"}, {"mode", "realtime"}}));
  }
  // The help still shows the default mode's paging only.
  RunResult help = run({"creator", "videos", "--help"});
  // The flag is accepted by the parser, as the runs above show, yet left out of the help because
  // offline pages by number.
  EXPECT_EQ(help.out.find("--offset string"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("--page-size"), std::string::npos);
}

TEST_F(KorvaneTest, FlagsOutsideTheSelectedModeAreNamedOnStderr) {
  struct Case {
    Args args;
    Query query;
    std::string note;  // "" = no notice
  };
  // The notices name typed flags only, with singular or plural wording to match: "is ... was" for
  // one, "are ... were" for two. Flags tied to a mode carry it in brackets, while the paging flags
  // --offset and --page are named without one. In the fourth case --offset has taken over the
  // paging, so --page is reported; in the last there is no token and --page 2 is sent.
  const std::vector<Case> cases = {
      {{"creator", "detail", "--user-ids", "1", "--unique-id", "x"},
       {{"user_ids", "1"}, {"mode", "offline"}},
       "Note: --unique-id (realtime) is not in force in offline mode and was not sent\n"},
      {{"creator", "videos", "--mode", "realtime", "--unique-id", "x", "--product-id", "y", "--sort-type", "0"},
       {{"unique_id", "x"}, {"page", "1"}, {"page_size", "10"}, {"mode", "realtime"}},
       "Note: --product-id (offline), --sort-type (offline) are not in force in realtime mode and were not sent\n"},
      {{"creator", "videos", "--user-id", "1", "--offset", "9"},
       {{"user_id", "1"}, {"sort_type", "1"}, {"page", "1"}, {"page_size", "10"}, {"mode", "offline"}},
       "Note: --offset is not in force in offline mode and was not sent\n"},
      {{"creator", "videos", "--mode", "realtime", "--unique-id", "x", "--offset", "9", "--page", "2"},
       {{"unique_id", "x"}, {"offset", "9"}, {"mode", "realtime"}},
       "Note: --page is not in force in realtime mode and was not sent\n"},
      // Flags of the selected mode, and a realtime list paged the old way, say nothing.
      {{"creator", "videos", "--mode", "realtime", "--unique-id", "x", "--page", "2"},
       {{"unique_id", "x"}, {"page", "2"}, {"page_size", "10"}, {"mode", "realtime"}},
       ""},
  };
  for (const auto& c : cases) {
    svc.Clear();
    RunResult r = run(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, c.note) << c.args[1];
    // The data on stdout is the same with or without a notice, so scripts that parse it aren't
    // disturbed by the text on stderr.
    EXPECT_EQ(r.out, "{\n  \"items\": [\n    1\n  ]\n}\n");
    // Ends the test if the count is wrong, so back() isn't called on an empty list.
    ASSERT_EQ(svc.Requests().size(), 1u);
    EXPECT_EQ(svc.Requests().back().query, c.query) << c.args[1];
  }
}

TEST_F(KorvaneTest, FindPhotoPostsTheImageAsBase64) {
  // The length is passed because the ninth byte is zero, and a string built from the bare literal
  // would end after eight. The ten bytes encode to sixteen characters: three full groups, then
  // 0xff as "/w==".
  const std::string bytes("\x89PNG\r\n\x1a\n\x00\xff", 10);
  home.Write("shot.png", bytes);
  const std::string path = home.str() + "/shot.png";
  const Recorded req = sent({"find", "photo", "--image", path, "--region", "US", "--keyword", "mug"});
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.path, "/api/quarvine/korvane/find/photo");
  // For a POST the parameters, mode included, travel in the JSON body and the query string stays
  // empty.
  EXPECT_EQ(req.rawQuery, "");
  EXPECT_EQ(nlohmann::json::parse(req.body), (nlohmann::json{{"image_base64", "iVBORw0KGgoA/w=="},
                                                             {"mode", "realtime"},
                                                             {"region", "US"},
                                                             {"sk", "mug"}}));

  // Required flags are checked before the file is read.
  RunResult noImage = run({"find", "photo", "--region", "US"});
  EXPECT_EQ(noImage.status, 1);
  EXPECT_EQ(noImage.err.rfind("Error: --image is required\n\n", 0), 0u);

  // The upload above succeeded and was recorded; without this the check at the end of the test
  // would see it.
  svc.Clear();
  const std::string gone = home.str() + "/missing.png";
  RunResult r = run({"find", "photo", "--image", gone, "--region", "US"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: failed to read --image file \"" + gone + "\": open " + gone +
                       ": no such file or directory\n");
  // A directory can be opened but not read, so the message says "read" where the missing file says
  // "open".
  RunResult dir = run({"find", "photo", "--image", home.str(), "--region", "US"});
  EXPECT_EQ(dir.status, 1);
  EXPECT_EQ(dir.err, "Error: failed to read --image file \"" + home.str() + "\": read " + home.str() +
                         ": is a directory\n");
  EXPECT_TRUE(svc.Requests().empty());
}

// The run function alone, on entries made for it: which flag is a file is the registry's word
// (its kind), not the flag's name, and the method alone decides query or body.
class KorvaneRunTest : public RunFunctionTest {
 protected:
  // Entity x and verb y from entry() make up this path. The wildcard method lets one handler serve
  // both the POST and the GET run.
  KorvaneRunTest() {
    svc.OnHandler("*", "/api/quarvine/korvane/x/y", [](const Recorded&) { return Reply::Envelope("{}"); });
  }
  // The file flag is not called "image"; the flag called "image" is no file.
  static korvane::CommandSpec entry(const std::string& method) {
    // Neither flag states a kind, so Decode has to settle it from the name and param given here.
    // METHOD is a placeholder that the caller's method replaces.
    std::string doc = R"({"commands": [{"entity": "x", "verb": "y", "defaultMode": "realtime",
        "modes": {"realtime": {"method": "METHOD"}},
        "flags": [{"name": "shot", "param": "shot_base64"}, {"name": "image", "param": "image"}]}]})";
    // The search is case-sensitive, so it passes over the lower-case key "method" and hits the
    // six-letter placeholder.
    doc.replace(doc.find("METHOD"), 6, method);
    // The decoded registry is a temporary, so the entry is returned by value. at(0) throws if
    // decoding gave no command.
    return korvane::Decode(doc).Commands.at(0);
  }
  TempHome home;
};

TEST_F(KorvaneRunTest, FileFlagsAreReadByKind) {
  home.Write("a.bin", "foo");
  cmd::KorvaneOptions o;
  // Setting the option values directly skips the command-line parser, so just the run function is
  // under test.
  o.values["shot"].text = home.str() + "/a.bin";
  // No such file was created, so treating this flag as a file would make the run fail instead of
  // passing the text on.
  o.values["image"].text = "not/read";

  cmd::korvaneRun(o, entry("POST"), deps);
  EXPECT_EQ(nlohmann::json::parse(svc.Last().body),
            (nlohmann::json{{"shot_base64", "Zm9v"}, {"image", "not/read"}, {"mode", "realtime"}}));
  // The same entry with GET puts the same values in the query, the encoded file content included:
  // "foo" is three bytes and becomes "Zm9v" without padding.
  cmd::korvaneRun(o, entry("GET"), deps);
  EXPECT_EQ(svc.Last().method, "GET");
  EXPECT_EQ(svc.Last().query, (Query{{"shot_base64", "Zm9v"}, {"image", "not/read"}, {"mode", "realtime"}}));

  o.values["shot"].text = home.str() + "/gone.bin";
  // Called directly, the function throws the bare message; the "Error: " prefix seen in the
  // command-line tests is added further out.
  EXPECT_EQ(ErrorOf([&] { cmd::korvaneRun(o, entry("POST"), deps); }),
            "failed to read --shot file \"" + o.values["shot"].text + "\": open " + o.values["shot"].text +
                ": no such file or directory");
  // The two are the POST and the GET above, so the failed read stopped the third call before it
  // sent anything.
  EXPECT_EQ(svc.Requests().size(), 2u);
}

TEST_F(KorvaneTest, SameJSONInBothOutputModes) {
  // The id is above 2^53, so passing it through a double would alter its last digits. The output
  // also has its keys sorted ("list" before "name") and leaves "<b>" unescaped.
  answerAll(Reply::Envelope(R"({"id":1234567890123456789,"name":"<b>","list":[]})"));
  RunResult json = run({"category", "tree"});
  RunResult pretty = run({"category", "tree", "--output", "pretty"});
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(json.out, "{\n  \"id\": 1234567890123456789,\n  \"list\": [],\n  \"name\": \"<b>\"\n}\n");
  EXPECT_EQ(pretty.out, json.out);

  // An envelope without a data field still counts as success and prints as null.
  Reply noData;
  noData.body = R"({"code":0,"message":"ok"})";
  answerAll(noData);
  EXPECT_EQ(run({"category", "tree", "--pretty"}).out, "null\n");

  // A non-zero code in the envelope fails the run: the service's message goes to stderr and stdout
  // stays empty, without even the null.
  answerAll(Reply::Envelope("null", 40001, "quota exhausted"));
  RunResult failed = run({"category", "tree"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(failed.err, "Error: quota exhausted\n");
}

TEST_F(KorvaneTest, GroupsAndHelp) {
  RunResult root = run({"--help"});
  EXPECT_NE(root.out.find("TikTok creator/influencer data (detail, trend, videos, ranking, discovery)"),
            std::string::npos);
  EXPECT_NE(root.out.find("Keyword & image search across TikTok creators/products/videos/lives/etc."),
            std::string::npos);

  // A group alone, or with a word that is none of its verbs, prints its help and succeeds.
  for (const Args& args : {Args{"creator"}, Args{"creator", "nosuchverb"}}) {
    RunResult r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("TikTok creator/influencer data (detail, trend, videos, ranking, discovery)\n\nUsage:", 0),
              0u)
        << r.out;
    EXPECT_NE(r.out.find("milestones"), std::string::npos);
  }

  RunResult detail = run({"creator", "detail", "--help"});
  EXPECT_EQ(detail.status, 0);
  // The order is fixed: the command's own description, the entity and verb line, the modes line,
  // then the usage. The text after "Usage:" is left open.
  EXPECT_EQ(detail.out.rfind("Offline (default): batch via --user-ids / --unique-ids (comma-separated, the "
                             "enrichment step after list/rank/search). Realtime: single creator via --unique-id.\n\n"
                             "Entity: creator · Verb: detail\n"
                             "Modes: offline, realtime (default offline). Pass --mode to override.\n\nUsage:",
                             0),
            0u)
      << detail.out;
  EXPECT_NE(detail.out.find("Creator handle (realtime, single) (required) (mode: realtime)"), std::string::npos);
  EXPECT_NE(detail.out.find("Data mode override: offline|realtime (default: offline)"), std::string::npos);

  RunResult lives = run({"creator", "lives", "--help"});
  // This command has no description of its own, so the help starts at the entity line. With a
  // single mode, the modes line and the --mode flag are both absent.
  EXPECT_EQ(lives.out.rfind("Entity: creator · Verb: lives\n\nUsage:", 0), 0u) << lives.out;
  EXPECT_NE(lives.out.find("Auto-fetch up to N pages (backend paginates)"), std::string::npos);
  EXPECT_EQ(lives.out.find("--mode"), std::string::npos);

  RunResult list = run({"creator", "list", "--help"});
  EXPECT_NE(list.out.find("Storefront enabled: 1=yes 0=no [0|1]"), std::string::npos);
  EXPECT_NE(list.out.find("Page number (offline, starts at 1)"), std::string::npos);
}

TEST(KorvaneBuilder, ARegistryFlagNamedLikeAGlobalOneIsRefused) {
  CommandTree tree;
  for (const char* name : {"query", "api-key", "output", "table"}) {
    // A copy of a real entry, so one extra flag is all that differs. The expected message spells
    // out "creator", so the registry's first command has to belong to that entity.
    korvane::CommandSpec entry = korvane::Load().Commands.front();
    // A verb of its own keeps the probe apart from the commands already in the tree.
    entry.Verb = std::string("probe-") + name;
    korvane::FlagSpec flag;
    flag.Name = flag.Param = name;
    entry.Flags.push_back(flag);
    // The builder is stored here and runs in EnsureBuilt, so the exception is raised inside the
    // try block and not at registration. The entry is copied into the lambda, while d refers to
    // the tree, which outlives the probe.
    cli::Command& probe = tree.root->FindChild(entry.Entity)->AddLazyCommand(
        entry.Verb, "", [entry, &d = tree.d](cli::Command& cmd) { cmd::buildKorvaneCommand(cmd, entry, d); });
    try {
      probe.EnsureBuilt();
      ADD_FAILURE() << name << " was taken";
    } catch (const Error& e) {
      EXPECT_EQ(e.what(), "flag --" + std::string(name) + " of \"vidrune creator " + entry.Verb +
                              "\" would shadow the inherited --" + name);
    }
  }
}

TEST(KorvaneBuilder, FlagUsageAndLongHelp) {
  korvane::FlagSpec f;
  f.Desc = "Pick";
  // With nothing but a description set, no suffix is added.
  EXPECT_EQ(cmd::flagUsage(f), "Pick");
  f.Enum = {"a", "b"};
  f.Required = true;
  f.Modes = {"offline", "realtime"};
  // The suffixes come in a fixed order: choices, required, modes. Choices are joined with "|" and
  // modes with "/".
  EXPECT_EQ(cmd::flagUsage(f), "Pick [a|b] (required) (mode: offline/realtime)");

  korvane::CommandSpec c;
  c.Entity = "e";
  c.Verb = "v";
  c.Long = "Para.\n";
  c.DefaultMode = "realtime";
  // The description's own newline is kept and a blank line follows it, which gives three newlines
  // in a row. One mode yields no modes line, even though DefaultMode is set.
  EXPECT_EQ(cmd::buildKorvaneLong({"realtime"}, c), "Para.\n\n\nEntity: e · Verb: v");
  EXPECT_EQ(cmd::buildKorvaneLong({"offline", "realtime"}, c),
            "Para.\n\n\nEntity: e · Verb: v\nModes: offline, realtime (default realtime). Pass --mode to override.");

  // The paging style is the default mode's; without modes there is none.
  EXPECT_EQ(cmd::paginationStyle(c), korvane::Paging::None);
  // The two modes page differently on purpose: with realtime as the default the answer must be
  // Scroll, and picking the offline entry would give Page.
  c.Modes["offline"] = {"/p", korvane::HttpMethod::Get, korvane::Paging::Page};
  c.Modes["realtime"] = {"/r", korvane::HttpMethod::Get, korvane::Paging::Scroll};
  EXPECT_EQ(cmd::paginationStyle(c), korvane::Paging::Scroll);
}

}  // namespace
}  // namespace vidrune::testing
