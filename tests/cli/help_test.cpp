// Help and usage texts, laid out like cobra's default templates.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/command.hpp"
#include "fixture.hpp"

namespace vidrune::cli::testing {
namespace {

// Compares help and usage output with expected text, mostly character for character, so spacing,
// order and blank lines all count. The first tests use the shared fixture tree, either by running
// a command line and reading the captured output or by asking a command for its text directly. The
// later ones build small `tool` trees to isolate single layout rules. This constant is the block
// that closes the flag part of a subcommand's help when it redefines none of the root's visible
// flags.
const char kGlobalFlags[] =
    "Global Flags:\n"
    "      --api-key string    Override API key\n"
    "      --base-url string   Override base URL\n"
    "      --output string     Output mode: json (default \"json\")\n";

TEST(Help, RootListsCommandsAndItsPersistentFlagsAsLocal) {
  Tree t = MakeTree();
  // The root has no handler of its own, so running it without arguments prints its help.
  Captured c = RunTree(*t.root, {});
  EXPECT_EQ(c.out, "The root of the test tree.\n\n" + RootUsage(true));
}

TEST(Help, LeafShowsTypesDefaultsAndGlobalFlagsButNoHiddenOnes) {
  Tree t = MakeTree();
  Captured c = RunTree(*t.root, {"replicate", "--help"});
  // Flags are sorted by name and aligned to the widest entry, `--expected-credits int`. Zero,
  // false and empty defaults are left out, while 1 and "9:16" are shown. The backquoted word in
  // the description of `url` replaces its type name, so the line reads `--url link`. Neither
  // `poll` nor `pretty` appears, as both are hidden.
  EXPECT_EQ(c.out, std::string("Remake a reference video\n"
                               "\n"
                               "Usage:\n"
                               "  vidrune replicate [flags]\n"
                               "\n"
                               "Flags:\n"
                               "      --aspect string          Aspect ratio (default \"9:16\")\n"
                               "      --count int              Number of videos (default 1)\n"
                               "      --expected-credits int   Approved credit ceiling\n"
                               "      --fast                   Use the fast tier\n"
                               "  -h, --help                   help for replicate\n"
                               "      --image stringArray      Product image (repeatable)\n"
                               "  -u, --url link               Reference video link\n"
                               "\n") +
                       kGlobalFlags);
}

TEST(Help, ShadowedGlobalFlagIsListedOnlyAsLocal) {
  Tree t = MakeTree();
  // `config` defines its own `api-key` and `base-url`, which leaves `output` as the one global
  // flag. Each block has its own column width, so the global one is narrower here.
  EXPECT_EQ(At(*t.root, "config")->UsageText(),
            "Usage:\n"
            "  vidrune config [flags]\n"
            "\n"
            "Flags:\n"
            "      --api-key string    API key to save\n"
            "      --base-url string   Base URL to save\n"
            "  -h, --help              help for config\n"
            "      --show              Show the saved settings\n"
            "\n"
            "Global Flags:\n"
            "      --output string   Output mode: json (default \"json\")\n");
}

TEST(Help, GroupAndCompletionCommands) {
  Tree t = MakeTree();
  // The fixture adds `list` before `detail`, but the listing is sorted by name.
  EXPECT_EQ(RunTree(*t.root, {"help", "creator"}).out,
            std::string("Creator data\n"
                        "\n"
                        "Usage:\n"
                        "  vidrune creator [command]\n"
                        "\n"
                        "Available Commands:\n"
                        "  detail      One creator\n"
                        "  list        List creators\n"
                        "\n"
                        "Flags:\n"
                        "  -h, --help   help for creator\n"
                        "\n") +
                kGlobalFlags +
                "\n"
                "Use \"vidrune creator [command] --help\" for more information about a command.\n");

  const std::string bash = RunTree(*t.root, {"completion", "bash", "-h"}).out;
  // Cuts the help at its first blank line, which leaves the opening sentence.
  EXPECT_EQ(bash.substr(0, bash.find("\n\n")), "Generate the autocompletion script for the bash shell.");
  EXPECT_NE(bash.find("\tsource <(vidrune completion bash)\n"), std::string::npos);
  // cobra leaves " [flags]" off this one use line only.
  EXPECT_NE(bash.find("Usage:\n  vidrune completion bash\n\nFlags:\n"
                      "  -h, --help              help for bash\n"
                      "      --no-descriptions   disable completion descriptions\n"),
            std::string::npos);
  EXPECT_EQ(At(*t.root, "completion zsh")->UseLine(), "vidrune completion zsh [flags]");
}

TEST(Help, TextsAroundTheUsage) {
  Command root("tool");
  // Long wins over short, trailing white space trimmed.
  auto& a = root.AddCommand(std::make_unique<Command>("a [name]", "short a", "long a \n\t\n"));
  // A handler makes the command runnable, which is what gives it a usage line here.
  a.run = [](Command&, const std::vector<std::string>&) {};
  EXPECT_EQ(a.HelpText().rfind("long a\n\nUsage:\n  tool a [name] [flags]\n", 0), 0u);
  // " [flags]" is appended because the use text lacks it; `b` below already contains it and does
  // not get it twice.
  EXPECT_EQ(a.UseLine(), "tool a [name] [flags]");
  // No texts at all: the usage alone.
  auto& b = root.AddCommand(std::make_unique<Command>("b [flags] <x>"));
  b.run = [](Command&, const std::vector<std::string>&) {};
  EXPECT_EQ(b.HelpText(), "Usage:\n  tool b [flags] <x>\n\nFlags:\n  -h, --help   help for b\n");
  // Not runnable and no subcommands: only the text.
  auto& topic = root.AddCommand(std::make_unique<Command>("topic", "About things"));
  // With neither a handler nor children there is no usage block to print.
  EXPECT_EQ(topic.HelpText(), "About things\n\n");
  // Such a command is listed as a help topic; a long name widens the command column.
  auto& longName = root.AddCommand(std::make_unique<Command>("a-rather-long-name", "Long"));
  longName.run = [](Command&, const std::vector<std::string>&) {};
  // The longest name has 18 characters, so every name in the list is padded to 18 plus a space.
  // `b` has no short text and keeps just the padding. `topic` moves to its own section, where it
  // is shown with its full path.
  EXPECT_EQ(root.UsageText(),
            "Usage:\n"
            "  tool [command]\n"
            "\n"
            "Available Commands:\n"
            "  a                  short a\n"
            "  a-rather-long-name Long\n"
            "  b                  \n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for tool\n"
            "\n"
            "Additional help topics:\n"
            "  tool topic              About things\n"
            "\n"
            "Use \"tool [command] --help\" for more information about a command.\n");
}

TEST(Help, FlagUsageLines) {
  Command c("tool");
  auto& f = c.Flags();
  // The default is shown quoted as Go would do it: the double quote, the tab and the control byte
  // are escaped, while the two-byte letter stays readable.
  f.String("quoted", "a\"b\tc\xc3\xa7\x01", "Quoted default");
  f.Bool("on", true, "Defaults to on");
  f.Int64("big", -7, "Big");
  // The second line of a description is indented to start under the first.
  f.String("multi", "", "First line\nsecond line");
  f.StringArray("tag", "Tags");
  f.String("hid", "x", "Hidden");
  f.MarkHidden("hid");
  // The command has no handler and no children, so nothing follows the "Usage:" heading, yet its
  // flags are still listed.
  EXPECT_EQ(c.UsageText(),
            "Usage:\n"
            "\n"
            "Flags:\n"
            "      --big int           Big (default -7)\n"
            "  -h, --help              help for tool\n"
            "      --multi string      First line\n"
            "                          second line\n"
            "      --on                Defaults to on (default true)\n"
            "      --quoted string     Quoted default (default \"a\\\"b\\tc\xc3\xa7\\x01\")\n"
            "      --tag stringArray   Tags\n");
}

}  // namespace
}  // namespace vidrune::cli::testing
