// The layer's rules about flags: requirements checked before the handler, in their turn among
// the pre-run hooks and each other, and no command's flag taking the place of an inherited one
// by accident.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command.hpp"
#include "cli/fixture.hpp"

namespace vidrune::cli {
namespace {

using testing::RunTree;

// A root whose pre-run refuses a run without --api-key, like the program's, and one command
// with every kind of requirement.
struct Submit {
  std::unique_ptr<Command> root = std::make_unique<Command>("tool");
  std::vector<std::string> imageURLs;
  int64_t id = 0;
  bool ruleBroken = false;
  bool ran = false;

  Submit() {
    root->PersistentFlags().String("api-key", "", "");
    root->persistentPreRun = [](Command& c, const std::vector<std::string>&) {
      if (c.GetString("api-key").empty()) throw AuthError("API key not configured");
    };
    Command& c = root->AddCommand(std::make_unique<Command>("submit"));
    c.preRun = [this](Command&, const std::vector<std::string>&) {
      if (ruleBroken) throw UsageError("the rule comes first");
    };
    auto& f = c.Flags();
    f.String("url", "", "").Required();
    f.StringArray("image", "").Required("--image or --image-url is required").When([this] {
      return imageURLs.empty();
    });
    f.StringArray("image-url", &imageURLs, "");
    f.String("size", "9:16", "").Choices({"9:16", "16:9"});
    f.String("type", "", "")
        .Required("--type is required (a | b)")
        .Choices({"a", "b"}, [](const std::string& v) { return "--type invalid: " + v; })
        .When([this] { return id != 0; });
    f.Int64("id", &id, 0, "");
    f.Int("count", 0, "").Required();
    f.StringArray("tag", "").Choices({"x", "y"});
    f.String("mood", "", "").Suggests({"calm"});
    f.Bool("rule", &ruleBroken, false, "");
    c.run = [this](Command&, const std::vector<std::string>&) { ran = true; };
  }
};

TEST(FlagRules, RequirementsAreCheckedInTurnBeforeTheHandler) {
  const std::vector<std::string> ok = {"submit", "--api-key", "k", "--url", "u", "--image", "a", "--count", "0"};
  auto with = [&ok](std::vector<std::string> extra) {
    extra.insert(extra.begin(), ok.begin(), ok.end());
    return extra;
  };
  struct Case {
    std::vector<std::string> args;
    std::string error;  // "" : the handler ran
  } cases[] = {
      // The persistent pre-run, then the command's own, then the flags in declaration order.
      {{"submit", "--rule"}, "API key not configured"},
      {{"submit", "--api-key", "k", "--rule", "--size", "1:1"}, "the rule comes first"},
      {{"submit", "--api-key", "k", "--size", "1:1"}, "--url is required"},
      {{"submit", "--api-key", "k", "--url", "", "--image", "a"}, "--url is required"},  // empty is missing
      {{"submit", "--api-key", "k", "--url", "u", "--size", "1:1"}, "--image or --image-url is required"},
      {{"submit", "--api-key", "k", "--url", "u", "--image-url", "v", "--size", "1:1"},
       "--size \"1:1\" is not supported; allowed values: 9:16, 16:9"},
      {{"submit", "--api-key", "k", "--url", "u", "--image", ""}, "--count is required"},  // a list of one ""
      {with({}), ""},                                                                      // 0 given is a number
      {with({"--size", "16:9"}), ""},
      {with({"--size", "9:16"}), ""},
      {with({"--size", ""}), "--size \"\" is not supported; allowed values: 9:16, 16:9"},  // the default is not ""
      {with({"--size", "16:9 "}), "--size \"16:9 \" is not supported; allowed values: 9:16, 16:9"},
      {with({"--size", "9:16\n\"x\\"}), "--size \"9:16\\n\\\"x\\\\\" is not supported; allowed values: 9:16, 16:9"},
      // Checked only while their condition holds, with their own messages.
      {with({"--type", "c"}), ""},
      {with({"--id", "5"}), "--type is required (a | b)"},
      {with({"--id", "5", "--type", ""}), "--type is required (a | b)"},
      {with({"--id", "5", "--type", "c"}), "--type invalid: c"},
      {with({"--id", "5", "--type", "b"}), ""},
      // Every value of a list; suggested values refuse nothing.
      {with({"--tag", "x", "--tag", "z"}), "--tag \"z\" is not supported; allowed values: x, y"},
      {with({"--mood", "wild"}), ""},
      // Help is printed whatever is missing.
      {{"submit", "--help"}, ""},
  };
  for (const auto& c : cases) {
    Submit s;
    const auto got = RunTree(*s.root, c.args);
    EXPECT_EQ(got.error, c.error) << ::testing::PrintToString(c.args);
    EXPECT_EQ(s.ran, c.error.empty() && c.args.back() != "--help") << ::testing::PrintToString(c.args);
  }
}

TEST(FlagRules, RequirementErrorsAreUsageErrors) {
  Submit s;
  try {
    std::ostringstream out, err;
    Execute(*s.root, {"submit", "--api-key", "k"}, out, err);
    FAIL() << "ran without --url";
  } catch (const Error& e) {
    EXPECT_EQ(e.Kind(), ErrorKind::Usage);
  }
}

TEST(FlagRules, AFlagThatWouldShadowAnInheritedOneIsRefused) {
  // Where the flag is declared; when it is caught: as the body is made, as the command is added,
  // or as it is about to run (flags added to it since it was added).
  enum class Where { LazyBody, BeforeAdding, AfterAdding };
  struct Case {
    std::string name;
    Where where;
    bool persistent;
    bool marked;        // declared Shadows()
    std::string error;  // "" : accepted
  } cases[] = {
      {"api-key", Where::LazyBody, false, false,
       R"(flag --api-key of "tool mid leaf" would shadow the inherited --api-key)"},
      {"query", Where::BeforeAdding, false, false,
       R"(flag --query of "tool mid leaf" would shadow the inherited --query)"},
      {"query", Where::AfterAdding, false, false,
       R"(flag --query of "tool mid leaf" would shadow the inherited --query)"},
      {"level", Where::LazyBody, false, false, R"(flag --level of "tool mid leaf" would shadow the inherited --level)"},
      {"query", Where::LazyBody, true, false, R"(flag --query of "tool mid leaf" would shadow the inherited --query)"},
      {"api-key", Where::LazyBody, false, true, ""},
      {"api-key", Where::BeforeAdding, false, true, ""},
      {"url", Where::LazyBody, false, false, ""},
      {"url", Where::AfterAdding, true, false, ""},
  };
  for (const auto& c : cases) {
    auto root = std::make_unique<Command>("tool");
    root->PersistentFlags().String("api-key", "", "");
    root->PersistentFlags().String("query", "", "");
    Command& mid = root->AddCommand(std::make_unique<Command>("mid"));
    mid.PersistentFlags().String("level", "", "");
    auto declare = [&c](Command& leaf) {
      Flag& f = (c.persistent ? leaf.PersistentFlags() : leaf.Flags()).String(c.name, "", "");
      if (c.marked) f.Shadows();
      leaf.run = [](Command&, const std::vector<std::string>&) {};
    };
    std::string error;
    try {
      if (c.where == Where::LazyBody) {
        mid.AddLazyCommand("leaf", "", declare);
        mid.FindChild("leaf")->EnsureBuilt();
      } else {
        auto leaf = std::make_unique<Command>("leaf");
        if (c.where == Where::BeforeAdding) declare(*leaf);
        Command& added = mid.AddCommand(std::move(leaf));
        if (c.where == Where::AfterAdding) declare(added);
        std::ostringstream out, err;
        Execute(*root, {"mid", "leaf"}, out, err);
      }
    } catch (const Error& e) {
      EXPECT_EQ(e.Kind(), ErrorKind::Local);
      error = e.what();
    }
    EXPECT_EQ(error, c.error) << c.name;
  }
}

TEST(FlagRules, AFlagShadowingItsOwnCommandsPersistentOneIsRefused) {
  auto root = std::make_unique<Command>("tool");
  root->AddLazyCommand("leaf", "", [](Command& leaf) {
    leaf.PersistentFlags().String("mode", "", "");
    leaf.Flags().String("mode", "", "");
  });
  try {
    root->FindChild("leaf")->EnsureBuilt();
    FAIL() << "taken";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), R"(flag --mode of "tool leaf" would shadow its own persistent --mode)");
  }
}

}  // namespace
}  // namespace vidrune::cli
