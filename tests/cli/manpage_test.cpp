// Manual pages: text that roff would misread (a line starting with a dot, backslashes,
// non-ASCII) survives, laid-out paragraphs stay unfilled, and the page links its neighbours.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cli/command.hpp"
#include "cli/manpage.hpp"

namespace vidrune::cli {
namespace {

// Builds small command trees, renders them with ManPages and searches the resulting roff text for
// fragments. Each page carries a file name and a text, and pages come parent first, so the tests
// pick them by index after checking the count. The first test follows a root, a group and a leaf
// through names, escaping, sections and cross references; the second checks where flags marked for
// assistants end up. Hidden commands and flags are planted in the trees to show that they leave no
// trace.
TEST(ManPages, OnePagePerVisibleCommandWithEscapedText) {
  Command root("tool", "Does things");
  root.PersistentFlags().String("base-url", "", "Override base URL");
  auto group = std::make_unique<Command>("creator", "Creator data");
  auto leaf = std::make_unique<Command>("list", "List creators",
                                        ".hidden? no: a line that starts with a dot\n"
                                        "Paths like C:\\dir and quotes → “ok”\n"
                                        "\n"
                                        "Examples:\n"
                                        "  tool creator list --page 2");
  leaf->run = [](Command&, const std::vector<std::string>&) {};
  leaf->Flags().Int64("page", 1, "Page number");
  leaf->Flags().String("secret", "", "");
  leaf->Flags().MarkHidden("secret");
  group->AddCommand(std::move(leaf));
  auto hidden = std::make_unique<Command>("internal", "Not for users");
  hidden->hidden = true;
  // The command is runnable, so the hidden mark is the one thing that keeps it from getting a
  // page.
  hidden->run = [](Command&, const std::vector<std::string>&) {};
  root.AddCommand(std::move(group));
  root.AddCommand(std::move(hidden));

  auto pages = ManPages(root, "tool 1.2.3");
  ASSERT_EQ(pages.size(), 3u);
  // A page is named after the command path joined with dashes, so `tool creator list` becomes
  // tool-creator-list.1.
  EXPECT_EQ(pages[0].fileName, "tool.1");
  EXPECT_EQ(pages[1].fileName, "tool-creator.1");
  EXPECT_EQ(pages[2].fileName, "tool-creator-list.1");

  const std::string& list = pages[2].text;
  // Hyphens are written as \- so that roff prints a plain minus sign instead of a typographic
  // hyphen.
  EXPECT_EQ(list.rfind(".TH \"TOOL\\-CREATOR\\-LIST\" \"1\" \"\" \"tool 1.2.3\" \"User Commands\"\n", 0), 0u) << list;
  EXPECT_NE(list.find(".SH NAME\ntool\\-creator\\-list \\- List creators\n"), std::string::npos);
  EXPECT_NE(list.find(".SH SYNOPSIS\ntool creator list [flags]\n"), std::string::npos);
  // roff reads a leading dot as a request; the zero-width \& in front turns the line back into
  // text.
  EXPECT_NE(list.find("\\&.hidden? no: a line that starts with a dot\n"), std::string::npos);
  // The backslash in C:\dir becomes \e, with "dir" following it directly, and non-ASCII characters
  // become \[uXXXX] escapes.
  EXPECT_NE(list.find("C:\\edir and quotes \\[u2192] \\[u201C]ok\\[u201D]\n"), std::string::npos);
  // A paragraph with indented lines is wrapped in .nf and .fi, which stops roff from joining its
  // lines.
  EXPECT_NE(list.find(".PP\n.nf\nExamples:\n  tool creator list \\-\\-page 2\n.fi\n"), std::string::npos);
  EXPECT_NE(list.find(".TP\n\\fB\\-\\-page\\fR \\fIint\\fR\nPage number\n.br\n(default 1)\n"), std::string::npos);
  EXPECT_EQ(list.find("secret"), std::string::npos);
  EXPECT_NE(list.find(".SH OPTIONS INHERITED FROM PARENT COMMANDS\n.TP\n\\fB\\-\\-base\\-url\\fR"), std::string::npos);
  EXPECT_NE(list.find(".SH SEE ALSO\n\\fBtool\\-creator\\fR(1)\n"), std::string::npos);

  const std::string& group_page = pages[1].text;
  EXPECT_NE(group_page.find(".SH SYNOPSIS\ntool creator [command]\n"), std::string::npos) << group_page;
  EXPECT_NE(group_page.find(".SH COMMANDS\n.TP\n\\fBlist\\fR\nList creators\n"), std::string::npos);
  // The parent comes first and the children follow, separated by commas.
  EXPECT_NE(group_page.find(".SH SEE ALSO\n\\fBtool\\fR(1),\n\\fBtool\\-creator\\-list\\fR(1)\n"), std::string::npos);
  EXPECT_EQ(pages[0].text.find("internal"), std::string::npos);
}

TEST(ManPages, AssistantOptionsHaveTheirOwnSection) {
  Command root("tool", "Does things");
  root.PersistentFlags().Bool("compact", false, "One line");
  root.PersistentFlags().MarkAssistant("compact");
  root.PersistentFlags().Bool("pretty", false, "");
  root.PersistentFlags().MarkHidden("pretty");
  auto leaf = std::make_unique<Command>("wait", "Waits");
  leaf->run = [](Command&, const std::vector<std::string>&) {};
  leaf->Flags().Int64("seconds", 0, "How long");
  leaf->Flags().MarkAssistant("seconds");
  leaf->Flags().Int64("visible", 0, "Shown");
  // The pointer is moved into the tree, so the returned reference is what gives access to the
  // command afterwards.
  Command& added = root.AddCommand(std::move(leaf));

  auto pages = ManPages(root, "tool 1");
  ASSERT_EQ(pages.size(), 2u);
  const std::string& page = pages[1].text;
  const size_t options = page.find(".SH OPTIONS\n");
  const size_t assistant = page.find(".SH ASSISTANT OPTIONS\n");
  ASSERT_NE(assistant, std::string::npos) << page;
  // A missing OPTIONS heading gives npos, the largest size_t, so this comparison fails in that
  // case too.
  EXPECT_LT(options, assistant);
  // Local and inherited assistant options in that section only; plain hidden ones nowhere.
  EXPECT_GT(page.find("seconds"), assistant) << page;
  // The search starts at the assistant heading, so a match elsewhere on the page before it does
  // not count.
  EXPECT_NE(page.find("\\fB\\-\\-compact\\fR", assistant), std::string::npos);
  EXPECT_EQ(page.find("pretty"), std::string::npos);
  // --help lists neither.
  EXPECT_EQ(added.HelpText().find("seconds"), std::string::npos);
  EXPECT_EQ(added.HelpText().find("compact"), std::string::npos);
}

}  // namespace
}  // namespace vidrune::cli
