// Command lookup, flag parsing and the run order, as one table of command lines.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cli/command.hpp"
#include "cli/internal.hpp"
#include "fixture.hpp"

namespace vidrune::cli::testing {
namespace {

// Which command's help text `out` is, searched over the whole tree.
std::string helpOf(Command& c, const std::string& out) {
  // Compares the full text and tries a command before its children. An empty result means that
  // neither this command nor its subtree printed it.
  if (c.HelpText() == out) return c.CommandPath();
  for (const auto& sub : c.Commands()) {
    std::string found = helpOf(*sub, out);
    if (!found.empty()) return found;
  }
  return "";
}

// One line per run: the thrown error, or the hooks and handlers that ran and whose help was
// printed.
std::string outcome(const std::vector<std::string>& args) {
  // Each command line gets a tree of its own, so no log line or flag value can come from an
  // earlier row.
  Tree t = MakeTree();
  Captured c = RunTree(*t.root, args);
  // An error replaces the whole line, so hooks that ran before it do not show up in the outcome.
  if (!c.error.empty()) return "error: " + c.error;
  std::string s;
  // The log has one entry per hook or handler in the order they ran, so the joined line also
  // checks that order.
  for (const std::string& line : t.log) s += (s.empty() ? "" : "; ") + line;
  if (!c.out.empty()) {
    // The help texts are generated after the run from the same tree that printed the output.
    // Output that equals none of them is reported just as "output", as for the completion script.
    std::string path = helpOf(*t.root, c.out);
    s += (s.empty() ? "" : "; ") + (path.empty() ? std::string("output") : "help " + path);
  }
  return s;
}

// One command line, without the program name, and the line that outcome() must give for it.
struct Case {
  std::vector<std::string> args;
  std::string want;
};

TEST(Parse, CommandLines) {
  // The root's pre-run and then the handler with no arguments and no flags given. Rows that add
  // nothing to a plain "models" run share it.
  const std::string pre = "pre(vidrune models); run vidrune models []";
  // Square brackets hold the positional arguments, and only flags that were given follow them. The
  // search for the command has to skip flag values: in "--output pretty models" it knows that
  // --output takes a value, so "pretty" is passed over and "models" is found. After "--" nothing
  // is looked up as a command, so the root prints its help. When a flag is repeated the last use
  // wins, which for "--trace a --trace" means the bare form; a list flag such as --image collects
  // every use.
  const Case cases[] = {
      // Lookup.
      {{}, "help vidrune"},
      {{"models"}, pre},
      {{"--pretty", "models"}, "pre(vidrune models); run vidrune models [] pretty=true"},
      {{"--output", "pretty", "models"}, "pre(vidrune models); run vidrune models [] output=pretty"},
      {{"--output=pretty", "models"}, "pre(vidrune models); run vidrune models [] output=pretty"},
      {{"-", "models"}, "pre(vidrune models); run vidrune models [-]"},
      {{"--", "models"}, "help vidrune"},
      {{"", "models"}, pre},
      {{"creator", "--output", "pretty", "list"}, "grouppre(vidrune creator list); run vidrune creator list [] output=pretty"},
      {{"creator", "list", "--limit", "5"}, "grouppre(vidrune creator list); run vidrune creator list [] limit=5"},
      {{"creator"}, "help vidrune creator"},
      {{"creator", "nope"}, "help vidrune creator"},
      {{"secret"}, "pre(vidrune secret); run vidrune secret []"},
      {{"models", "extra", "words"}, "pre(vidrune models); run vidrune models [extra,words]"},
      {{"foo"}, "error: unknown command \"foo\" for \"vidrune\""},
      {{"confg"}, "error: unknown command \"confg\" for \"vidrune\"\n\nDid you mean this?\n\tconfig\n"},
      {{"Models"}, "error: unknown command \"Models\" for \"vidrune\"\n\nDid you mean this?\n\tmodels\n"},
      {{"--output", "json", "foo"}, "error: unknown command \"foo\" for \"vidrune\""},
      {{"foo", "--bogus"}, "error: unknown command \"foo\" for \"vidrune\""},
      // An unknown flag is taken to have a value while the command is searched.
      {{"--bogus", "models"}, "error: flagerr(vidrune): unknown flag: --bogus"},
      // Like cobra, -h is not known yet while the command is searched, so it takes the next word.
      {{"-h", "models"}, "help vidrune"},

      // Values.
      {{"models", "--output="}, "pre(vidrune models); run vidrune models [] output="},
      {{"models", "--output", ""}, "pre(vidrune models); run vidrune models [] output="},
      {{"models", "--output", "a", "--output=b"}, "pre(vidrune models); run vidrune models [] output=b"},
      {{"replicate", "--url", "a", "--url", "b"}, "pre(vidrune replicate); run vidrune replicate [] url=b"},
      {{"replicate", "--image", "a,b", "--image=c", "--image", "--x"},
       "pre(vidrune replicate); run vidrune replicate [] image=[a,b|c|--x]"},
      {{"replicate", "-u", "v"}, "pre(vidrune replicate); run vidrune replicate [] url=v"},
      {{"replicate", "-uv"}, "pre(vidrune replicate); run vidrune replicate [] url=v"},
      {{"replicate", "-u=v"}, "pre(vidrune replicate); run vidrune replicate [] url=v"},
      {{"replicate", "--fast", "x"}, "pre(vidrune replicate); run vidrune replicate [x] fast=true"},
      {{"replicate", "--fast=false"}, "pre(vidrune replicate); run vidrune replicate [] fast=false"},
      {{"replicate", "--fast=T", "--pretty"}, "pre(vidrune replicate); run vidrune replicate [] fast=true pretty=true"},
      {{"replicate", "--", "--url", "x"}, "pre(vidrune replicate); run vidrune replicate [--url,x]"},
      {{"replicate", "--poll", "2147483647", "--expected-credits", "9223372036854775807"},
       "pre(vidrune replicate); run vidrune replicate [] expected-credits=9223372036854775807 poll=2147483647"},
      {{"replicate", "--poll=-2147483648", "--expected-credits=0x1F"},
       "pre(vidrune replicate); run vidrune replicate [] expected-credits=31 poll=-2147483648"},
      {{"replicate", "--expected-credits", "-5"}, "pre(vidrune replicate); run vidrune replicate [] expected-credits=-5"},
      {{"replicate", "--expected-credits", "0"}, "pre(vidrune replicate); run vidrune replicate [] expected-credits=0"},
      // A value that may be left out: the next word is its value unless it is a flag or missing.
      {{"models", "--trace"}, "pre(vidrune models); run vidrune models [] trace(bare)"},
      {{"models", "--trace", "dir"}, "pre(vidrune models); run vidrune models [] trace=dir"},
      {{"models", "--trace", "-"}, "pre(vidrune models); run vidrune models [] trace=-"},
      {{"models", "--trace="}, "pre(vidrune models); run vidrune models [] trace="},
      {{"models", "--trace", "--pretty"}, "pre(vidrune models); run vidrune models [] pretty=true trace(bare)"},
      {{"models", "--trace", "--", "x"}, "pre(vidrune models); run vidrune models [x] trace(bare)"},
      {{"models", "--trace", "a", "--trace"}, "pre(vidrune models); run vidrune models [] trace(bare)"},
      {{"models", "--trace", "--trace", "b"}, "pre(vidrune models); run vidrune models [] trace=b"},
      {{"--trace", "--output", "pretty", "models"},
       "pre(vidrune models); run vidrune models [] output=pretty trace(bare)"},
      {{"--trace", "models"}, "help vidrune"},  // the word is its value: no command is left

      // Shadowing: config's own --api-key takes the value; the root's stays untouched.
      {{"config", "--api-key", "k"}, "pre(vidrune config); run vidrune config [] api-key=k"},
      {{"--api-key", "k", "config"}, "pre(vidrune config); run vidrune config [] api-key=k"},
      {{"models", "--api-key", "k"}, "pre(vidrune models); run vidrune models [] api-key=k"},

      // Help: no pre-run; the help and completion commands do run it.
      {{"models", "--help"}, "help vidrune models"},
      {{"models", "-h"}, "help vidrune models"},
      {{"models", "--help=false"}, "pre(vidrune models); run vidrune models [] help=false"},
      {{"--help"}, "help vidrune"},
      {{"creator", "list", "-h"}, "help vidrune creator list"},
      {{"help"}, "pre(vidrune help); help vidrune"},
      {{"help", "creator", "list"}, "pre(vidrune help); help vidrune creator list"},
      {{"completion"}, "help vidrune completion"},
      {{"completion", "bash"}, "pre(vidrune completion bash); output"},
      {{"completion", "bash", "extra"}, "error: unknown command \"extra\" for \"vidrune completion bash\""},

      // Flag errors go to the nearest hook up the tree.
      {{"models", "--foo"}, "error: flagerr(vidrune models): unknown flag: --foo"},
      {{"models", "--help", "--foo"}, "error: flagerr(vidrune models): unknown flag: --foo"},
      {{"models", "-x"}, "error: flagerr(vidrune models): unknown shorthand flag: 'x' in -x"},
      {{"models", "-hx"}, "error: flagerr(vidrune models): unknown shorthand flag: 'x' in -x"},
      {{"models", "---x"}, "error: flagerr(vidrune models): bad flag syntax: ---x"},
      {{"models", "--output"}, "error: flagerr(vidrune models): flag needs an argument: --output"},
      {{"replicate", "-u"}, "error: flagerr(vidrune replicate): flag needs an argument: 'u' in -u"},
      {{"creator", "list", "--bad"}, "error: creatorerr(vidrune creator list): unknown flag: --bad"},
      {{"replicate", "--poll", "abc"},
       "error: flagerr(vidrune replicate): invalid argument \"abc\" for \"--poll\" flag: "
       "strconv.ParseInt: parsing \"abc\": invalid syntax"},
      {{"replicate", "--poll", "2147483648"},
       "error: flagerr(vidrune replicate): invalid argument \"2147483648\" for \"--poll\" flag: "
       "strconv.ParseInt: parsing \"2147483648\": value out of range"},
      {{"replicate", "--expected-credits", "9223372036854775808"},
       "error: flagerr(vidrune replicate): invalid argument \"9223372036854775808\" for \"--expected-credits\" flag: "
       "strconv.ParseInt: parsing \"9223372036854775808\": value out of range"},
      {{"replicate", "--expected-credits", "1.5"},
       "error: flagerr(vidrune replicate): invalid argument \"1.5\" for \"--expected-credits\" flag: "
       "strconv.ParseInt: parsing \"1.5\": invalid syntax"},
      {{"replicate", "--poll="},
       "error: flagerr(vidrune replicate): invalid argument \"\" for \"--poll\" flag: "
       "strconv.ParseInt: parsing \"\": invalid syntax"},
      {{"replicate", "--fast=maybe"},
       "error: flagerr(vidrune replicate): invalid argument \"maybe\" for \"--fast\" flag: "
       "strconv.ParseBool: parsing \"maybe\": invalid syntax"},
      {{"replicate", "-u=\t\xff"}, "pre(vidrune replicate); run vidrune replicate [] url=\t\xff"},
      {{"models", "-h=x"},
       "error: flagerr(vidrune models): invalid argument \"x\" for \"-h, --help\" flag: "
       "strconv.ParseBool: parsing \"x\": invalid syntax"},
  };
  for (const Case& c : cases) {
    // Brackets keep empty arguments visible in a failure: an empty word followed by "models"
    // prints as " [] [models]".
    std::string line;
    for (const auto& a : c.args) line += " [" + a + "]";
    EXPECT_EQ(outcome(c.args), c.want) << "args:" << line;
  }
}

// A name is suggested when it starts with what was typed or is only a few letters away from it.
TEST(Parse, SuggestionsByDistanceOrPrefixInTheOrderCommandsWereAdded) {
  Tree t = MakeTree();
  using V = std::vector<std::string>;
  // Both names start with "co". Config comes first because it was added first; sorting by name
  // would put completion ahead.
  EXPECT_EQ(detail::SuggestionsFor(*t.root, "co"), (V{"config", "completion"}));
  // Case is ignored, and two swapped letters are still near enough.
  EXPECT_EQ(detail::SuggestionsFor(*t.root, "VERSOIN"), (V{"version"}));
  EXPECT_EQ(detail::SuggestionsFor(*t.root, "modelz"), (V{"models"}));
  // One missing letter, so this match comes from the distance and not from the prefix.
  EXPECT_EQ(detail::SuggestionsFor(*t.root, "cretor"), (V{"creator"}));
  // Neither hidden commands nor `help` are suggested.
  EXPECT_EQ(detail::SuggestionsFor(*t.root, "secre"), V{});
  // "hel" is a prefix of help and would match by the rule above, so the empty result shows that
  // help is left out on purpose.
  EXPECT_EQ(detail::SuggestionsFor(*t.root, "hel"), V{});
  EXPECT_EQ(detail::SuggestionsFor(*t.root, "xyz"), V{});
  // The text is ready to be appended to the "unknown command" message: it begins with a blank
  // line, puts each name on its own tabbed line and ends with a line feed.
  EXPECT_EQ(detail::SuggestionsText(*t.root, "co"), "\n\nDid you mean this?\n\tconfig\n\tcompletion\n");
}

// The tree is built by hand because the one from MakeTree has a flag error hook at its root, which
// wraps the message as "flagerr(...)". Without a hook anywhere up the tree the plain message must
// arrive.
TEST(Parse, WithoutFlagErrorHookTheParseErrorItselfIsThrown) {
  Command root("tool");
  auto& leaf = root.AddCommand(std::make_unique<Command>("leaf"));
  leaf.run = [](Command&, const std::vector<std::string>&) {};
  EXPECT_EQ(RunTree(root, {"leaf", "--nope"}).error, "unknown flag: --nope");
}

// Neither a hook's nor a handler's error is reworded on its way out, and an error in the pre-run
// keeps the handler from running.
TEST(Parse, ErrorsFromHooksAndHandlersPassThrough) {
  Tree t = MakeTree();
  // This takes the place of the tree's logging pre-run, so an entry in the log afterwards could
  // only come from something that ran despite the error.
  t.root->persistentPreRun = [](Command&, const std::vector<std::string>&) { throw AuthError("no key"); };
  Captured c = RunTree(*t.root, {"models"});
  EXPECT_EQ(c.error, "no key");
  EXPECT_TRUE(t.log.empty());  // the handler did not run

  At(*t.root, "version")->run = [](Command&, const std::vector<std::string>&) { throw LocalError("boom"); };
  // The throwing pre-run has to go first: it runs before the handler, so with it in place the
  // result would be "no key" again and "boom" would never be thrown.
  t.root->persistentPreRun = nullptr;
  EXPECT_EQ(RunTree(*t.root, {"version"}).error, "boom");
}

// The builder stored in lazyChildren doubles as the sign that the children are still unmade: it is
// set until they are needed and empty afterwards.
TEST(Parse, LazyChildrenAreBuiltOnlyWhenNeeded) {
  Tree t = MakeTree();
  // Finding the group by name does not build its children, so the check after the first run still
  // sees the builder.
  Command& creator = *t.root->FindChild("creator");
  RunTree(*t.root, {"models"});
  EXPECT_TRUE(creator.lazyChildren) << "running another command built the group";
  // The word "detail" can only be matched against children that exist, so the lookup itself has to
  // build them.
  RunTree(*t.root, {"creator", "detail"});
  EXPECT_FALSE(creator.lazyChildren);
  // The last entry is the handler's, since the pre-run logs before it.
  EXPECT_EQ(t.log.back(), "run vidrune creator detail []");
}

// lazyBody works like lazyChildren above, but for a command's own flags and handler: it stays set
// until the body is made.
TEST(Parse, LazyBodyIsMadeOnceAndOnlyWhenNeeded) {
  Tree t = MakeTree();
  Command& config = *t.root->FindChild("config");
  // Three runs that can do without the body: another command, the root's help, and an unknown
  // name.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"models"}, {"--help"}, {"nope"}}) {
    RunTree(*t.root, args);
    EXPECT_TRUE(config.lazyBody) << "running '" << args[0] << "' made the config command";
  }
  // The root's help lists config with its short text although the body is unmade, because both are
  // given when the lazy command is added.
  EXPECT_NE(RunTree(*t.root, {"--help"}).out.find("  config      Save settings\n"), std::string::npos);
  // The flag --show is declared in the body, so the body has to be made before the flags are
  // parsed.
  RunTree(*t.root, {"config", "--show"});
  EXPECT_FALSE(config.lazyBody);
  EXPECT_EQ(t.log.back(), "run vidrune config [] show=true");
  // The second run must reuse the flags made by the first. It also shows that show=true does not
  // carry over, since only api-key is logged.
  RunTree(*t.root, {"config", "--api-key", "k"});
  EXPECT_EQ(t.log.back(), "run vidrune config [] api-key=k");
  EXPECT_EQ(config.Flags().All().size(), 4u) << "the body ran twice";  // three flags and --help
}

// Help needs the command's flags, so both ways of asking for it must make the body before the text
// is written.
TEST(Parse, LazyBodyIsMadeForItsHelp) {
  Tree t = MakeTree();
  std::string out = RunTree(*t.root, {"help", "config"}).out;
  EXPECT_NE(out.find("      --show              Show the saved settings\n"), std::string::npos) << out;
  // The body already exists by now, yet the text must be the same as when the help command had to
  // make it first.
  EXPECT_EQ(RunTree(*t.root, {"config", "--help"}).out, out);
}

// Flag values live in the tree, so a second run on the same tree would see the first one's url and
// image if they were not reset before parsing.
TEST(Parse, ValuesAreResetBetweenRunsOfTheSameTree) {
  Tree t = MakeTree();
  RunTree(*t.root, {"replicate", "--url", "a", "--image", "x"});
  RunTree(*t.root, {"replicate"});
  // The log names only flags that were given, so empty brackets with nothing after them mean that
  // no flag counts as given any more.
  EXPECT_EQ(t.log.back(), "run vidrune replicate []");
  Command& rep = *At(*t.root, "replicate");
  // Flags that were not given still read as their defaults, although the log leaves them out.
  EXPECT_EQ(rep.GetString("aspect"), "9:16");
  EXPECT_EQ(rep.GetInt("count"), 1);
  EXPECT_FALSE(rep.Changed("url"));
}

// An unknown topic is no error: the message and the root's usage go to the error stream, and
// standard output stays empty.
TEST(Parse, HelpCommandWithUnknownTopicPrintsRootUsageAndSucceeds) {
  Tree t = MakeTree();
  // Two topics, to show both quotings: the plain word is put in backquotes, and the one that
  // contains a backquote in double quotes.
  Captured c = RunTree(*t.root, {"help", "nope", "a`b"});
  EXPECT_EQ(c.error, "");
  EXPECT_EQ(c.out, "");
  const std::string want = "Unknown help topic [`nope` \"a`b\"]\n";
  // This has to be an ASSERT: the next check cuts the text at want.size(), and substr throws when
  // the text is shorter than that.
  ASSERT_EQ(c.err.substr(0, want.size()), want);
  // The root never ran, so its usage has no -h line yet (as cobra prints it).
  EXPECT_EQ(c.err.substr(want.size()), RootUsage(false));
}

}  // namespace
}  // namespace vidrune::cli::testing
