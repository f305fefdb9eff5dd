/*
 * Runs the command line program with given arguments, environment and home folder, and compares
 * its exit status, stdout and stderr with exact text or fixed prefixes. RootTest covers help,
 * version, the config command, key and update notices and flag errors, with a run helper whose
 * environment is empty unless a test fills it. QueryFlagTest covers --query, --compact and
 * --table, and its helper fixes a key and points the program at a fake service that replies with
 * scripted data. Both helpers pass the fixture's own temporary home, so a settings file written by
 * one run is read by later runs of the same test.
 */
#include <sys/stat.h>

#include <algorithm>
#include <future>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cmd/commands.hpp"
#include "cmd/root.hpp"
#include "output/output.hpp"
#include "support/command_tree.hpp"
#include "support/fake_service.hpp"
#include "support/harness.hpp"

namespace vidrune::testing {
namespace {

class RootTest : public ::testing::Test {
 protected:
  // No key and no service address are set by default, so a command that needs either shows its
  // error unless the test passes them in env.
  RunResult run(const std::vector<std::string>& args, std::map<std::string, std::string> env = {}) {
    RunOptions o;
    o.env = std::move(env);
    // Run gets a pointer to the fixture's home rather than a new one, which is what lets a test
    // write a file, run the program and read the file back.
    o.home = &home;
    return vidrune::testing::Run(args, o);
  }
  // GoogleTest builds a new fixture object for each test, so settings saved in one test never
  // reach another.
  TempHome home;
};

TEST_F(RootTest, BareRootPrintsHelpWithoutKey) {
  auto r = run({});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // The text is searched in two pieces, ending at "Get your API key at " and starting again at
  // "/workspace", so the host between them is not pinned by this test.
  EXPECT_NE(r.out.find("Vidrune CLI — AI-powered TikTok e-commerce video generation.\n\nGet your API key at "),
            std::string::npos);
  EXPECT_NE(r.out.find("/workspace?modal=settings&tab=apikeys\nRun 'vidrune config --api-key <key>' to save it locally.\n\nUsage:"),
            std::string::npos);
  // --pretty still works, as VersionInBothModes shows; it is just left out of the help.
  EXPECT_EQ(r.out.find("--pretty"), std::string::npos) << "hidden flag shown";
}

TEST_F(RootTest, AgentsIsAHelpTopicListedNowhere) {
  auto r = run({"help", "agents"});  // no key needed
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // The padding inside entries such as "  2   usage" ties each exit code to its name on one line,
  // so realigning that list in the topic breaks the match.
  for (const char* word : {"--query", "--compact", "--wait", "--interval", "--dry-run", "--local", "--pending",
                           "--offset", "--scroll-param", "VIDRUNE_REQUIRE_CEILING", "require_ceiling",
                           "VIDRUNE_ERROR_FORMAT=json", "  2   usage", "  5   auth", "  6   credits_mismatch",
                           "  7   model_unavailable", "  8   rate_limited", "  9   server", "  10  network",
                           "  1   local", "0 completed, 3 failed, 4 still running"}) {
    EXPECT_NE(r.out.find(word), std::string::npos) << word;
  }
  // Not a command: the root's help, its suggestions and the command itself know nothing of it.
  EXPECT_EQ(run({}).out.find("agents"), std::string::npos);
  EXPECT_EQ(run({"--help"}).out.find("agents"), std::string::npos);
  // The key is given because help without one stops at the missing key error, and the search would
  // then not be looking at help text.
  EXPECT_EQ(run({"help"}, {{"VIDRUNE_API_KEY", "k"}}).out.find("agents"), std::string::npos);
  auto direct = run({"agents"});
  EXPECT_EQ(direct.status, 1);
  // rfind with position 0 can match only at the start of the string, so comparing it with 0 is a
  // prefix test. Whatever follows the message is left open.
  EXPECT_EQ(direct.err.rfind("Error: unknown command \"agents\" for \"vidrune\"", 0), 0u) << direct.err;
}

// The topic's global options are read from the tree: one marked where it is declared shows there.
TEST_F(RootTest, AGlobalAssistantOptionShowsInTheAgentsTopic) {
  CommandTree tree;
  bool on = false;
  tree.root->PersistentFlags().Bool("brief", &on, false, "Keep replies brief");
  tree.root->PersistentFlags().MarkAssistant("brief");
  const std::string topic = cmd::AgentsHelpTopic(*tree.root);
  EXPECT_NE(topic.find("  --brief  Keep replies brief\n"), std::string::npos) << topic;
  // find returns npos, the largest size_t, when nothing matches, so a topic without --query fails
  // this comparison too.
  EXPECT_LT(topic.find("  --query EXPR"), topic.find("  --brief"));
}

TEST_F(RootTest, VersionInBothModes) {
  EXPECT_EQ(run({"version"}).out, "{\n  \"version\": \"1.0.24\"\n}\n");
  EXPECT_EQ(run({"version", "--pretty"}).out, "vidrune 1.0.24\n");
  // The option is accepted before the command name as well as after it.
  EXPECT_EQ(run({"--output", "pretty", "version"}).out, "vidrune 1.0.24\n");
  // --pretty wins over an --output=json given in the same run.
  EXPECT_EQ(run({"version", "--output=json", "--pretty"}).out, "vidrune 1.0.24\n");
  // The value is matched by case, so PRETTY is refused, and nothing reaches stdout.
  auto bad = run({"version", "--output", "PRETTY"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, "Error: output must be one of: json, pretty\n");
}

TEST_F(RootTest, VIDRUNE_OUTPUTSetsTheDefaultModeAndTheFlagsStillWin) {
  // A flag beats the variable, and the variable beats the JSON default. An empty variable counts
  // as not set. The last two rows show that a wrong value such as "Pretty" is an error only when
  // it is needed: with --output=pretty on the command line the run succeeds.
  struct Case {
    std::string env;
    std::vector<std::string> args;
    std::string out, err;
  } cases[] = {
      {"pretty", {"version"}, "vidrune 1.0.24\n", ""},
      {"pretty", {"version", "--output", "json"}, "{\n  \"version\": \"1.0.24\"\n}\n", ""},
      {"json", {"version", "--pretty"}, "vidrune 1.0.24\n", ""},
      {"json", {"version"}, "{\n  \"version\": \"1.0.24\"\n}\n", ""},
      {"", {"version"}, "{\n  \"version\": \"1.0.24\"\n}\n", ""},
      {"Pretty", {"version"}, "", "Error: VIDRUNE_OUTPUT must be one of: json, pretty\n"},
      {"Pretty", {"version", "--output=pretty"}, "vidrune 1.0.24\n", ""},
  };
  for (const auto& c : cases) {
    auto r = run(c.args, {{"VIDRUNE_OUTPUT", c.env}});
    EXPECT_EQ(r.out, c.out) << c.env;
    EXPECT_EQ(r.err, c.err) << c.env;
  }
}

TEST_F(RootTest, CommandsThatNeedAKey) {
  // help and completion run the pre-run step; --help does not.
  for (auto args : std::vector<std::vector<std::string>>{{"help"}, {"completion", "bash"}}) {
    auto r = run(args);
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_EQ(r.err, "Error: API key not configured. Run: vidrune config --api-key <key>\n");
  }
  EXPECT_EQ(run({"--help"}).status, 0);
  EXPECT_EQ(run({"help"}, {{"VIDRUNE_API_KEY", "k"}}).status, 0);
  // A damaged settings file does not stop a command that has its key elsewhere.
  home.Write(".vidrune/config.toml", "api_key = = \n");
  EXPECT_EQ(run({"help"}, {{"VIDRUNE_API_KEY", "k"}}).status, 0);
  EXPECT_EQ(run({"help"}).status, 1);
}

// Each command says what it needs before it runs: the daily notice comes first for all but
// update (tests/cmd/update_test.cpp), a key only for those that call the service, decided by
// what was typed (a help topic, the value of --local).
TEST_F(RootTest, NoticeAndKeyByCommand) {
  FakeService svc;
  // 9.9.9 is newer than the running 1.0.24, which is what makes the notice appear.
  svc.On("GET", "/cli/version", Reply::Text("9.9.9"));
  const std::string notice = "\n\u2B06 vidrune 9.9.9 is available (current 1.0.24). Run: vidrune update\n\n";
  // No row supplies a key, so needsKey decides the expected status and whether the key error
  // follows the notice. Compare the list_tasks rows: --local=true works without a key, while
  // --local=false fails for want of one, so the value counts and not the mere presence of the
  // option.
  struct Case {
    std::vector<std::string> args;
    bool needsKey;
  } cases[] = {
      {{"version"}, false},
      {{"config", "--show"}, false},
      {{"help", "agents"}, false},
      {{"list_tasks", "--local"}, false},
      {{"list_tasks", "--local=true", "--type", "image"}, false},
      {{"help"}, true},
      {{"help", "models"}, true},
      {{"completion", "zsh"}, true},
      {{"list_tasks", "--local=false", "--type", "replicate"}, true},
      {{"models"}, true},
      {{"creator", "detail"}, true},
  };
  for (const auto& c : cases) {
    const std::string line = ::testing::PrintToString(c.args);
    // The check is made once a day and this file records it. Left in place, it would keep the
    // notice from every row after the first.
    std::filesystem::remove(home.vidrune() / "last_update_check");
    // An empty VIDRUNE_NO_UPDATE_CHECK leaves the update check switched on.
    auto r = run(c.args, {{"VIDRUNE_BASE_URL", svc.URL()}, {"VIDRUNE_NO_UPDATE_CHECK", ""}});
    EXPECT_EQ(r.status, c.needsKey ? 1 : 0) << line << r.err;
    EXPECT_EQ(r.err, c.needsKey ? notice + "Error: API key not configured. Run: vidrune config --api-key <key>\n" : notice)
        << line;
  }
  // The rows that lack a key must fail before their own request is sent, so the version question
  // is all the service may have seen.
  for (const auto& req : svc.Requests()) EXPECT_EQ(req.path, "/cli/version");
}

// The daily version question goes beside the command's own request, not before it: here the
// version answer waits until the command's request has arrived, which a check made first would
// never see (it gives up after two seconds, silently). The notice still comes first on screen.
TEST_F(RootTest, TheVersionQuestionGoesBesideTheCommandsRequest) {
  FakeService svc;
  std::promise<void> asked;
  // A shared_future can be copied into the handler's lambda, which a plain future cannot.
  std::shared_future<void> commandAsked = asked.get_future().share();
  // The promise is captured by reference and can be set once; a second models request would make
  // set_value throw.
  svc.OnHandler("GET", "/api/quarvine/models", [&asked](const Recorded&) {
    asked.set_value();
    return Reply::Envelope(R"({"models":[]})");
  });
  svc.OnHandler("GET", "/cli/version", [commandAsked](const Recorded&) {
    // The limit keeps the test from hanging when the command's request never comes. Five seconds
    // is longer than the two the program waits, so a check made first would give up before this
    // answer and the notice would be missing.
    commandAsked.wait_for(std::chrono::seconds(5));
    return Reply::Text("9.9.9");
  });
  RunOptions o;
  o.home = &home;
  // With this set, the notice and the reply both arrive in r.out, so their order can be checked in
  // one string.
  o.onTerminal = true;
  o.env = {{"VIDRUNE_BASE_URL", svc.URL()}, {"VIDRUNE_API_KEY", "k"}, {"VIDRUNE_NO_UPDATE_CHECK", ""}};
  auto r = vidrune::testing::Run({"models", "--compact"}, o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "\n\u2B06 vidrune 9.9.9 is available (current 1.0.24). Run: vidrune update\n\n{\"models\":[]}\n");
}

// With JSON errors every line on stderr is one JSON object: the update notice and the
// framework's own text (an unknown help topic with the usage) too.
TEST_F(RootTest, WithJSONErrorsTheNoticesAreJSONLines) {
  FakeService svc;
  svc.On("GET", "/cli/version", Reply::Text("9.9.9"));
  const std::map<std::string, std::string> env = {
      {"VIDRUNE_BASE_URL", svc.URL()}, {"VIDRUNE_NO_UPDATE_CHECK", ""}, {"VIDRUNE_ERROR_FORMAT", "json"}};
  auto r = run({"version"}, env);
  EXPECT_EQ(r.status, 0);
  // Compared as text, so the order of the members matters: command, kind, message. The arrow and
  // the blank lines of the plain notice are gone.
  EXPECT_EQ(r.err, R"({"command":"vidrune update","kind":"notice",)"
                   R"("message":"vidrune 9.9.9 is available (current 1.0.24). Run: vidrune update"})"
                   "\n");

  r = run({"help", "nosuch"}, {{"VIDRUNE_API_KEY", "k"}, {"VIDRUNE_ERROR_FORMAT", "json"}});
  EXPECT_EQ(r.status, 0);
  // The usage text spans several lines, so a single newline in stderr means the inner ones were
  // escaped inside the JSON string. Parsing below brings them back.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  const auto line = nlohmann::json::parse(r.err);
  EXPECT_EQ(line["kind"], "notice");
  EXPECT_EQ(line["message"].get<std::string>().rfind("Unknown help topic [`nosuch`]\nUsage:\n", 0), 0u) << r.err;
  // Without the JSON setting the same message is printed as plain text.
  EXPECT_EQ(run({"help", "nosuch"}, {{"VIDRUNE_API_KEY", "k"}}).err.rfind("Unknown help topic [`nosuch`]\nUsage:", 0),
            0u);
}

TEST_F(RootTest, ConfigShowBeforeAnySettings) {
  auto r = run({"config", "--show"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "{\n  \"apiKey\": \"\",\n  \"baseURL\": \"\"\n}\n");
  // Showing the settings must not create the settings folder.
  EXPECT_FALSE(std::filesystem::exists(home.vidrune()));
}

TEST_F(RootTest, ConfigMasksTheKey) {
  // Keys of up to eight characters are hidden whole; longer ones show their first four and last
  // four. The stars are always four, so they don't give away the length: "123456789" hides one
  // character and the twenty-letter key hides twelve, yet both show "****".
  struct Case {
    std::string key, shown;
  } cases[] = {{"abcdefghijklmnopqrst", "abcd****qrst"}, {"12345678", "****"}, {"123456789", "1234****6789"}, {"x", "****"}};
  for (const auto& c : cases) {
    home.Write(".vidrune/config.toml", "api_key = \"" + c.key + "\"\n");
    EXPECT_EQ(run({"config", "--show"}).out,
              "{\n  \"apiKey\": \"" + c.shown + "\",\n  \"baseURL\": \"\"\n}\n");
  }
  // The value column is as wide as its longest cell, here the 17 characters of the address, plus a
  // space on each side.
  home.Write(".vidrune/config.toml", "api_key = \"abcdefghijklmnopqrst\"\nbase_url = \"https://b.example\"\n");
  EXPECT_EQ(run({"config", "--show", "--pretty"}).out,
            "+----------+-------------------+\n"
            "| Field    | Value             |\n"
            "+----------+-------------------+\n"
            "| API Key  | abcd****qrst      |\n"
            "| Base URL | https://b.example |\n"
            "+----------+-------------------+\n");
}

TEST_F(RootTest, ConfigSaves) {
  // The file starts with a key, no address and mode 0644, so one save can show that the key is
  // kept, the address is added and the mode is narrowed.
  home.Write(".vidrune/config.toml", "api_key = \"secret-key-1234\"\n", 0644);
  // The double slash at the end must be stored and echoed just as typed.
  auto r = run({"config", "--base-url", "https://alt.example//"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\n  \"baseURL\": \"https://alt.example//\",\n  \"saved\": true\n}\n");
  EXPECT_EQ(home.Read(".vidrune/config.toml"),
            "api_key = \"secret-key-1234\"\nbase_url = \"https://alt.example//\"\n");
  struct stat st;
  // ASSERT stops the test here if stat fails, since st would otherwise be read without ever being
  // filled.
  ASSERT_EQ(::stat((home.vidrune() / "config.toml").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Now the other way round: changing the key must keep the address saved before.
  EXPECT_EQ(run({"config", "--api-key", "new", "--pretty"}).out, "Config saved to ~/.vidrune/config.toml\n");
  EXPECT_EQ(home.Read(".vidrune/config.toml"), "api_key = \"new\"\nbase_url = \"https://alt.example//\"\n");

  // --show wins: nothing is saved.
  run({"config", "--show", "--api-key", "ignored"});
  EXPECT_EQ(home.Read(".vidrune/config.toml"), "api_key = \"new\"\nbase_url = \"https://alt.example//\"\n");
}

TEST_F(RootTest, ConfigErrors) {
  auto r = run({"config"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: specify --api-key or --base-url (use --show to view current config)\n");

  // The file is valid TOML, but the key is a number where text is expected.
  home.Write(".vidrune/config.toml", "api_key = 42\n");
  r = run({"config", "--show"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("Error: failed to read config: ", 0), 0u) << r.err;

  // An empty HOME counts as no home. The faulty file from the step above is still there, yet the
  // home error is the one reported, as the folder must be known before the file can be read.
  r = run({"config", "--show"}, {{"HOME", ""}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("Error: cannot find home directory: ", 0), 0u) << r.err;
}

TEST_F(RootTest, FlagErrorsCarryTheUsage) {
  auto r = run({"version", "--bogus"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("Error: unknown flag: --bogus\n\nUsage:\n  vidrune version [flags]\n", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("Global Flags:"), std::string::npos);

  // A mistyped command gets a suggestion in place of the usage that a wrong flag gets.
  r = run({"confgi"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: unknown command \"confgi\" for \"vidrune\"\n\nDid you mean this?\n\tconfig\n\n");
}

}  // namespace
}  // namespace vidrune::testing

namespace vidrune::testing {
namespace {

// --query and --compact: the reply's data through a JMESPath expression, printed as JSON in
// either mode; a bad expression fails before anything is sent.
class QueryFlagTest : public ::testing::Test {
 protected:
  RunResult run(std::vector<std::string> args) {
    RunOptions o;
    o.home = &home;
    // The models command calls the service, so each run needs both a key and the fake service's
    // address.
    o.env = {{"VIDRUNE_API_KEY", "k"}, {"VIDRUNE_BASE_URL", svc.URL()}};
    return vidrune::testing::Run(args, o);
  }
  TempHome home;
  FakeService svc;
};

TEST_F(QueryFlagTest, FiltersTheReplyInBothModes) {
  // The ids check that integers pass through exactly. Both are beyond 2^53, where a double starts
  // to round, and 18446744073709551615 is 2^64 - 1, too large for a signed 64-bit integer. The
  // members of zeta are sent with b before a to tell the reply's order from sorted order.
  svc.OnHandler("GET", "/api/quarvine/models", [](const Recorded&) {
    return Reply::Envelope(R"({"remainingCredits":5,"zeta":{"b":1,"a":2},
      "models":[{"value":"m1","id":1234567890123456789},{"value":"m2","id":18446744073709551615}]})");
  });
  // keys(zeta) gives "b" before "a", the order of the reply, while a printed object has its
  // members sorted, as in {"a":2,"b":1}. With --query the result is JSON even under --pretty, and
  // an expression that matches nothing prints null with status 0.
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"models", "--query", "models[].value"}, "[\n  \"m1\",\n  \"m2\"\n]\n"},
      {{"models", "--query", "max_by(models, &id).id"}, "18446744073709551615\n"},
      {{"models", "--query", "models[?value=='m1'] | [0]", "--pretty"},
       "{\n  \"id\": 1234567890123456789,\n  \"value\": \"m1\"\n}\n"},
      {{"models", "--query", "keys(zeta)", "--compact"}, "[\"b\",\"a\"]\n"},
      {{"models", "--query", "{c: remainingCredits, z: zeta}", "--compact"}, "{\"c\":5,\"z\":{\"a\":2,\"b\":1}}\n"},
      {{"models", "--query", "nothing"}, "null\n"},
      {{"version", "--compact"}, "{\"version\":\"1.0.24\"}\n"},
  };
  for (const auto& c : cases) {
    auto r = run(c.args);
    EXPECT_EQ(r.status, 0) << c.args[2] << r.err;
    EXPECT_EQ(r.out, c.out) << c.args[2];
  }
}

TEST_F(QueryFlagTest, TableOnATerminalPipedAndForWhatIsNoTable) {
  svc.OnHandler("GET", "/api/quarvine/models", [](const Recorded&) {
    return Reply::Envelope(R"({"remainingCredits":1500,"models":[
      {"value":"veo3.1fast","label":"Fast model with a long description","credits":40,"id":1234567890123456789},
      {"value":"m2","label":"Second","credits":12000,"id":18446744073709551615}]})");
  });
  // On a 60-column terminal, id takes 20, value 10 and two gaps 4, which leaves 26 for label: 25
  // characters and the ellipsis. Credits no longer fits and is named in the last line. Numbers
  // there are right-aligned and grouped, but ids are not grouped. Piped output has tabs, full
  // text, plain digits and every column. A list of bare strings is no table, so it falls back to
  // JSON.
  struct Case {
    std::vector<std::string> args;
    bool terminal;
    std::string out;
  } cases[] = {
      {{"models", "--table"}, true,
       "remainingCredits: 1,500\n\n"
       "id                    value       label\n"
       "1234567890123456789   veo3.1fast  Fast model with a long de…\n"
       "18446744073709551615  m2          Second\n"
       "(1 more column: credits)\n"},
      {{"models", "--table", "--pretty", "--query", "models[].{Credits: credits, Model: value}"}, true,
       "Credits  Model\n"
       "     40  veo3.1fast\n"
       " 12,000  m2\n"},
      {{"models", "--table"}, false,
       "id\tvalue\tlabel\tcredits\n"
       "1234567890123456789\tveo3.1fast\tFast model with a long description\t40\n"
       "18446744073709551615\tm2\tSecond\t12000\n"},
      {{"models", "--table", "--query", "models[].value", "--compact"}, true, "[\"veo3.1fast\",\"m2\"]\n"},
  };
  for (const auto& c : cases) {
    RunOptions o;
    o.home = &home;
    // COLUMNS fixes the width, so the cut in the label does not depend on where the tests run.
    o.env = {{"VIDRUNE_API_KEY", "k"}, {"VIDRUNE_BASE_URL", svc.URL()}, {"COLUMNS", "60"}};
    o.terminal = c.terminal;
    auto r = vidrune::testing::Run(c.args, o);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out) << c.args.back();
  }
}

TEST_F(QueryFlagTest, ABadExpressionFailsBeforeAnyRequest) {
  // The route has an answer ready, so the empty request list checked at the end means that the
  // program never asked.
  svc.Offer("GET", "/api/quarvine/models", Reply::Envelope("{}"));
  // A syntax error, an unknown function and a wrong number of arguments can each be found from the
  // expression alone, without data.
  struct Case {
    std::string expr, err;
  } cases[] = {
      {"models[", "Error: query: syntax error at position 7: "},
      {"nope(@)", "Error: query: unknown function"},
      {"length(@, @)", "Error: query: invalid arity"},
  };
  for (const auto& c : cases) {
    auto r = run({"models", "--query", c.expr});
    EXPECT_EQ(r.status, 1) << c.expr;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
  }
  EXPECT_TRUE(svc.Requests().empty());
}

// An expression that fails on the data it meets, or whose result JSON cannot hold, is an error:
// never an empty answer with status 0.
TEST_F(QueryFlagTest, AResultWithoutAJSONFormIsAnError) {
  svc.On("GET", "/api/quarvine/models", Reply::Envelope(R"({"models":[]})"));
  // 1e308 + 1e308 is above the largest double, about 1.8e308, so the sum is infinite, which JSON
  // cannot write. The second row puts it inside a list, so checking just the outermost value is
  // not enough. abs(@) is well formed and fails only once it meets an object instead of a number.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"models", "--query", "sum([`1e308`, `1e308`])"}, "Error: query: result is not a finite number\n"},
      {{"models", "--query", "[sum([`1e308`, `1e308`])]", "--compact"},
       "Error: query: result is not a finite number\n"},
      {{"models", "--query", "abs(@)"}, "Error: query: invalid type: "},
  };
  for (const auto& c : cases) {
    auto r = run(c.args);
    EXPECT_EQ(r.status, 1) << c.args[2];
    // Nothing may be printed before the failure, not even the opening bracket of the list in the
    // second row.
    EXPECT_EQ(r.out, "") << c.args[2];
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
  }
}

}  // namespace
}  // namespace vidrune::testing
