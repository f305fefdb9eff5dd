// The tools as made from the real command tree: which commands, their schemas, and the
// command lines that calls turn into.
#include "mcp/tools.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>

#include "cmd/root.hpp"
#include "korvane/registry.hpp"
#include "mcp/server.hpp"
#include "output/output.hpp"
#include "platform/text.hpp"
#include "support/command_tree.hpp"
#include "support/harness.hpp"
#include "support/tool_lookup.hpp"

namespace vidrune::mcp {
namespace {

using Json = nlohmann::json;

using Tree = testing::CommandTree;
using testing::FindTool;

// Goes through text and back, so the checks compare plain Json values, in which the order of an
// object's keys does not count.
Json schemaOf(const std::vector<Tool>& tools, const std::string& name) {
  return Json::parse(FindTool(tools, name).definition.dump())["inputSchema"];
}

// Keeps the order of the list, so comparing two of these checks the order of the tools as well as
// which are there.
std::vector<std::string> names(const std::vector<Tool>& tools) {
  std::vector<std::string> out;
  for (const auto& t : tools) out.push_back(t.name);
  return out;
}

TEST(McpTools, EveryAssistantCommandOnceAndNothingElseByToolset) {
  Tree t;
  const auto all = MakeTools(*t.root, {"all"});
  const size_t dataCommands = korvane::Load().Commands.size();
  // This count is pinned on purpose beside the sums built on it: 7 video and 3 task tools make the
  // 10 below, and 10 + 46 = 56 is expected again by the list size test. A change to the registry
  // means changing them together.
  EXPECT_EQ(dataCommands, 46u);
  EXPECT_EQ(all.size(), 10 + dataCommands);
  for (const char* absent : {"config", "update", "version", "completion", "help", "mcp"}) {
    // rfind with position 0 can match only at the start, so this refuses any tool whose name
    // begins with the word, subcommands included.
    for (const auto& n : names(all)) EXPECT_NE(n.rfind(absent, 0), 0u) << n;
  }
  const std::vector<std::string> video = {"models", "quote",     "replicate", "product_video",
                                          "image",  "breakdown", "download"};
  const std::vector<std::string> tasks = {"query_task", "list_tasks", "list_images"};
  std::vector<std::string> core, research;
  // The expected names come from the registry in its own order, entity and verb joined by an
  // underscore. Core is picked out in the same pass, so it is a subset of research in the same
  // order.
  for (const auto& entry : korvane::Load().Commands) {
    research.push_back(entry.Entity + "_" + entry.Verb);
    if (entry.Core) core.push_back(research.back());
  }
  // With the 10 other tools this gives the 24 of the default list.
  EXPECT_EQ(core.size(), 14u);
  // Joins the parts in the order given and drops no duplicates, so an expected list must not name
  // both core and research.
  auto joined = [](std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  struct Case {
    std::vector<std::string> toolsets;
    std::vector<std::string> tools;
  };
  // The order in which toolsets are asked for does not matter: tasks before video still gives the
  // video tools first. Asking for core beside research adds nothing and moves nothing.
  const std::vector<Case> cases = {
      {{}, joined({video, tasks, core})},  // the default
      {{"video"}, video},
      {{"tasks", "video"}, joined({video, tasks})},
      {{"core"}, core},
      {{"research"}, research},
      {{"core", "research"}, research},  // a core tool listed once
      {{"research", "core", "tasks"}, joined({tasks, research})},
      {{"all"}, names(all)},
      {{"all", "core"}, names(all)},
  };
  for (const auto& c : cases) EXPECT_EQ(names(MakeTools(*t.root, c.toolsets)), c.tools) << text::Join(c.toolsets, ",");
  EXPECT_EQ(names(all), joined({video, tasks, research}));
  // The words of the command are kept apart from the name, since the name cannot be split back:
  // creator_list is two words, while query_task is one.
  EXPECT_EQ(FindTool(all, "creator_list").words, (std::vector<std::string>{"creator", "list"}));

  try {
    // One known name in the list does not save the unknown one; the whole request is refused.
    MakeTools(*t.root, {"core", "videos"});
    FAIL() << "an unknown toolset was taken";
  } catch (const Error& e) {
    // A bad toolset in the request is a usage error. The same fault in the command tree itself is
    // a local one, as a later test checks.
    EXPECT_EQ(e.Kind(), ErrorKind::Usage);
    EXPECT_STREQ(e.what(), "--toolsets: unknown toolset \"videos\" (video, tasks, core, research, all)");
  }
  // The default serves the 14 core commands out of 46, which leaves 46 - 14 = 32. With research
  // asked for, none is left out.
  EXPECT_EQ(ResearchNotServed(*t.root, MakeTools(*t.root, {})), 32u);
  EXPECT_EQ(ResearchNotServed(*t.root, MakeTools(*t.root, {"video", "research"})), 0u);
}

TEST(McpTools, SchemasFollowTheFlags) {
  Tree t;
  const auto tools = MakeTools(*t.root, {"all"});
  const Json replicate = schemaOf(tools, "replicate");
  // Each type with the other forms a call may give (an integer's digits, one path for a list).
  EXPECT_EQ(replicate["properties"]["expected_credits"]["type"], (Json{"integer", "string"}));
  // The description is taken from the schema itself, so this comparison pins the other keys and
  // fails on any extra one, such as a default. The wording is checked separately below.
  EXPECT_EQ(replicate["properties"]["image"], (Json{{"type", {"array", "string"}},
                                                    {"items", {{"type", "string"}}},
                                                    {"description", replicate["properties"]["image"]["description"]}}));
  EXPECT_NE(replicate["properties"]["image"]["description"].get<std::string>().find("(absolute path)"),
            std::string::npos);
  // The extra parentheses keep the macro from splitting its arguments at the commas inside the
  // braces.
  EXPECT_EQ(replicate["properties"]["size"]["enum"], (Json{"9:16", "16:9"}));
  EXPECT_FALSE(replicate["properties"]["size"].contains("type"));  // the values say it
  // A duration is text to the command, yet a bare number is let through as well, since a call may
  // well give 16 for it.
  EXPECT_EQ(replicate["properties"]["duration"]["type"], (Json{"string", "number"}));
  EXPECT_EQ(replicate["properties"]["url"]["type"], "string");
  EXPECT_EQ(replicate["properties"]["size"]["default"], "9:16");
  EXPECT_EQ(replicate["properties"]["dry_run"]["type"], (Json{"boolean", "string"}));  // hidden from --help
  EXPECT_FALSE(replicate["properties"].contains("poll"));                              // hidden from everyone
  EXPECT_FALSE(replicate["properties"].contains("api_key"));            // the root's flags are not the tool's
  EXPECT_FALSE(replicate["properties"]["prompt"].contains("default"));  // a whole prompt stays out of the list
  // The order counts in a JSON array, so this also checks that url is listed before
  // expected_credits.
  EXPECT_EQ(replicate["required"], (Json{"url", "expected_credits"}));
  // One string in braces makes an array of one here, not a string. Unlike replicate, this tool can
  // be called without a url.
  EXPECT_EQ(schemaOf(tools, "product_video")["required"], (Json{"expected_credits"}));

  // Resolutions depend on the model: no schema refuses one the models table lists (a client that
  // checks arguments against the schema would otherwise never ask for 1080p).
  for (const char* name : {"quote", "replicate", "product_video"}) {
    const Json resolution = schemaOf(tools, name)["properties"]["resolution"];
    EXPECT_EQ(resolution["type"], "string") << name;
    // Without an enum any text passes the schema, so nothing can be refused. With one, each of the
    // four values below has to be in it.
    if (!resolution.contains("enum")) continue;
    const Json& allowed = resolution["enum"];
    for (const char* value : {"480p", "720p", "1080p", "4K"})
      EXPECT_NE(std::find(allowed.begin(), allowed.end(), value), allowed.end()) << name << " refuses " << value;
  }

  const Json query = schemaOf(tools, "query_task");
  EXPECT_EQ(query["properties"]["wait"]["type"], (Json{"integer", "string"}));
  EXPECT_EQ(query["properties"]["interval"]["default"], 5);
  EXPECT_EQ(query["properties"]["type"]["enum"], (Json{"replicate", "product", "breakdown", "download", "image"}));
  // When nothing is required the key is absent, not an empty array.
  EXPECT_FALSE(query.contains("required"));

  // Data commands: registry values, required only where every mode needs it; int enums are
  // numbers, and their digits; an id is a text (never a number a host would round).
  const Json creators = schemaOf(tools, "creator_list");
  EXPECT_EQ(creators["required"], (Json{"region"}));
  // Both spellings are listed because an enum matches by exact value: with 0 and 1 alone, a client
  // sending the text "1" would fail its own check.
  EXPECT_EQ(creators["properties"]["storefront"]["enum"], (Json{0, 1, "0", "1"}));
  // Ids of this kind can have 19 digits, while a host that reads numbers as doubles is exact only
  // up to 2^53, which has 16.
  EXPECT_EQ(schemaOf(tools, "product_detail")["properties"]["product_ids"]["type"], "string");
  EXPECT_EQ(creators["properties"]["storefront"]["description"], "Storefront enabled: 1=yes 0=no");
  // The required list already says it, so the words are cut from the description.
  EXPECT_EQ(creators["properties"]["region"]["description"].get<std::string>().find("(required)"), std::string::npos);
  EXPECT_EQ(creators["properties"]["page_size"]["default"], 10);
  for (const auto& tool : tools) {
    const Json s = schemaOf(tools, tool.name);
    // An exact match: the argument is in every tool and carries no description in any of them,
    // which saves repeating the same text in the whole list.
    EXPECT_EQ(s["properties"]["query"], (Json{{"type", "string"}})) << tool.name;  // the instructions tell of it
    EXPECT_EQ(s["type"], "object");
  }
}

// A description is the flag's first sentence, without what the schema says itself; what many
// tools share is said briefly, or in the instructions alone.
TEST(McpTools, DescriptionsAreShort) {
  Tree t;
  const auto tools = MakeTools(*t.root, {"all"});
  struct Case {
    std::string tool, argument;
    // An empty optional means the description key must be missing; an empty text would not do.
    std::optional<std::string> description;  // none at all
  };
  // The "(required)" left in for product_comments is no slip: there it holds for one mode only, so
  // the schema cannot say it and the text has to. Where the schema does list the argument, as for
  // creator_list, it is cut.
  const std::vector<Case> cases = {
      {"creator_rank", "rank_type", "Leaderboard period: 1=day 2=week 3=month."},  // "--date must ..." goes
      {"creator_rank", "date", "Period date YYYY-MM-DD."},
      {"replicate", "expected_credits", "Credit cost quoted via 'quote' and confirmed with the user"},
      {"replicate", "image",
       "Product image file path (at least one of image/image_url required) "
       "(absolute path)"},                  // a "; " inside parentheses stays
      {"query_task", "type", "Task type"},  // the values are the enum's
      {"list_tasks", "status", "Filter by status"},
      {"product_video", "size", "Aspect ratio (grok_imagine only supports 9:16)"},
      {"query_task", "wait", "Wait up to N seconds for the task to end"},
      {"creator_list", "region", "ISO country code (US, GB, ...)"},
      {"product_comments", "region", "ISO country code (US, GB, ...) (required) (mode: realtime)"},
      {"creator_detail", "mode", "offline or realtime (default offline)"},
      {"find_products", "offset", "next_cursor of the page before"},
      {"seller_products", "scroll_param", "next_scroll_param of the page before"},
      {"creator_list", "page", std::nullopt},
      {"creator_list", "page_size", std::nullopt},
      {"find_products", "max_pages", std::nullopt},
  };
  for (const auto& c : cases) {
    const Json p = schemaOf(tools, c.tool)["properties"][c.argument];
    // A misspelled argument would give null here, and null contains no description, so without
    // this check the cases that expect none would pass for an argument that does not exist.
    ASSERT_TRUE(p.is_object()) << c.tool << " " << c.argument;
    if (c.description) {
      EXPECT_EQ(p["description"], *c.description) << c.tool << " " << c.argument;
    } else {
      EXPECT_FALSE(p.contains("description")) << c.tool << " " << c.argument << ": " << p.dump();
    }
  }
  // Only the description is dropped for such an argument; its default is still told.
  EXPECT_EQ(schemaOf(tools, "creator_list")["properties"]["page_size"]["default"], 10);
}

TEST(McpTools, DescriptionsAndAnnotationsSayWhatSpends) {
  Tree t;
  for (const auto& tool : MakeTools(*t.root, {"all"})) {
    const Json d = Json::parse(tool.definition.dump());
    // The paid tools are named by hand, not read from the tool, so that a wrong mark in the tree
    // shows up. A new command that spends has to be added here.
    const bool paid =
        tool.name == "replicate" || tool.name == "product_video" || tool.name == "image" || tool.name == "breakdown";
    // Only what differs from the defaults: a paid tool is not read-only, and says no more (open
    // world is what a tool is without the hint).
    EXPECT_EQ(d["annotations"], (Json{{"readOnlyHint", !paid}})) << tool.name;
    // A title only where it says more than the name.
    EXPECT_EQ(d.contains("title"), tool.words.size() > 1) << tool.name;
    // Works both ways: the word must be in the text of each paid tool and in no other. The search
    // is case-sensitive, so a lower-case "paid" does not count.
    EXPECT_EQ(d["description"].get<std::string>().find("Paid") != std::string::npos, paid) << tool.name;
  }
  // The list is a temporary that lasts until the end of this statement, so the tool is dumped and
  // parsed within it and only the resulting Json is kept.
  const Json submit = Json::parse(FindTool(MakeTools(*t.root, {"video"}), "product_video").definition.dump());
  // Submitting does not give the video itself, so the text has to name the tool that asks after
  // the task.
  EXPECT_NE(submit["description"].get<std::string>().find("query_task"), std::string::npos);
}

// Every schema is read into the assistant's context before its first question: the default list
// stays small, and so does every tool's.
TEST(McpTools, TheListAnswersStaySmall) {
  Tree t;
  struct Case {
    std::vector<std::string> toolsets;
    // The number of tools expected, and the limit in bytes for the whole answer line, envelope
    // included.
    size_t tools, most;
  };
  // 24 is 7 video, 3 task and 14 core tools; 56 is the same 10 with all 46 data commands.
  for (const Case& c : {Case{{}, 24, 20'000}, Case{{"all"}, 56, 40'000}}) {
    const auto tools = MakeTools(*t.root, c.toolsets);
    std::ostringstream out;
    {
      // The server lives in a block of its own, so it is gone before the stream it writes to is
      // read.
      Server server(
          tools, [](const Tool&, const Json&, const Call&) { return CallResult{}; }, out, "1");
      server.Handle(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
    }
    EXPECT_LE(out.str().size(), c.most) << text::Join(c.toolsets, ",");
    EXPECT_EQ(Json::parse(out.str())["result"]["tools"].size(), c.tools);
  }
}

// What a tool needs beyond its command line is declared where its command is registered: the
// toolset, its order there, spending and the note on the command, a call-only requirement on the
// flag, the arguments of every tool on the root.
TEST(McpTools, WhatAToolNeedsIsReadFromTheTree) {
  // A small tree made here, so that each rule is seen on its own and does not hang on the real
  // commands.
  cli::Command root("tool");
  root.PersistentFlags().String("api-key", "", "Override API key");
  // ToolWide puts this root flag into every tool, with the short text given here in place of the
  // long one. The api-key flag above lacks it and so stays out.
  root.PersistentFlags().String("fields", "", "Which fields to print, as an expression").ToolWide("Fields");
  // The parent owns the new command; the reference returned lets the caller add flags or
  // subcommands to it.
  auto add = [](cli::Command& parent, const std::string& name, cli::Command::Tool tool) -> cli::Command& {
    cli::Command& c = parent.AddCommand(std::make_unique<cli::Command>(name, "Do " + name));
    c.tool = std::move(tool);
    c.run = [](cli::Command&, const std::vector<std::string>&) {};
    return c;
  };
  // Has a run function but no toolset, and so becomes no tool. The same goes for shop below, which
  // still lends its name to its subcommands.
  add(root, "notes", {});
  // Added before price but with the higher order, so the lists below show that the order field
  // decides and not the time of adding.
  cli::Command& pay = add(root, "pay", {.toolset = "video", .spends = true, .note = "Ask first.", .order = 2});
  // Needed in a call made as a tool, though the command line alone does not demand it: both the
  // schema and CommandLine must ask for it.
  pay.Flags().Int64("ceiling", 0, "Approved ceiling").RequiredAsTool();
  pay.Flags().String("target", "", "Target (required)").Required();
  // Required under a condition that is false here, so it may not be listed as required, and its
  // text keeps "(required)" to tell the reader.
  pay.Flags().String("kind", "", "Kind (required)").Required().When([] { return false; });
  add(root, "price", {.toolset = "video", .order = 1});
  cli::Command& shop = add(root, "shop", {});
  add(shop, "list", {.toolset = "research"});
  add(shop, "top", {.toolset = "research", .core = true});
  add(root, "status", {.toolset = "tasks"});

  const auto tools = MakeTools(root, {"all"});
  // Toolsets come in a fixed order, so status stands before the shop tools although it was added
  // last.
  EXPECT_EQ(names(tools), (std::vector<std::string>{"price", "pay", "status", "shop_list", "shop_top"}));
  EXPECT_EQ(names(MakeTools(root, {"research", "tasks"})),
            (std::vector<std::string>{"status", "shop_list", "shop_top"}));
  // The default takes only the core part of research, so shop_top is in and shop_list is not.
  EXPECT_EQ(names(MakeTools(root, {})), (std::vector<std::string>{"price", "pay", "status", "shop_top"}));
  EXPECT_EQ(FindTool(tools, "shop_list").words, (std::vector<std::string>{"shop", "list"}));

  const Json paid = Json::parse(FindTool(tools, "pay").definition.dump());
  // The command's short text gets a full stop, then the note follows as its own sentence.
  EXPECT_EQ(paid["description"], "Do pay. Ask first.");
  EXPECT_EQ(paid["annotations"]["readOnlyHint"], false);
  EXPECT_EQ(paid["inputSchema"]["required"], (Json{"ceiling", "target"}));  // a conditional need is not listed
  EXPECT_EQ(paid["inputSchema"]["properties"]["target"]["description"], "Target");
  EXPECT_EQ(paid["inputSchema"]["properties"]["kind"]["description"], "Kind (required)");
  EXPECT_EQ(paid["inputSchema"]["properties"]["fields"], (Json{{"type", "string"}, {"description", "Fields"}}));
  EXPECT_FALSE(paid["inputSchema"]["properties"].contains("api_key"));
  const Json listing = Json::parse(FindTool(tools, "shop_list").definition.dump());
  // The title is the words of the command with a space between them, where the name has an
  // underscore.
  EXPECT_EQ(listing["title"], "shop list");
  EXPECT_EQ(listing["description"], "Do list.");
  EXPECT_EQ(listing["annotations"]["readOnlyHint"], true);
  EXPECT_EQ(listing["inputSchema"]["properties"], (Json{{"fields", {{"type", "string"}, {"description", "Fields"}}}}));

  // The words come first, then --compact, then the flags by name: target is given first in the
  // call and ends up last.
  EXPECT_EQ(CommandLine(FindTool(tools, "pay"), {{"target", "x"}, {"ceiling", 3}, {"fields", "a"}}),
            (std::vector<std::string>{"pay", "--compact", "--ceiling=3", "--fields=a", "--target=x"}));
  // The target is there but the ceiling is not, so the requirement made for tools alone stops the
  // call before any command line exists.
  EXPECT_THROW(CommandLine(FindTool(tools, "pay"), {{"target", "x"}}), Error);
  // A null is not taken as an argument left out, even for an optional one.
  EXPECT_THROW(CommandLine(FindTool(tools, "status"), {{"fields", nullptr}}), Error);

  // Added after all other checks, because from here on making all tools from this tree throws.
  add(root, "odd", {.toolset = "misc"});
  try {
    MakeTools(root, {"all"});
    FAIL() << "an unknown toolset was taken";
  } catch (const Error& e) {
    // The fault lies in the program's own tree, not in what the user typed, hence another kind
    // than for a bad --toolsets value.
    EXPECT_EQ(e.Kind(), ErrorKind::Local);
    EXPECT_STREQ(e.what(), "odd: unknown toolset \"misc\"");
  }
}

// Returns the message so that the cases can compare it, and checks the kind of error for each of
// them on the way. Any other exception type passes through and fails the test.
std::string usageError(const Tool& tool, const Json& args) {
  try {
    CommandLine(tool, args);
  } catch (const Error& e) {
    EXPECT_EQ(e.Kind(), ErrorKind::Usage);
    return e.what();
  }
  // Matches no expected message, so arguments that are wrongly accepted show up as a plain
  // mismatch.
  return "<no error>";
}

TEST(McpTools, ArgumentsBecomeOneFlagEach) {
  Tree t;
  const auto tools = MakeTools(*t.root, {"all"});
  // A list becomes one flag per item, because a path may hold a comma: joined with commas,
  // /b,c.png would read as two. A false is written out instead of left off, and underscores in
  // names turn into dashes.
  EXPECT_EQ(CommandLine(FindTool(tools, "product_video"), {{"expected_credits", 90},
                                                           {"image", {"/a.png", "/b,c.png"}},
                                                           {"dry_run", false},
                                                           {"query", "a"}}),
            (std::vector<std::string>{"product_video", "--compact", "--dry-run=false", "--expected-credits=90",
                                      "--image=/a.png", "--image=/b,c.png", "--query=a"}));
  EXPECT_EQ(CommandLine(FindTool(tools, "creator_list"), {{"region", "US"}, {"page_size", 5}}),
            (std::vector<std::string>{"creator", "list", "--compact", "--page-size=5", "--region=US"}));
  // A call without arguments arrives as null and is treated like an empty object.
  EXPECT_EQ(CommandLine(FindTool(tools, "models"), nullptr), (std::vector<std::string>{"models", "--compact"}));
}

// What models and hosts send instead of the exact type: each becomes the flag's own text.
TEST(McpTools, ArgumentsAreReadGenerously) {
  // The default toolsets are enough, as every tool used below is a video, task or core one.
  Tree t;
  const auto tools = MakeTools(*t.root, {});
  struct Case {
    const char* tool;
    const char* args;  // JSON text, so that numbers arrive as a host's line has them
    std::vector<std::string> flags;
  };
  // A number for a text flag becomes its digits, and true becomes the word. An integer given as
  // text is read and written anew, so "0042" gives 42. One path stands for a list of one, and a
  // number inside a list becomes text.
  const std::vector<Case> cases = {
      {"query_task", R"({"task_id":"880001","wait":"-5"})", {"--task-id=880001", "--wait=-5"}},
      {"query_task", R"({"task_id":880001,"wait":"0042"})", {"--task-id=880001", "--wait=42"}},
      {"product_rank",
       R"({"date":"2026-01-01","region":"US","rank_field":"1","rank_type":2})",
       {"--date=2026-01-01", "--rank-field=1", "--rank-type=2", "--region=US"}},
      {"product_detail", R"({"product_ids":1700032823212422141})", {"--product-ids=1700032823212422141"}},
      {"product_video",
       R"({"expected_credits":"80","duration":16,"prompt":true,"model":1.5})",
       {"--duration=16", "--expected-credits=80", "--model=1.5", "--prompt=true"}},
      {"product_video", R"({"expected_credits":1,"dry_run":"true"})", {"--dry-run=true", "--expected-credits=1"}},
      {"product_video", R"({"expected_credits":1,"dry_run":"false"})", {"--dry-run=false", "--expected-credits=1"}},
      {"product_video",
       R"({"expected_credits":1,"image":"/abs/p.png"})",
       {"--expected-credits=1", "--image=/abs/p.png"}},
      {"product_video",
       R"({"expected_credits":1,"image_url":["https://i/1.jpg",7]})",
       {"--expected-credits=1", "--image-url=https://i/1.jpg", "--image-url=7"}},
  };
  for (const auto& c : cases) {
    const Tool& tool = FindTool(tools, c.tool);
    // The expected line is built from the tool's own words, so the cases list only flags. Name and
    // value stay one element: as --wait=-5, the minus sign cannot be taken for the start of
    // another flag.
    std::vector<std::string> want = tool.words;
    want.push_back("--compact");
    want.insert(want.end(), c.flags.begin(), c.flags.end());
    EXPECT_EQ(CommandLine(tool, Json::parse(c.args)), want) << c.args;
  }
  // The largest and smallest 64-bit values, 2^63 - 1 and -2^63, must come through exactly.
  EXPECT_EQ(IntegerArgument(Json::parse("9223372036854775807")), INT64_MAX);
  EXPECT_EQ(IntegerArgument(Json::parse("-9223372036854775808")), INT64_MIN);
  // One above the maximum still parses as an unsigned number in Json; it has to give no value here
  // instead of wrapping round to the minimum.
  EXPECT_EQ(IntegerArgument(Json::parse("9223372036854775808")), std::nullopt);
}

TEST(McpTools, BadArgumentsAreUsageErrorsNamingThem) {
  Tree t;
  const auto tools = MakeTools(*t.root, {"all"});
  // This one tool has an integer, text, boolean and list argument, so it serves for nearly all
  // cases.
  const Tool& video = FindTool(tools, "product_video");
  struct Case {
    Json args;
    std::string message;
  };
  // Most cases carry a good expected_credits, so that the fault under test is the one reported.
  // The generous reading has limits: a space, a fraction or an empty text is no integer, and 1 is
  // no boolean. The hidden poll flag and the dashed spelling expected-credits are unknown names,
  // even though both belong to the command line.
  const std::vector<Case> cases = {
      {Json::object(), "missing required argument: expected_credits"},
      {{{"expected_credits", "ninety"}}, "argument expected_credits: must be an integer"},
      {{{"expected_credits", "1.5"}}, "argument expected_credits: must be an integer"},
      {{{"expected_credits", " 90"}}, "argument expected_credits: must be an integer"},
      {{{"expected_credits", ""}}, "argument expected_credits: must be an integer"},
      {{{"expected_credits", "99999999999999999999"}}, "argument expected_credits: must be an integer"},
      {{{"expected_credits", 9.5}}, "argument expected_credits: must be an integer"},
      {{{"expected_credits", true}}, "argument expected_credits: must be an integer"},
      {{{"expected_credits", 90}, {"model", nullptr}}, "argument model: must be a string"},
      {{{"expected_credits", 90}, {"model", {"a"}}}, "argument model: must be a string"},
      {{{"expected_credits", 90}, {"dry_run", "yes"}}, "argument dry_run: must be a boolean"},
      {{{"expected_credits", 90}, {"dry_run", 1}}, "argument dry_run: must be a boolean"},
      {{{"expected_credits", 90}, {"image", {{"path", "/a.png"}}}}, "argument image: must be an array of strings"},
      {{{"expected_credits", 90}, {"image", {"/a.png", true}}}, "argument image: must be an array of strings"},
      {{{"expected_credits", 90}, {"image", {"/a.png", {"/b.png"}}}}, "argument image: must be an array of strings"},
      {{{"expected_credits", 90}, {"image", {"a.png"}}}, "argument image: local file paths must be absolute: a.png"},
      {{{"expected_credits", 90}, {"image", "a.png"}}, "argument image: local file paths must be absolute: a.png"},
      {{{"expected_credits", 90}, {"poll", 5}}, "unknown argument: poll"},
      {{{"expected_credits", 90}, {"expected-credits", 5}}, "unknown argument: expected-credits"},
      {{{"expected_credits", 90}, {"query", Json::object()}}, "argument query: must be a string"},
      {Json::array(), "arguments must be an object"},
  };
  for (const auto& c : cases) EXPECT_EQ(usageError(video, c.args), c.message) << c.args.dump();
  // The same check on a data command, whose requirement comes from the registry.
  EXPECT_EQ(usageError(FindTool(tools, "creator_list"), Json::object()), "missing required argument: region");
}

}  // namespace
}  // namespace vidrune::mcp
