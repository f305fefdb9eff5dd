// Flag sets and the Go-compatible number parsing and quoting behind the flag messages.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "cli/command.hpp"
#include "cli/internal.hpp"

namespace vidrune::cli {
namespace {

// Runs f and returns the message of the Error it throws, or an empty string when it returns
// normally. Comparing the result with a non-empty text therefore also fails when no error came. An
// exception of another type is not caught here and passes on to the test.
std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

TEST(FlagSet, TypedReadersAndTheirErrors) {
  FlagSet set;
  set.String("name", "def", "");
  set.Int("n", 3, "");
  set.StringArray("tag", "");
  EXPECT_EQ(set.GetString("name"), "def");
  EXPECT_EQ(set.GetInt("n"), 3);
  EXPECT_TRUE(set.GetStringArray("tag").empty());
  EXPECT_FALSE(set.Changed("name"));
  // Asking whether an undeclared flag changed answers false, while the typed readers below throw
  // for an unknown name.
  EXPECT_FALSE(set.Changed("nope"));
  // A reader must match the declared type: "name" was made by String, so GetInt refuses it and
  // does not try to convert "def".
  EXPECT_EQ(errorOf([&] { set.GetInt("name"); }), "trying to get int value of flag of type string");
  EXPECT_EQ(errorOf([&] { set.GetBool("nope"); }), "flag accessed but not defined: nope");
  // Names are unique within a set whatever their type, so "n" cannot be declared again as a string
  // once it is an int.
  EXPECT_EQ(errorOf([&] { set.String("n", "", ""); }), "flag redefined: n");
  EXPECT_EQ(errorOf([&] { set.MarkHidden("nope"); }), "flag \"nope\" does not exist");

  // The pointer is dereferenced unchecked because "name" was declared above.
  Flag& f = *set.Lookup("name");
  detail::SetFlag(f, "x");
  Flag& tags = *set.Lookup("tag");
  // Each SetFlag on a list appends one whole element and commas do not split it: "a,b" and then
  // "c" give two elements, not three.
  detail::SetFlag(tags, "a,b");
  detail::SetFlag(tags, "c");
  EXPECT_TRUE(set.Changed("name"));
  EXPECT_EQ(set.GetStringArray("tag"), (std::vector<std::string>{"a,b", "c"}));
  // Resetting must undo both halves of a flag's state, the value and the changed mark.
  set.ResetAll();
  EXPECT_EQ(set.GetString("name"), "def");
  EXPECT_TRUE(set.GetStringArray("tag").empty());
  EXPECT_FALSE(set.Changed("tag"));
}

// The same two names are declared at several levels with a different value at each, so the value
// read tells which declaration was found.
TEST(FlagSet, CommandLooksUpLocalThenOwnThenAncestorsPersistentFlags) {
  Command root("tool");
  root.PersistentFlags().String("key", "root", "");
  root.PersistentFlags().String("mode", "root", "");
  auto& mid = root.AddCommand(std::make_unique<Command>("mid"));
  // Shadows() states that covering the root's --mode is intended; an unmarked flag with an
  // inherited name is an error.
  mid.PersistentFlags().String("mode", "mid", "").Shadows();
  auto& leaf = mid.AddCommand(std::make_unique<Command>("leaf"));
  leaf.Flags().String("key", "leaf", "").Shadows();
  EXPECT_EQ(leaf.GetString("key"), "leaf");
  // Leaf has no --mode of its own, so the search climbs and stops at mid, before it gets to the
  // root.
  EXPECT_EQ(leaf.GetString("mode"), "mid");
  EXPECT_EQ(mid.GetString("key"), "root");
  EXPECT_FALSE(leaf.Changed("nope"));
  EXPECT_EQ(errorOf([&] { leaf.GetString("nope"); }), "flag accessed but not defined: nope");
  EXPECT_EQ(errorOf([&] { leaf.GetInt("key"); }), "trying to get int value of flag of type string");
}

TEST(GoText, ParseIntLikeStrconv) {
  struct Case {
    std::string in;
    int bits;
    std::string want;  // the value, or the error text
  };
  // The prefix picks the base: a leading 0 means octal, so "010" is 8, and "08" is a syntax error
  // because 8 is no octal digit. Underscores may only stand singly between digits. Text that is
  // well formed but too large for the given bits gets the range error instead.
  const Case cases[] = {
      {"42", 32, "42"},
      {"+5", 32, "5"},
      {"-0", 32, "0"},
      {"010", 32, "8"},
      {"0o17", 32, "15"},
      {"0b101", 32, "5"},
      {"0XfF", 32, "255"},
      {"1_000", 32, "1000"},
      {"-2147483648", 32, "-2147483648"},
      {"-9223372036854775808", 64, "-9223372036854775808"},
      {"2147483648", 32, "strconv.ParseInt: parsing \"2147483648\": value out of range"},
      {"-2147483649", 32, "strconv.ParseInt: parsing \"-2147483649\": value out of range"},
      {"99999999999999999999", 64, "strconv.ParseInt: parsing \"99999999999999999999\": value out of range"},
      {"", 64, "strconv.ParseInt: parsing \"\": invalid syntax"},
      {"-", 64, "strconv.ParseInt: parsing \"-\": invalid syntax"},
      {"0x", 64, "strconv.ParseInt: parsing \"0x\": invalid syntax"},
      {"_1", 64, "strconv.ParseInt: parsing \"_1\": invalid syntax"},
      {"1__0", 64, "strconv.ParseInt: parsing \"1__0\": invalid syntax"},
      {"08", 64, "strconv.ParseInt: parsing \"08\": invalid syntax"},
      {" 1", 64, "strconv.ParseInt: parsing \" 1\": invalid syntax"},
      // Quoting of what was typed, as Go's %q does it.
      {"\xff\n\x7f", 64, "strconv.ParseInt: parsing \"\\xff\\n\\x7f\": invalid syntax"},
      {"\xc3\xa9\xc2\xa0", 64, "strconv.ParseInt: parsing \"\xc3\xa9\\u00a0\": invalid syntax"},
  };
  for (const Case& c : cases) {
    std::string got;
    try {
      // Values and error texts go into one string, so a single column of the table can expect
      // either.
      got = std::to_string(detail::ParseInt(c.in, c.bits));
    } catch (const Error& e) {
      got = e.what();
    }
    EXPECT_EQ(got, c.want) << "input: " << c.in;
  }
}

TEST(GoText, BoolsAndQuotes) {
  for (const char* t : {"1", "t", "T", "true", "TRUE", "True"}) EXPECT_TRUE(detail::ParseBool(t)) << t;
  for (const char* f : {"0", "f", "F", "false", "FALSE", "False"}) EXPECT_FALSE(detail::ParseBool(f)) << f;
  EXPECT_EQ(errorOf([] { detail::ParseBool("yes"); }), "strconv.ParseBool: parsing \"yes\": invalid syntax");
  EXPECT_EQ(detail::GoBackquote("a b"), "`a b`");
  // Backquotes cannot hold a backquote, so such text falls back to double quotes.
  EXPECT_EQ(detail::GoBackquote("a`b"), "\"a`b\"");
  EXPECT_EQ(detail::GoQuoteRune('\''), "'\\''");
}

}  // namespace
}  // namespace vidrune::cli
