// The tools as made from the real command tree: which commands, their schemas, and the
// command lines that calls turn into.
#include "mcp/tools.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "cmd/root.hpp"
#include "korvane/registry.hpp"
#include "mcp/server.hpp"
#include "output/output.hpp"
#include "support/harness.hpp"

namespace vidrune::mcp {
namespace {

using Json = nlohmann::json;

struct Tree {
  Context ctx;
  std::ostringstream out, err;
  output::Output o{&out, &err};
  cmd::Deps d{ctx, o};
  std::unique_ptr<cli::Command> root = cmd::NewRootCommand(d);
};

const Tool& find(const std::vector<Tool>& tools, const std::string& name) {
  auto it = std::find_if(tools.begin(), tools.end(), [&](const Tool& t) { return t.name == name; });
  if (it == tools.end()) throw std::runtime_error("no tool " + name);
  return *it;
}

Json schemaOf(const std::vector<Tool>& tools, const std::string& name) {
  return Json::parse(find(tools, name).definition.dump())["inputSchema"];
}

std::vector<std::string> names(const std::vector<Tool>& tools) {
  std::vector<std::string> out;
  for (const auto& t : tools) out.push_back(t.name);
  return out;
}

TEST(McpTools, EveryAssistantCommandOnceAndNothingElseByToolset) {
  Tree t;
  const auto all = MakeTools(*t.root, {});
  const size_t dataCommands = korvane::Load().Commands.size();
  EXPECT_EQ(dataCommands, 46u);
  EXPECT_EQ(all.size(), 10 + dataCommands);
  for (const char* absent : {"config", "update", "version", "completion", "help", "mcp"}) {
    for (const auto& n : names(all)) EXPECT_NE(n.rfind(absent, 0), 0u) << n;
  }
  EXPECT_EQ(names(MakeTools(*t.root, {"video"})),
            (std::vector<std::string>{"models", "quote", "replicate", "product_video", "image", "breakdown",
                                      "download"}));
  EXPECT_EQ(names(MakeTools(*t.root, {"tasks"})),
            (std::vector<std::string>{"query_task", "list_tasks", "list_images"}));
  const auto research = MakeTools(*t.root, {"research"});
  EXPECT_EQ(research.size(), dataCommands);
  EXPECT_EQ(research.front().name, "creator_list");
  EXPECT_EQ(research.front().words, (std::vector<std::string>{"creator", "list"}));
  EXPECT_EQ(MakeTools(*t.root, {"tasks", "video"}).size(), 10u);
  EXPECT_EQ(names(MakeTools(*t.root, {"all"})), names(all));
  EXPECT_EQ(names(MakeTools(*t.root, {"video", "all"})), names(all));

  try {
    MakeTools(*t.root, {"videos"});
    FAIL() << "an unknown toolset was taken";
  } catch (const Error& e) {
    EXPECT_EQ(e.Kind(), ErrorKind::Usage);
    EXPECT_NE(std::string(e.what()).find("\"videos\""), std::string::npos) << e.what();
  }
}

TEST(McpTools, SchemasFollowTheFlags) {
  Tree t;
  const auto tools = MakeTools(*t.root, {});
  const Json replicate = schemaOf(tools, "replicate");
  EXPECT_EQ(replicate["properties"]["expected_credits"]["type"], "integer");
  EXPECT_EQ(replicate["properties"]["image"], (Json{{"type", "array"},
                                                    {"items", {{"type", "string"}}},
                                                    {"description", replicate["properties"]["image"]["description"]}}));
  EXPECT_NE(replicate["properties"]["image"]["description"].get<std::string>().find("(absolute path)"),
            std::string::npos);
  EXPECT_EQ(replicate["properties"]["size"]["enum"], (Json{"9:16", "16:9"}));
  EXPECT_EQ(replicate["properties"]["size"]["default"], "9:16");
  EXPECT_EQ(replicate["properties"]["dry_run"]["type"], "boolean");     // made for assistants, hidden from --help
  EXPECT_FALSE(replicate["properties"].contains("poll"));               // hidden from everyone
  EXPECT_FALSE(replicate["properties"].contains("api_key"));            // the root's flags are not the tool's
  EXPECT_FALSE(replicate["properties"]["prompt"].contains("default"));  // a whole prompt stays out of the list
  EXPECT_EQ(replicate["required"], (Json{"url", "expected_credits"}));
  EXPECT_EQ(schemaOf(tools, "product_video")["required"], (Json{"expected_credits"}));

  // Resolutions depend on the model: no schema refuses one the models table lists (a client that
  // checks arguments against the schema would otherwise never ask for 1080p).
  for (const char* name : {"quote", "replicate", "product_video"}) {
    const Json resolution = schemaOf(tools, name)["properties"]["resolution"];
    EXPECT_EQ(resolution["type"], "string") << name;
    if (!resolution.contains("enum")) continue;
    const Json& allowed = resolution["enum"];
    for (const char* value : {"480p", "720p", "1080p", "4K"})
      EXPECT_NE(std::find(allowed.begin(), allowed.end(), value), allowed.end()) << name << " refuses " << value;
  }

  const Json query = schemaOf(tools, "query_task");
  EXPECT_EQ(query["properties"]["wait"]["type"], "integer");
  EXPECT_EQ(query["properties"]["interval"]["default"], 5);
  EXPECT_EQ(query["properties"]["type"]["enum"], (Json{"replicate", "product", "breakdown", "download", "image"}));
  EXPECT_FALSE(query.contains("required"));

  // Data commands: registry values, required only where every mode needs it; int enums are numbers.
  const Json creators = schemaOf(tools, "creator_list");
  EXPECT_EQ(creators["required"], (Json{"region"}));
  EXPECT_EQ(creators["properties"]["storefront"]["enum"], (Json{0, 1}));
  EXPECT_EQ(creators["properties"]["storefront"]["description"], "Storefront enabled: 1=yes 0=no");
  EXPECT_EQ(creators["properties"]["region"]["description"].get<std::string>().find("(required)"), std::string::npos);
  EXPECT_EQ(creators["properties"]["page_size"]["default"], 10);
  for (const auto& tool : tools) {
    const Json s = schemaOf(tools, tool.name);
    EXPECT_EQ(s["properties"]["query"]["type"], "string") << tool.name;
    EXPECT_EQ(s["type"], "object");
  }
}

TEST(McpTools, DescriptionsAndAnnotationsSayWhatSpends) {
  Tree t;
  for (const auto& tool : MakeTools(*t.root, {})) {
    const Json d = Json::parse(tool.definition.dump());
    const bool paid =
        tool.name == "replicate" || tool.name == "product_video" || tool.name == "image" || tool.name == "breakdown";
    EXPECT_EQ(d["annotations"]["readOnlyHint"], !paid) << tool.name;
    EXPECT_EQ(d["annotations"]["openWorldHint"], true);
    EXPECT_FALSE(d["title"].get<std::string>().empty());
    EXPECT_EQ(d["description"].get<std::string>().find("Paid") != std::string::npos, paid) << tool.name;
  }
  const Json submit = Json::parse(find(MakeTools(*t.root, {"video"}), "product_video").definition.dump());
  EXPECT_NE(submit["description"].get<std::string>().find("query_task"), std::string::npos);
}

// Every schema is read into the assistant's context: the whole answer stays small.
TEST(McpTools, TheWholeListAnswerIsAtMost48KB) {
  Tree t;
  const auto tools = MakeTools(*t.root, {});
  std::ostringstream out;
  {
    Server server(
        tools, [](const Tool&, const Json&, const Call&) { return CallResult{}; }, out, "1");
    server.Handle(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
  }
  EXPECT_LE(out.str().size(), 48'000u);  // 48 KB, whichever way a reader counts a kilobyte
  EXPECT_EQ(Json::parse(out.str())["result"]["tools"].size(), tools.size());
}

// What a tool needs beyond its command line is declared where its command is registered: the
// toolset, its order there, spending and the note on the command, a call-only requirement on the
// flag, the arguments of every tool on the root.
TEST(McpTools, WhatAToolNeedsIsReadFromTheTree) {
  cli::Command root("tool");
  root.PersistentFlags().String("api-key", "", "Override API key");
  root.PersistentFlags().String("fields", "", "Which fields to print, as an expression").ToolWide("Fields");
  auto add = [](cli::Command& parent, const std::string& name, cli::Command::Tool tool) -> cli::Command& {
    cli::Command& c = parent.AddCommand(std::make_unique<cli::Command>(name, "Do " + name));
    c.tool = std::move(tool);
    c.run = [](cli::Command&, const std::vector<std::string>&) {};
    return c;
  };
  add(root, "notes", {});
  cli::Command& pay = add(root, "pay", {.toolset = "video", .spends = true, .note = "Ask first.", .order = 2});
  pay.Flags().Int64("ceiling", 0, "Approved ceiling").RequiredAsTool();
  pay.Flags().String("target", "", "Target (required)").Required();
  pay.Flags().String("kind", "", "Kind (required)").Required().When([] { return false; });
  add(root, "price", {.toolset = "video", .order = 1});
  add(add(root, "shop", {}), "list", {.toolset = "research"});
  add(root, "status", {.toolset = "tasks"});

  const auto tools = MakeTools(root, {});
  EXPECT_EQ(names(tools), (std::vector<std::string>{"price", "pay", "status", "shop_list"}));
  EXPECT_EQ(names(MakeTools(root, {"research", "tasks"})), (std::vector<std::string>{"status", "shop_list"}));
  EXPECT_EQ(find(tools, "shop_list").words, (std::vector<std::string>{"shop", "list"}));

  const Json paid = Json::parse(find(tools, "pay").definition.dump());
  EXPECT_EQ(paid["description"], "Do pay. Ask first.");
  EXPECT_EQ(paid["annotations"]["readOnlyHint"], false);
  EXPECT_EQ(paid["inputSchema"]["required"], (Json{"ceiling", "target"}));  // a conditional need is not listed
  EXPECT_EQ(paid["inputSchema"]["properties"]["target"]["description"], "Target");
  EXPECT_EQ(paid["inputSchema"]["properties"]["kind"]["description"], "Kind (required)");
  EXPECT_EQ(paid["inputSchema"]["properties"]["fields"], (Json{{"type", "string"}, {"description", "Fields"}}));
  EXPECT_FALSE(paid["inputSchema"]["properties"].contains("api_key"));
  const Json listing = Json::parse(find(tools, "shop_list").definition.dump());
  EXPECT_EQ(listing["title"], "shop list");
  EXPECT_EQ(listing["description"], "Do list.");
  EXPECT_EQ(listing["annotations"]["readOnlyHint"], true);
  EXPECT_EQ(listing["inputSchema"]["properties"], (Json{{"fields", {{"type", "string"}, {"description", "Fields"}}}}));

  EXPECT_EQ(CommandLine(find(tools, "pay"), {{"target", "x"}, {"ceiling", 3}, {"fields", "a"}}),
            (std::vector<std::string>{"pay", "--compact", "--ceiling=3", "--fields=a", "--target=x"}));
  EXPECT_THROW(CommandLine(find(tools, "pay"), {{"target", "x"}}), Error);
  EXPECT_THROW(CommandLine(find(tools, "status"), {{"fields", 1}}), Error);

  add(root, "odd", {.toolset = "misc"});
  try {
    MakeTools(root, {});
    FAIL() << "an unknown toolset was taken";
  } catch (const Error& e) {
    EXPECT_EQ(e.Kind(), ErrorKind::Local);
    EXPECT_STREQ(e.what(), "odd: unknown toolset \"misc\"");
  }
}

std::string usageError(const Tool& tool, const Json& args) {
  try {
    CommandLine(tool, args);
  } catch (const Error& e) {
    EXPECT_EQ(e.Kind(), ErrorKind::Usage);
    return e.what();
  }
  return "<no error>";
}

TEST(McpTools, ArgumentsBecomeOneFlagEach) {
  Tree t;
  const auto tools = MakeTools(*t.root, {});
  EXPECT_EQ(CommandLine(find(tools, "product_video"), {{"expected_credits", 90},
                                                       {"image", {"/a.png", "/b,c.png"}},
                                                       {"dry_run", false},
                                                       {"query", "a"}}),
            (std::vector<std::string>{"product_video", "--compact", "--dry-run=false", "--expected-credits=90",
                                      "--image=/a.png", "--image=/b,c.png", "--query=a"}));
  EXPECT_EQ(CommandLine(find(tools, "creator_list"), {{"region", "US"}, {"page_size", 5}}),
            (std::vector<std::string>{"creator", "list", "--compact", "--page-size=5", "--region=US"}));
  EXPECT_EQ(CommandLine(find(tools, "models"), nullptr), (std::vector<std::string>{"models", "--compact"}));
}

TEST(McpTools, BadArgumentsAreUsageErrorsNamingThem) {
  Tree t;
  const auto tools = MakeTools(*t.root, {});
  const Tool& video = find(tools, "product_video");
  struct Case {
    Json args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {Json::object(), "missing required argument: expected_credits"},
      {{{"expected_credits", "90"}}, "argument expected_credits: must be an integer"},
      {{{"expected_credits", 9.5}}, "argument expected_credits: must be an integer"},
      {{{"expected_credits", 90}, {"model", 3}}, "argument model: must be a string"},
      {{{"expected_credits", 90}, {"dry_run", "yes"}}, "argument dry_run: must be a boolean"},
      {{{"expected_credits", 90}, {"image", "/a.png"}}, "argument image: must be an array of strings"},
      {{{"expected_credits", 90}, {"image", {"/a.png", 1}}}, "argument image: must be an array of strings"},
      {{{"expected_credits", 90}, {"image", {"a.png"}}}, "argument image: local file paths must be absolute: a.png"},
      {{{"expected_credits", 90}, {"poll", 5}}, "unknown argument: poll"},
      {{{"expected_credits", 90}, {"expected-credits", 5}}, "unknown argument: expected-credits"},
      {{{"expected_credits", 90}, {"query", 1}}, "argument query: must be a string"},
      {Json::array(), "arguments must be an object"},
  };
  for (const auto& c : cases) EXPECT_EQ(usageError(video, c.args), c.message) << c.args.dump();
  EXPECT_EQ(usageError(find(tools, "creator_list"), Json::object()), "missing required argument: region");
}

}  // namespace
}  // namespace vidrune::mcp
