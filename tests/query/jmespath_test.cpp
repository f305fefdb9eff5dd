// Tables of (expression, document, expected result or error kind), grouped by expression type and
// function. Most cases follow the public compliance vectors of the query language; the rest cover
// what matters to us: exact 64-bit integers, member order, unicode, error texts and hostile input.
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "output/output.hpp"
#include "platform/error.hpp"
#include "query/jmespath.hpp"

namespace vidrune::query {
namespace {

// Runs query expressions against JSON documents and compares the outcome with an expected value or
// error text. Tables of groups go through Check, which parses a document once, calls Search for
// each expression, and judges values with Same and failures by the start of the message. Where
// number spelling, member order or full error wording matters, later tests bypass that helper and
// compare dump(), EncodeCompact() or what() directly. Further tests cover nesting depth, wide
// objects and limits on result size. No test changes anything another one reads, so each can run
// alone or in any order.
struct Case {
  std::string expression;
  std::string expected;  // JSON text, or "error: <kind>" for a failure of that kind
};

// One document in JSON text with the expressions to run against it. Sharing the document keeps
// related cases together and means it is parsed once per group.
struct Group {
  std::string given;
  std::vector<Case> cases;
};

// Numbers equal by value (1 == 1.0), but integers exactly; objects in any member order.
bool Same(const Json& a, const Json& b) {
  // Numbers must be handled before the type comparison below, because the library gives signed,
  // unsigned and floating values different types and would otherwise report 1 and 1.0 as
  // different.
  if (a.is_number() && b.is_number()) {
    // Going through double here would hide lost digits: 18446744073709551615 and
    // 18446744073709551614 both round to 2^64 and would look equal.
    if (a.is_number_integer() && b.is_number_integer()) return a == b;
    // Reached when at least one side is a floating value, so an expected "-1500.0" also accepts
    // -1500. Cases that care whether a result is spelled 2 or 2.0 have to compare text instead.
    return a.get<double>() == b.get<double>();
  }
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    // With the sizes equal, the index loop stays within both arrays, and a longer result can't
    // pass by matching just the first elements.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (!Same(a[i], b[i])) return false;
    return true;
  }
  if (a.is_object()) {
    // Equal sizes plus finding each key of a in b prove that the key sets match, so no second pass
    // from b to a is needed.
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      // Looking the member up by key is what makes the order irrelevant. A wrong member order
      // therefore goes unnoticed here and is covered by the QueryOrder test.
      auto other = b.find(it.key());
      if (other == b.end() || !Same(it.value(), *other)) return false;
    }
    return true;
  }
  // What remains is strings, booleans and null, where the library's own equality is already exact.
  return a == b;
}

// Uses non-fatal checks throughout, so one failing expression is reported and the remaining cases
// and groups still run.
void Check(const std::vector<Group>& groups) {
  for (const Group& g : groups) {
    // Sits outside the try blocks: a document that doesn't parse throws out of Check and ends the
    // whole test, so a typing error in a table can't pass for an expected query failure.
    Json data = Json::parse(g.given);
    for (const Case& c : g.cases) {
      // Names the expression in any failure reported during this pass of the loop; without it the
      // output would point at the same few lines for each row of a table.
      SCOPED_TRACE("expression: " + c.expression);
      // Searching backwards from position 0 can match at the very start and nowhere else, so this
      // is a prefix test. It can't be confused with an expected value, since no JSON text begins
      // with the letter e.
      if (c.expected.rfind("error: ", 0) == 0) {
        // Seven is the length of "error: ", so "error: invalid type" leaves "invalid type", the
        // part that is compared with the message.
        std::string kind = c.expected.substr(7);
        try {
          Json got = Search(c.expression, data);
          // Reaching this line means that the expression was accepted. The value is printed
          // because it usually shows which rule was too lenient.
          ADD_FAILURE() << "expected " << kind << ", got " << got.dump();
        } catch (const Error& e) {
          // The message has to start with "query: " and the kind; whatever follows, such as a
          // position or token, is ignored. For "syntax error" the text "query: syntax error at
          // position 3: ..." passes. rfind returns 0 on a match and npos otherwise.
          EXPECT_EQ(std::string(e.what()).rfind("query: " + kind, 0), 0u) << e.what();
        }
        // Skips the value comparison below, which would try to parse the "error: ..." text as
        // JSON.
        continue;
      }
      try {
        Json got = Search(c.expression, data);
        Json want = Json::parse(c.expected);
        // Same returns just true or false, so both values are written out to make a mismatch
        // readable.
        EXPECT_TRUE(Same(got, want)) << "got " << got.dump() << ", want " << want.dump();
      } catch (const Error& e) {
        // Handles Error alone. An exception of another type leaves Check and fails the test at
        // once, without running the rows that follow.
        ADD_FAILURE() << "unexpected error: " << e.what();
      }
    }
  }
}

// These five constants share the "error: " prefix that sends Check down its failure branch. The
// text after it must match the wording in the thrown message exactly, so changing that wording
// means changing it here too.
const char* kSyntax = "error: syntax error";
const char* kType = "error: invalid type";
const char* kArity = "error: invalid arity";
const char* kUnknown = "error: unknown function";
const char* kValue = "error: invalid value";

// Looking up a name in something that isn't an object, or a name that isn't there, gives null
// instead of an error, and null passes on through further steps: bad.morebad.morebad is still
// null. Spaces, tabs and line breaks around the dots make no difference.
TEST(QueryIdentifiers, FieldsAndSubExpressions) {
  Check({
      {R"({"foo": {"bar": {"baz": "correct"}}})",
       {{"foo", R"({"bar": {"baz": "correct"}})"},
        {"foo.bar", R"({"baz": "correct"})"},
        {"foo.bar.baz", R"("correct")"},
        {"foo\n.\nbar\n.baz", R"("correct")"},
        {"foo . bar . baz", R"("correct")"},
        {"foo\t.\tbar\t.\tbaz", R"("correct")"},
        {"foo\r\n.\r\nbar\r\n.\r\nbaz", R"("correct")"},
        {"foo.bar.baz.bad", "null"},
        {"foo.bad", "null"},
        {"bad.morebad.morebad", "null"}}},
      {R"(["one", "two", "three"])", {{"one", "null"}, {"one.two", "null"}}},
      {R"({"foo": {"1": ["one", "two", "three"], "-1": "bar"}})",
       {{R"(foo."1")", R"(["one", "two", "three"])"},
        {R"(foo."1"[0])", R"("one")"},
        {R"(foo."-1")", R"("bar")"}}},
      {R"({"foo.bar": "dot", "foo bar": "space", "foo\nbar": "newline", "foo\"bar": "doublequote",
          "c:\\\\windows\\path": "windows", "/unix/path": "unix", "\"\"\"": "threequotes",
          "bar": {"baz": "qux"}, "☯": true, "_a1": 1})",
       {{R"("foo.bar")", R"("dot")"},
        {R"("foo bar")", R"("space")"},
        {R"("foo\nbar")", R"("newline")"},
        {R"("foo\"bar")", R"("doublequote")"},
        {R"("c:\\\\windows\\path")", R"("windows")"},
        {R"("/unix/path")", R"("unix")"},
        {R"("\"\"\"")", R"("threequotes")"},
        {R"("bar"."baz")", R"("qux")"},
        {R"("\u262f")", "true"},
        {R"("☯")", "true"},
        {"_a1", "1"},
        {R"("\u")", kSyntax},
        {R"("foo)", kSyntax}}},
  });
}

// Negative indexes count from the end: with three elements, -1 is "two", -3 is "zero" and -4 falls
// outside, giving null. An index too large for 64 bits must behave as out of range as well;
// wrapping it round could select a real element, and rejecting it would turn valid syntax into an
// error. Indexing an object gives null.
TEST(QueryIndexes, IndexesAndFlatten) {
  // Flatten opens one level of lists, and nulls don't survive it. For [1, null, [2, null], [[3]]]
  // the result of a[] is [1, 2, [3]], and a second [] opens the remaining list to give [1, 2, 3].
  // Whatever follows [] runs on each element, and null results are dropped: foo[][1] skips the
  // one-element lists. foo[][0] yields strings, so indexing once more gives null for each of them
  // and an empty list overall.
  Check({
      {R"({"foo": {"bar": ["zero", "one", "two"]}})",
       {{"foo.bar[0]", R"("zero")"},
        {"foo.bar[2]", R"("two")"},
        {"foo.bar[3]", "null"},
        {"foo.bar[-1]", R"("two")"},
        {"foo.bar[-3]", R"("zero")"},
        {"foo.bar[-4]", "null"},
        {"foo[0]", "null"},
        {"foo.bar[99999999999999999999]", "null"},
        {"foo.bar[-99999999999999999999]", "null"}}},
      {R"({"foo": [{"bar": "one"}, {"bar": "two"}, {"bar": "three"}, {"notbar": "four"}]})",
       {{"foo.bar", "null"},
        {"foo[0].bar", R"("one")"},
        {"foo[3].notbar", R"("four")"},
        {"foo[3].bar", "null"},
        {"foo[4]", "null"}}},
      {R"(["one", "two", "three"])", {{"[0]", R"("one")"}, {"[-1]", R"("three")"}}},
      {R"({"reservations": [{"instances": [{"foo": 1}, {"foo": 2}]}]})",
       {{"reservations[].instances[].foo", "[1, 2]"},
        {"reservations[].instances[].bar", "[]"},
        {"reservations[].notinstances[].foo", "[]"}}},
      {R"({"reservations": [{
            "instances": [
              {"foo": [{"bar": 1}, {"bar": 2}, {"notbar": 3}, {"bar": 4}]},
              {"foo": [{"bar": 5}, {"bar": 6}, {"notbar": [7]}, {"bar": 8}]},
              {"foo": "bar"},
              {"notfoo": [{"bar": 20}, {"bar": 21}, {"notbar": [7]}, {"bar": 22}]},
              {"bar": [{"baz": [1]}, {"baz": [2]}, {"baz": [3]}, {"baz": [4]}]},
              {"baz": [{"baz": [1, 2]}, {"baz": []}, {"baz": []}, {"baz": [3, 4]}]},
              {"qux": [{"baz": []}, {"baz": [1, 2, 3]}, {"baz": [4]}, {"baz": []}]}
            ]}, {
            "instances": [
              {"a": [{"bar": 1}, {"bar": 2}, {"notbar": 3}, {"bar": 4}]},
              {"notfoo": [{"bar": 23}, {"bar": 24}, {"notbar": [7]}, {"bar": 25}]},
              {"qux": [{"baz": []}, {"baz": [1, 2, 3]}, {"baz": [4]}, {"baz": []}]}
            ]}]})",
       {{"reservations[].instances[].foo[].bar", "[1, 2, 4, 5, 6, 8]"},
        {"reservations[].instances[].foo[].baz", "[]"},
        {"reservations[].instances[].notfoo[].bar", "[20, 21, 22, 23, 24, 25]"},
        {"reservations[].instances[].notfoo[].notbar", "[[7], [7]]"},
        {"reservations[].instances[].foo[].notbar", "[3, [7]]"},
        {"reservations[].instances[].bar[].baz", "[[1], [2], [3], [4]]"},
        {"reservations[].instances[].baz[].baz", "[[1, 2], [], [], [3, 4]]"},
        {"reservations[].instances[].qux[].baz", "[[], [1, 2, 3], [4], [], [], [1, 2, 3], [4], []]"},
        {"reservations[].instances[].qux[].baz[]", "[1, 2, 3, 4, 1, 2, 3, 4]"}}},
      {R"({"foo": [[["one", "two"], ["three", "four"]], [["five", "six"], ["seven", "eight"]],
                   [["nine"], ["ten"]]]})",
       {{"foo[]", R"([["one", "two"], ["three", "four"], ["five", "six"], ["seven", "eight"],
                      ["nine"], ["ten"]])"},
        {"foo[][0]", R"(["one", "three", "five", "seven", "nine", "ten"])"},
        {"foo[][1]", R"(["two", "four", "six", "eight"])"},
        {"foo[][0][0]", "[]"},
        {"foo[][0][0][100]", "[]"},
        {"foo[][]", R"(["one", "two", "three", "four", "five", "six", "seven", "eight", "nine",
                       "ten"])"}}},
      {R"({"a": [1, null, [2, null], [[3]]], "s": "text"})",
       {{"a[]", "[1, 2, [3]]"},
        {"a[][]", "[1, 2, 3]"},
        {"s[]", "null"},
        {"missing[]", "null"}}},
  });
}

// Bounds outside the list are clamped as in Python: foo[10:-20:-1] starts at the last element and
// runs past the first, giving all ten values reversed, while foo[10:-20] is empty. A stop of -5
// means index 5 here, so foo[:-5:-1] gives 9, 8, 7, 6. Steps at the ends of the 64-bit range must
// give one element; adding such a step to an index without care would overflow. A step of 0 is an
// invalid value, but a fourth part is a syntax error.
TEST(QuerySlices, PythonStyleBounds) {
  // A slice starts a projection, so a name after it applies to each selected element and nulls are
  // dropped: foo[:2].a is [1, 2], while foo[:2].a.b is empty because numbers have no members.
  // Slicing something that isn't a list gives null, not an empty list.
  Check({
      {R"({"foo": [0, 1, 2, 3, 4, 5, 6, 7, 8, 9], "bar": {"baz": 1}})",
       {{"bar[0:10]", "null"},
        {"foo[0:10:1]", "[0, 1, 2, 3, 4, 5, 6, 7, 8, 9]"},
        {"foo[0:10]", "[0, 1, 2, 3, 4, 5, 6, 7, 8, 9]"},
        {"foo[0:10:]", "[0, 1, 2, 3, 4, 5, 6, 7, 8, 9]"},
        {"foo[0::1]", "[0, 1, 2, 3, 4, 5, 6, 7, 8, 9]"},
        {"foo[::]", "[0, 1, 2, 3, 4, 5, 6, 7, 8, 9]"},
        {"foo[:]", "[0, 1, 2, 3, 4, 5, 6, 7, 8, 9]"},
        {"foo[1:9]", "[1, 2, 3, 4, 5, 6, 7, 8]"},
        {"foo[0:10:2]", "[0, 2, 4, 6, 8]"},
        {"foo[5:]", "[5, 6, 7, 8, 9]"},
        {"foo[5::2]", "[5, 7, 9]"},
        {"foo[::-1]", "[9, 8, 7, 6, 5, 4, 3, 2, 1, 0]"},
        {"foo[1::2]", "[1, 3, 5, 7, 9]"},
        {"foo[10:0:-1]", "[9, 8, 7, 6, 5, 4, 3, 2, 1]"},
        {"foo[10:5:-1]", "[9, 8, 7, 6]"},
        {"foo[8:2:-2]", "[8, 6, 4]"},
        {"foo[0:20]", "[0, 1, 2, 3, 4, 5, 6, 7, 8, 9]"},
        {"foo[10:-20:-1]", "[9, 8, 7, 6, 5, 4, 3, 2, 1, 0]"},
        {"foo[10:-20]", "[]"},
        {"foo[-4:-1]", "[6, 7, 8]"},
        {"foo[:-5:-1]", "[9, 8, 7, 6]"},
        {"foo[-1:-11:-3]", "[9, 6, 3, 0]"},
        {"foo[::9223372036854775807]", "[0]"},
        {"foo[::-9223372036854775808]", "[9]"},
        {"foo[-99999999999999999999:99999999999999999999]", "[0, 1, 2, 3, 4, 5, 6, 7, 8, 9]"},
        {"foo[8:2:0]", kValue},
        {"foo[::0]", kValue},
        {"foo[8:2:0:1]", kSyntax},
        {"foo[8:2&]", kSyntax},
        {"foo[1 2]", kSyntax}}},
      {R"({"foo": [{"a": 1}, {"a": 2}, {"a": 3}],
          "bar": [{"a": {"b": 1}}, {"a": {"b": 2}}, {"a": {"b": 3}}]})",
       {{"foo[:2].a", "[1, 2]"},
        {"foo[:2].b", "[]"},
        {"foo[:2].a.b", "[]"},
        {"bar[::-1].a.b", "[3, 2, 1]"},
        {"bar[:2].a.b", "[1, 2]"}}},
      {R"([{"a": 1}, {"a": 2}, {"a": 3}])",
       {{"[:]", R"([{"a": 1}, {"a": 2}, {"a": 3}])"},
        {"[:2].a", "[1, 2]"},
        {"[::-1].a", "[3, 2, 1]"},
        {"[:2].b", "[]"}}},
  });
}

// Steps after a wildcard run per element: foo.*.notbaz[0] takes the first letter of each list,
// giving ["a", "d"], and a pipe is needed to index the collected result instead. Each further *
// opens a nested projection. In foo.*.*.* the strings and lists reached have no members, so their
// nulls vanish and leave [], while other5 still yields [[1, 2, 3]]. Empty inner lists stay,
// because an empty list isn't null.
TEST(QueryProjections, WildcardsAndStoppingRules) {
  // A wildcard on the wrong type gives null, but one on the right type with no surviving results
  // gives []: for {"type": "object"}, [*] is null and *.foo is []. A multi-select can bring null
  // back: *.["0"] builds a list for the string "object" whose one entry is null, hence [[null]].
  // Comparators and || end a projection, so a.*.b.c == `[1, 2]` compares the whole collected list
  // once and gives true.
  Check({
      {R"({"foo": {"bar": {"baz": "one"}, "other": {"baz": "two"}, "other2": {"baz": "three"},
                   "other3": {"notbaz": ["a", "b", "c"]}, "other4": {"notbaz": ["d", "e", "f"]},
                   "other5": {"other": {"a": 1, "b": 2, "c": 3}}}})",
       {{"foo.*.baz", R"(["one", "two", "three"])"},
        {"foo.bar.*", R"(["one"])"},
        {"foo.*.notbaz", R"([["a", "b", "c"], ["d", "e", "f"]])"},
        {"foo.*.notbaz[0]", R"(["a", "d"])"},
        {"foo.*.notbaz[-1]", R"(["c", "f"])"},
        {"foo.*", R"([{"baz": "one"}, {"baz": "two"}, {"baz": "three"},
                      {"notbaz": ["a", "b", "c"]}, {"notbaz": ["d", "e", "f"]},
                      {"other": {"a": 1, "b": 2, "c": 3}}])"},
        {"foo.*.*", R"([["one"], ["two"], ["three"], [["a", "b", "c"]], [["d", "e", "f"]],
                        [{"a": 1, "b": 2, "c": 3}]])"},
        {"foo.*.*.*", "[[], [], [], [], [], [[1, 2, 3]]]"},
        {"foo.*.*.*.*", "[[], [], [], [], [], [[]]]"},
        {"foo.*.notbaz | [*]", R"([["a", "b", "c"], ["d", "e", "f"]])"},
        {"foo.*.notbaz[]", R"(["a", "b", "c", "d", "e", "f"])"}}},
      {R"({"top1": {"sub1": {"foo": "one"}}, "top2": {"sub1": {"foo": "two"}},
          "top3": {"sub3": {"notfoo": "notfoo"}}})",
       {{"*", R"([{"sub1": {"foo": "one"}}, {"sub1": {"foo": "two"}}, {"sub3": {"notfoo": "notfoo"}}])"},
        {"*.sub1", R"([{"foo": "one"}, {"foo": "two"}])"},
        {"*.*", R"([[{"foo": "one"}], [{"foo": "two"}], [{"notfoo": "notfoo"}]])"},
        {"*.*.foo", R"([["one"], ["two"], []])"},
        {"*.sub1.foo", R"(["one", "two"])"}}},
      {R"({"foo": [{"bar": "one"}, {"bar": "two"}, {"bar": "three"}, {"notbar": "four"}]})",
       {{"foo[*].bar", R"(["one", "two", "three"])"},
        {"foo[*].notbar", R"(["four"])"},
        {"foo[*]", R"([{"bar": "one"}, {"bar": "two"}, {"bar": "three"}, {"notbar": "four"}])"},
        {"foo[*].bar | [0]", R"("one")"},
        {"foo[*].bar || `1`", R"(["one", "two", "three"])"},
        {"foo[*].bar == `null`", "false"},
        {"foo.*", "null"}}},
      {R"({"foo": [[["one", "two"], ["three", "four"]], [["five", "six"], ["seven", "eight"]],
                   [["nine"], ["ten"]]]})",
       {{"foo[*][0]", R"([["one", "two"], ["five", "six"], ["nine"]])"},
        {"foo[*][0][0]", R"(["one", "five", "nine"])"},
        {"foo[*][1][1]", R"(["four", "eight"])"},
        {"foo[*][2]", "[]"},
        {"foo[*][2][2]", "[]"},
        {"bar[*]", "null"},
        {"bar[*].baz[*]", "null"}}},
      {R"({"foo": [{"bar": [{"kind": "basic"}, {"kind": "intermediate"}]},
                   {"bar": [{"kind": "advanced"}, {"kind": "expert"}]}, {"bar": "string"}]})",
       {{"foo[*].bar[*].kind", R"([["basic", "intermediate"], ["advanced", "expert"]])"},
        {"foo[*].bar[0].kind", R"(["basic", "advanced"])"},
        {"foo[*].bar[*].kind[]", R"(["basic", "intermediate", "advanced", "expert"])"},
        {"foo[*].bar[*] | [0]", R"([{"kind": "basic"}, {"kind": "intermediate"}])"}}},
      {R"({"type": "object"})",
       {{"*", R"(["object"])"},
        {"*.*", "[]"},
        {"*.foo", "[]"},
        {"*[0]", "[]"},
        {"[]", "null"},
        {"[0]", "null"},
        {"[*]", "null"},
        {R"(*.["0"])", "[[null]]"},
        {"[*].bar", "null"},
        {"[*][0]", "null"},
        {"foo.[*]", "null"}}},
      {"[]", {{"*||*|*|*", "null"}, {"*[]||[*]", "[]"}, {"[*.*]", "[null]"}}},
      // Everything after `.*` up to a pipe, flatten, comparator, `||` or `&&` belongs to the
      // projection, as after `*` and `[*]`.
      {R"({"a": {"x": {"b": {"c": 1}}, "y": {"b": {"c": 2}}, "z": {"b": null}}, "": {"bar": {"baz": 123}}})",
       {{"a.*.b.c", "[1, 2]"},
        {"a.*.b.*", "[[1], [2]]"},
        {"a.*.b[?c]", "[]"},
        {"a.*.b | [0].c", "1"},
        {"*.bar.baz", "[123]"},
        {"a.*.b.c == `[1, 2]`", "true"}}},
  });
}

// A filter keeps an element when its condition is a true value, not strictly the boolean true, so
// foo[?key] keeps 0 but drops false and null. Ordering a number against a string gives null, so
// foo[?age > '25'] selects nothing and raises no error. Nulls can also disappear after the filter:
// {"key": null} passes key != `true`, yet the following .key drops it, leaving seven values.
TEST(QueryFilters, ComparisonsAndProjections) {
  // A filter starts its own projection, so after reservations[] the matches stay grouped per
  // reservation as [[...]], and a further [] is needed to merge them. In foo[?bar==`1`].bar[0] the
  // index applies to each number, not to the collected list, which gives an empty list. Filtering
  // a string gives null. Names inside the brackets are looked up in the element, with @ standing
  // for that element.
  Check({
      {R"({"foo": [{"name": "a"}, {"name": "b"}]})",
       {{"foo[?name == 'a']", R"([{"name": "a"}])"},
        {"foo[?name == `\"a\"`].name", R"(["a"])"},
        {"foo[?name != 'a'] | [0].name", R"("b")"}}},
      {R"({"foo": [0, 1], "bar": [2, 3]})", {{"*[?[0] == `0`]", "[[], []]"}}},
      {R"({"foo": [{"first": "foo", "last": "bar"}, {"first": "foo", "last": "foo"},
                   {"first": "foo", "last": "baz"}]})",
       {{"foo[?first == last]", R"([{"first": "foo", "last": "foo"}])"},
        {"foo[?first == last].first", R"(["foo"])"}}},
      {R"({"foo": [{"age": 20}, {"age": 25}, {"age": 30}]})",
       {{"foo[?age > `25`]", R"([{"age": 30}])"},
        {"foo[?age >= `25`]", R"([{"age": 25}, {"age": 30}])"},
        {"foo[?age > `30`]", "[]"},
        {"foo[?age < `25`]", R"([{"age": 20}])"},
        {"foo[?age <= `25`]", R"([{"age": 20}, {"age": 25}])"},
        {"foo[?age == `20`]", R"([{"age": 20}])"},
        {"foo[?age == `20.0`]", R"([{"age": 20}])"},
        {"foo[?age != `20`]", R"([{"age": 25}, {"age": 30}])"},
        {"foo[?age > `24.5`].age", "[25, 30]"},
        {"foo[?age > '25']", "[]"},
        {"foo[?`true`]", R"([{"age": 20}, {"age": 25}, {"age": 30}])"},
        {"foo[?age]", R"([{"age": 20}, {"age": 25}, {"age": 30}])"},
        {"foo[?!age]", "[]"},
        {"foo[?age > `20` && age < `30`]", R"([{"age": 25}])"},
        {"foo[?age < `21` || age > `29`].age", "[20, 30]"}}},
      {R"({"foo": [{"top": {"first": "foo", "last": "bar"}}, {"top": {"first": "foo", "last": "foo"}},
                   {"top": {"first": "foo", "last": "baz"}}]})",
       {{"foo[?top.first == top.last]", R"([{"top": {"first": "foo", "last": "foo"}}])"},
        {R"(foo[?top == `{"last": "bar", "first": "foo"}`])",
         R"([{"top": {"first": "foo", "last": "bar"}}])"}}},
      {R"({"foo": [{"key": true}, {"key": false}, {"key": 0}, {"key": 1}, {"key": [0]},
                   {"key": {"bar": [0]}}, {"key": null}, {"key": [1]}, {"key": {"a": 2}}]})",
       {{"foo[?key == `true`]", R"([{"key": true}])"},
        {"foo[?key == `false`]", R"([{"key": false}])"},
        {"foo[?key == `0`]", R"([{"key": 0}])"},
        {"foo[?key == `[0]`]", R"([{"key": [0]}])"},
        {R"(foo[?key == `{"bar": [0]}`])", R"([{"key": {"bar": [0]}}])"},
        {"foo[?key == `null`]", R"([{"key": null}])"},
        {"foo[?`[1]` == key]", R"([{"key": [1]}])"},
        {"foo[?key != `true`].key", R"([false, 0, 1, [0], {"bar": [0]}, [1], {"a": 2}])"},
        {"foo[?key != `null`].key", R"([true, false, 0, 1, [0], {"bar": [0]}, [1], {"a": 2}])"},
        {"foo[?key != `{\"a\":2}`].key", R"([true, false, 0, 1, [0], {"bar": [0]}, [1]])"},
        {"foo[?key].key", R"([true, 0, 1, [0], {"bar": [0]}, [1], {"a": 2}])"}}},
      {R"({"reservations": [{"instances": [{"foo": 1, "bar": 2}, {"foo": 1, "bar": 3},
                                           {"foo": 1, "bar": 2}, {"foo": 2, "bar": 1}]}]})",
       {{"reservations[].instances[?bar==`1`]", R"([[{"foo": 2, "bar": 1}]])"},
        {"reservations[].instances[?bar==`1`][]", R"([{"foo": 2, "bar": 1}])"},
        {"reservations[*].instances[?foo==`1`].bar", "[[2, 3, 2]]"}}},
      {R"({"baz": "other", "foo": [{"bar": 1}, {"bar": 2}, {"bar": 3}, {"bar": 4}, {"bar": 1, "baz": 2}]})",
       {{"foo[?bar==`1`].bar[0]", "[]"}, {"foo[?baz].baz", "[2]"}, {"baz[?a]", "null"}}},
      {R"({"foo": [{"a": 1, "b": {"c": "x"}}, {"a": 1, "b": {"c": "y"}}, {"a": 1, "b": {"c": "z"}},
                   {"a": 2, "b": {"c": "z"}}, {"a": 1, "baz": 2}]})",
       {{"foo[?a==`1`].b.c", R"(["x", "y", "z"])"}}},
      {R"([{"a": "x", "n": 1}, {"a": "y", "n": 2}])",
       {{"[?a == 'x'].n", "[1]"}, {"[?n > `1`] | [0].a", R"("y")"}, {"[?@.n == `2`].a", R"(["y"])"}}},
  });
}

// The ordering operators give null unless both sides are numbers, even for two strings, while ==
// and != accept any types. Large integers are compared exactly: big and big2 differ by one and
// would both become 2^64 as doubles. Comparing big with neg also mixes an unsigned and a signed
// 64-bit value, where a plain cast to either type would give the wrong order.
TEST(QueryComparators, OrderingOnlyOnNumbers) {
  // Comparisons group from the left: one == `1` == `true` first yields true and then compares true
  // with true. Grouped from the right it would compare 1 with false and fail. They bind more
  // tightly than && and ||. Objects are equal in any member order and with 1 against 1.0, but an
  // extra member or a different list order makes the values unequal.
  Check({
      {R"({"one": 1, "two": 2, "three": 3, "emptylist": [], "boolvalue": false, "s": "a",
          "f": 1.0, "big": 18446744073709551615, "big2": 18446744073709551614,
          "neg": -9223372036854775808})",
       {{"one < two", "true"},
        {"one <= two", "true"},
        {"one == one", "true"},
        {"one == two", "false"},
        {"one > two", "false"},
        {"one >= two", "false"},
        {"one != two", "true"},
        {"one == f", "true"},
        {"one != f", "false"},
        {"emptylist < one", "null"},
        {"emptylist < nullvalue", "null"},
        {"emptylist < boolvalue", "null"},
        {"one < boolvalue", "null"},
        {"s < 'b'", "null"},
        {"s == 'a'", "true"},
        {"emptylist == `[]`", "true"},
        {"boolvalue == `false`", "true"},
        {"nullvalue == `null`", "true"},
        {"one == '1'", "false"},
        {"big > big2", "true"},
        {"big == big2", "false"},
        {"neg < one", "true"},
        {"big > neg", "true"},
        {"one < two && three > one", "true"},
        {"one < two || three < one", "true"},
        {"two < one || three < one", "false"},
        {"one == `1` == `true`", "true"},
        {R"(`{"a": 1, "b": [1, 2]}` == `{"b": [1.0, 2], "a": 1}`)", "true"},
        {R"(`{"a": 1}` == `{"a": 1, "b": 2}`)", "false"},
        {"`[1, 2]` == `[2, 1]`", "false"}}},
  });
}

// && and || return one of their operands instead of a boolean: True && Number is 5, and Number &&
// EmptyList is []. Null, false, and an empty string, list or object count as false. Zero counts as
// true, unlike in C++, so !Zero is false and !!Zero is true.
TEST(QueryBooleans, OrAndNotAndTruth) {
  // && binds more tightly than ||, so Number || True && False reads as Number || (True && False)
  // and gives 5, while the form with parentheses round the first two gives false. The ! operator
  // applies to what directly follows it, which is why !True && False and !(True && False) differ.
  Check({
      {R"({"outer": {"foo": "foo", "bar": "bar", "bool": false, "empty_list": [], "empty_string": ""}})",
       {{"outer.foo || outer.bar", R"("foo")"},
        {"outer.foo||outer.bar", R"("foo")"},
        {"outer.bad || outer.foo", R"("foo")"},
        {"outer.bad || outer.alsobad", "null"},
        {"outer.empty_string || outer.foo", R"("foo")"},
        {"outer.nokey || outer.bool || outer.empty_list || outer.empty_string || outer.foo", R"("foo")"}}},
      {R"({"True": true, "False": false, "Number": 5, "EmptyList": [], "Zero": 0, "EmptyObj": {}})",
       {{"True && False", "false"},
        {"False && True", "false"},
        {"True && True", "true"},
        {"True && Number", "5"},
        {"Number && True", "true"},
        {"Number && EmptyList", "[]"},
        {"EmptyList && True", "[]"},
        {"True || False", "true"},
        {"False || False", "false"},
        {"Number || EmptyList", "5"},
        {"Number || True && False", "5"},
        {"(Number || True) && False", "false"},
        {"Number || (True && False)", "5"},
        {"!True", "false"},
        {"!False", "true"},
        {"!Number", "false"},
        {"!EmptyList", "true"},
        {"!EmptyObj", "true"},
        {"True && !False", "true"},
        {"!True && False", "false"},
        {"!(True && False)", "true"},
        {"!Zero", "false"},
        {"!!Zero", "true"},
        {"!Missing", "true"}}},
  });
}

// Unlike a projection, a multi-select keeps nulls, so its list has one entry per expression and
// its object one member per key: foo.[bar,noexist] is ["bar", null]. Applied to null it gives null
// as a whole, so foo.badkey.{...} doesn't produce an object full of nulls.
TEST(QueryMultiSelect, ListsAndHashes) {
  // Keys may be quoted, and a quoted "foo.bar" becomes a single member name in the result. Each
  // member's expression starts from the same current value, so one member can't refer to another.
  // After a projection one list or object is built per element: [*].instances[*] keeps the
  // grouping by reservation, while the [] form gives one flat list.
  Check({
      {R"({"foo": {"bar": "bar", "baz": "baz", "qux": "qux",
                   "nested": {"one": {"a": "first", "b": "second", "c": "third"},
                              "two": {"a": "first", "b": "second", "c": "third"},
                              "three": {"a": "first", "b": "second", "c": {"inner": "third"}}}},
          "bar": 1, "baz": 2, "qux\"": 3})",
       {{"foo.{bar: bar}", R"({"bar": "bar"})"},
        {R"(foo.{"bar": bar})", R"({"bar": "bar"})"},
        {R"(foo.{"foo.bar": bar})", R"({"foo.bar": "bar"})"},
        {"foo.{bar: bar, baz: baz}", R"({"bar": "bar", "baz": "baz"})"},
        {R"({"baz": baz, "qux\"": "qux\""})", R"({"baz": 2, "qux\"": 3})"},
        {"foo.{bar:bar,baz:baz}", R"({"bar": "bar", "baz": "baz"})"},
        {"foo.{bar: bar, noexist: noexist}", R"({"bar": "bar", "noexist": null})"},
        {"foo.badkey.{nokey: nokey, alsonokey: alsonokey}", "null"},
        {"foo.nested.*.{a: a,b: b}",
         R"([{"a": "first", "b": "second"}, {"a": "first", "b": "second"}, {"a": "first", "b": "second"}])"},
        {"foo.nested.three.{a: a, cinner: c.inner}", R"({"a": "first", "cinner": "third"})"},
        {"foo.nested.three.{a: a, c: c.inner.bad.key}", R"({"a": "first", "c": null})"},
        {"{bar: bar, baz: baz}", R"({"bar": 1, "baz": 2})"},
        {"{no: no, exist: exist}", R"({"no": null, "exist": null})"},
        {"foo.[bar]", R"(["bar"])"},
        {"foo.[bar,baz]", R"(["bar", "baz"])"},
        {"foo.[bar,noexist]", R"(["bar", null])"},
        {"foo.[noexist,alsonoexist]", "[null, null]"},
        {"[bar, baz]", "[1, 2]"},
        {"missing.[a]", "null"},
        {"[`1`, 'two', @.bar]", R"([1, "two", 1])"}}},
      {R"({"foo": {"bar": 1, "baz": [2, 3, 4]}})",
       {{"foo.[bar,baz[0]]", "[1, 2]"},
        {"foo.[bar,baz[3]]", "[1, null]"},
        {"foo.[bar[0],baz[3]]", "[null, null]"}}},
      {R"({"foo": {"bar": {"baz": [{"one": 1}, {"two": 2}]}, "ignoreme": 1, "includeme": true}})",
       {{"foo.{bar: bar.baz[1],includeme: includeme}", R"({"bar": {"two": 2}, "includeme": true})"},
        {R"(foo.{"bar.baz.two": bar.baz[1].two, includeme: includeme})",
         R"({"bar.baz.two": 2, "includeme": true})"}}},
      {R"({"reservations": [{"instances": [{"id": "id1", "name": "first"}, {"id": "id2", "name": "second"}]},
                            {"instances": [{"id": "id3", "name": "third"}, {"id": "id4", "name": "fourth"}]}]})",
       {{"reservations[*].instances[*].{id: id, name: name}",
         R"([[{"id": "id1", "name": "first"}, {"id": "id2", "name": "second"}],
             [{"id": "id3", "name": "third"}, {"id": "id4", "name": "fourth"}]])"},
        {"reservations[].instances[].[id, name]",
         R"([["id1", "first"], ["id2", "second"], ["id3", "third"], ["id4", "fourth"]])"}}},
      {R"({"type": "object"})", {{R"({"\\":{" ":*}})", R"({"\\": {" ": ["object"]}})"}}},
  });
}

// A pipe hands over the finished result as a single value. foo.*.baz | [0] is therefore "one",
// whereas without the pipe the index would be applied to each string. On a nested projection, |
// [1] picks the second inner list, not the second value.
TEST(QueryPipes, PipeEndsProjections) {
  // The pipe binds most loosely. foo.bam || foo.bar | baz takes baz from the result of the ||,
  // giving "one", and foo | not_there || bar evaluates both alternatives inside foo. Changing the
  // relative strength of | and || would break these two rows.
  Check({
      {R"({"foo": {"bar": {"baz": "one"}, "other": {"baz": "two"}, "other2": {"baz": "three"},
                   "other3": {"notbaz": ["a", "b", "c"]}, "other4": {"notbaz": ["d", "e", "f"]}}})",
       {{"foo.*.baz | [0]", R"("one")"},
        {"foo.*.baz | [2]", R"("three")"},
        {"foo.bar.* | [0]", R"("one")"},
        {"foo | bar", R"({"baz": "one"})"},
        {"foo | bar | baz", R"("one")"},
        {"foo|bar| baz", R"("one")"},
        {"not_there | [0]", "null"},
        {"[foo.bar, foo.other] | [0]", R"({"baz": "one"})"},
        {R"({"a": foo.bar, "b": foo.other} | a)", R"({"baz": "one"})"},
        {R"({"a": foo.bar, "b": foo.other} | *.baz)", R"(["one", "two"])"},
        {"foo.bam || foo.bar | baz", R"("one")"},
        {"foo | not_there || bar", R"({"baz": "one"})"}}},
      {R"({"foo": [{"bar": [{"baz": "one"}, {"baz": "two"}]}, {"bar": [{"baz": "three"}, {"baz": "four"}]}]})",
       {{"foo[*].bar[*] | [0][0]", R"({"baz": "one"})"},
        {"foo[*].bar[*].baz | [1]", R"(["three", "four"])"}}},
  });
}

TEST(QueryLiterals, JsonLiteralsAndRawStrings) {
  Check({
      {R"({"foo": [{"name": "a"}, {"name": "b"}], "bar": {"baz": "qux"}})",
       {{R"(`"foo"`)", R"("foo")"},
        {R"(`"\u03a6"`)", R"("Φ")"},
        {R"(`"✓"`)", R"("✓")"},
        {"`[1, 2, 3]`", "[1, 2, 3]"},
        {R"(`{"a": "b"}`)", R"({"a": "b"})"},
        {"`true`", "true"},
        {"`false`", "false"},
        {"`null`", "null"},
        {"`0`", "0"},
        {"`-1.5e3`", "-1500.0"},
        {R"(`"foo\`bar"`)", R"("foo`bar")"},
        {R"(`"foo\"bar"`)", R"("foo\"bar")"},
        {R"(`"1\`"`)", R"("1`")"},
        {R"(`"\\"`.{a:`"b"`})", R"({"a": "b"})"},
        {R"(`{"a": "b"}`.a)", R"("b")"},
        {R"(`{"a": {"b": "c"}}`.a.b)", R"("c")"},
        {"`[0, 1, 2]`[1]", "1"},
        {R"(`  {"foo": true}`)", R"({"foo": true})"},
        {R"(`{"foo": true}   `)", R"({"foo": true})"},
        {"`foo`", R"("foo")"},
        {"`foo\\`bar`", R"("foo`bar")"},
        {R"(foo.`"bar"`)", kSyntax},
        {R"(foo[*].`"literal"`)", kSyntax},
        {"`[1, 2`", kSyntax},
        {R"(`{"a": }`)", kSyntax},
        {"`\"unterminated", kSyntax},
        {"'foo'", R"("foo")"},
        {"'  foo  '", R"("  foo  ")"},
        {"'0'", R"("0")"},
        {"'newline\n'", R"("newline\n")"},
        {"'\n'", R"("\n")"},
        {"'✓'", R"("✓")"},
        {"'𝄞'", R"("𝄞")"},
        {"'  [foo]  '", R"("  [foo]  ")"},
        {R"('\u03a6')", R"("\\u03a6")"},
        {R"('foo\'bar')", R"("foo'bar")"},
        {R"('\z')", R"("\\z")"},
        {R"('\\')", R"("\\\\")"},
        {"''", R"("")"},
        {"'unterminated", kSyntax}}},
  });
}

TEST(QueryCurrentNode, AtIsTheCurrentValue) {
  Check({
      {R"({"foo": [{"name": "a"}, {"name": "b"}], "bar": {"baz": "qux"}})",
       {{"@", R"({"foo": [{"name": "a"}, {"name": "b"}], "bar": {"baz": "qux"}})"},
        {"@.bar", R"({"baz": "qux"})"},
        {"@.foo[0]", R"({"name": "a"})"},
        {"foo[*].@.name", kSyntax},  // only names, calls, `*`, [..] and {..} follow a dot
        {"bar | @.baz", R"("qux")"},
        {"foo[*].name | @[0]", R"("a")"}}},
  });
}

// Lengths count characters, not bytes: "日本語" takes nine bytes in UTF-8 but has length 3, and '𝄞'
// takes four and has length 1. reverse() must move whole characters, since turning the bytes round
// would leave invalid UTF-8. Strings are ordered by code point, here h, then U+65E5, then U+1D11E.
// Names outside the plain identifier characters have to be quoted.
TEST(QueryUnicode, NamesAndCharacters) {
  Check({
      {R"({"foo": [{"✓": "✓"}, {"✓": "✗"}], "☯": true, "♪♫•*¨*•.¸¸❤¸¸.•*¨*•♫♪": true,
          "words": ["héllo", "𝄞 clef", "日本語"]})",
       {{R"(foo[].✓)", kSyntax},
        {R"(foo[]."✓")", R"(["✓", "✗"])"},
        {R"("☯")", "true"},
        {R"("♪♫•*¨*•.¸¸❤¸¸.•*¨*•♫♪")", "true"},
        {"words[].length(@)", "[5, 6, 3]"},
        {"length('𝄞')", "1"},
        {"reverse(words[1])", R"("felc 𝄞")"},
        {"reverse('日本語')", R"("語本日")"},
        {"sort(words)", R"(["héllo", "日本語", "𝄞 clef"])"},
        {"max(words)", R"("𝄞 clef")"},
        {"starts_with(words[0], 'hé')", "true"},
        {"contains(words[2], '本')", "true"}}},
  });
}

// Arguments are checked by type, and a missing member arrives as null, so max(abc) is an invalid
// type. Empty lists have their own results: null for avg, max and min, 0 for sum. to_number
// accepts just the JSON spelling of a number, so " 1", "1." and "01" give null. In
// sum(array[].to_number(@)) the "a" becomes null and the projection drops it, leaving -1 + 3 + 4 +
// 5 + 100 = 111. The bare word false in to_array(false) is a member name, not a literal.
TEST(QueryFunctions, BuiltIns) {
  // A name after & is an expression evaluated per element; passing plain age or a to the _by
  // functions or map is an invalid type. Keys must be one type, numbers or strings, so elements
  // without extra make sort_by fail. map keeps nulls, unlike a projection, so its result is as
  // long as its input. A call after a dot runs even when the left side is null: missing.length(@)
  // is a type error, not null. not_null takes the first value that isn't null, even an empty list.
  Check({
      {R"({"foo": -1, "zero": 0, "numbers": [-1, 3, 4, 5], "array": [-1, 3, 4, 5, "a", "100"],
          "strings": ["a", "b", "c"], "decimals": [1.01, 1.2, -1.5], "str": "Str", "false": false,
          "empty_list": [], "empty_hash": {}, "objects": {"foo": "bar", "bar": "baz"}, "null_key": null})",
       {{"abs(foo)", "1"},
        {"abs(str)", kType},
        {"abs(array[1])", "3"},
        {"abs(`false`)", kType},
        {"abs(`-24`)", "24"},
        {"abs(`-1.5`)", "1.5"},
        {"abs(`1`, `2`)", kArity},
        {"abs()", kArity},
        {"unknown_function(`1`, `2`)", kUnknown},
        {"avg(numbers)", "2.75"},
        {"avg(decimals)", "0.23666666666666666"},
        {"avg(empty_list)", "null"},
        {"avg(array)", kType},
        {"avg(`abc`)", kType},
        {"avg(foo)", kType},
        {"avg(@)", kType},
        {"avg(strings)", kType},
        {"ceil(`1.2`)", "2"},
        {"ceil(decimals[0])", "2"},
        {"ceil(decimals[1])", "2"},
        {"ceil(decimals[2])", "-1"},
        {"ceil(`string`)", kType},
        {"ceil(foo)", "-1"},
        {"contains(`abc`, `a`)", "true"},
        {"contains(`abc`, `d`)", "false"},
        {"contains(`false`, `d`)", kType},
        {"contains(strings, `a`)", "true"},
        {"contains(decimals, `1.2`)", "true"},
        {"contains(decimals, `false`)", "false"},
        {"contains(numbers, `4.0`)", "true"},
        {"contains(str, `1`)", "false"},
        {"ends_with(str, `r`)", "true"},
        {"ends_with(str, `tr`)", "true"},
        {"ends_with(str, `Str`)", "true"},
        {"ends_with(str, `SStr`)", "false"},
        {"ends_with(str, `foo`)", "false"},
        {"ends_with(str, `0`)", kType},
        {"floor(`1.2`)", "1"},
        {"floor(`string`)", kType},
        {"floor(decimals[0])", "1"},
        {"floor(decimals[2])", "-2"},
        {"floor(foo)", "-1"},
        {"floor(str)", kType},
        {"length(`abc`)", "3"},
        {R"(length(`""`))", "0"},
        {"length(@)", "12"},
        {"length(strings[0])", "1"},
        {"length(str)", "3"},
        {"length(array)", "6"},
        {"length(objects)", "2"},
        {"length(`false`)", kType},
        {"length(foo)", kType},
        {"length(null_key)", kType},
        {"max(numbers)", "5"},
        {"max(decimals)", "1.2"},
        {"max(strings)", R"("c")"},
        {"max(abc)", kType},
        {"max(array)", kType},
        {"max(empty_list)", "null"},
        {"merge(`{}`)", "{}"},
        {"merge(`{}`, `{}`)", "{}"},
        {R"(merge(`{"a": 1}`, `{"b": 2}`))", R"({"a": 1, "b": 2})"},
        {R"(merge(`{"a": 1}`, `{"a": 2}`))", R"({"a": 2})"},
        {R"(merge(`{"a": 1, "b": 2}`, `{"a": 2, "c": 3}`, `{"d": 4}`))",
         R"({"a": 2, "b": 2, "c": 3, "d": 4})"},
        {"merge()", kArity},
        {"merge(objects, `[]`)", kType},
        {"min(numbers)", "-1"},
        {"min(decimals)", "-1.5"},
        {"min(abc)", kType},
        {"min(array)", kType},
        {"min(empty_list)", "null"},
        {"min(strings)", R"("a")"},
        {"type(`abc`)", R"("string")"},
        {"type(`1.0`)", R"("number")"},
        {"type(`2`)", R"("number")"},
        {"type(`true`)", R"("boolean")"},
        {"type(`false`)", R"("boolean")"},
        {"type(`null`)", R"("null")"},
        {"type(`[0]`)", R"("array")"},
        {R"(type(`{"a": "b"}`))", R"("object")"},
        {"type(@)", R"("object")"},
        {"type()", kArity},
        {"keys(objects)", R"(["foo", "bar"])"},
        {"keys(foo)", kType},
        {"keys(strings)", kType},
        {"keys(`false`)", kType},
        {"values(objects)", R"(["bar", "baz"])"},
        {"keys(empty_hash)", "[]"},
        {"values(foo)", kType},
        {R"(join(`", "`, strings))", R"("a, b, c")"},
        {"join(`, `, strings)", R"("a, b, c")"},
        {R"(join(`,`, `["a", "b"]`))", R"("a,b")"},
        {R"(join(`,`, `["a", 0]`))", kType},
        {"join(`, `, str)", kType},
        {"join(`|`, strings)", R"("a|b|c")"},
        {"join(`2`, strings)", kType},
        {"join(`|`, decimals)", kType},
        {"join(`|`, decimals[].to_string(@))", R"("1.01|1.2|-1.5")"},
        {"join(`|`, empty_list)", R"("")"},
        {"reverse(numbers)", "[5, 4, 3, -1]"},
        {"reverse(array)", R"(["100", "a", 5, 4, 3, -1])"},
        {"reverse(`[]`)", "[]"},
        {"reverse(``)", R"("")"},
        {"reverse(`hello world`)", R"("dlrow olleh")"},
        {"reverse(foo)", kType},
        {"starts_with(str, `S`)", "true"},
        {"starts_with(str, `St`)", "true"},
        {"starts_with(str, `Str`)", "true"},
        {"starts_with(str, `String`)", "false"},
        {"starts_with(str, `0`)", kType},
        {"sum(numbers)", "11"},
        {"sum(decimals)", "0.71"},
        {"sum(array)", kType},
        {"sum(array[].to_number(@))", "111"},
        {"sum(`[]`)", "0"},
        {"to_array(`foo`)", R"(["foo"])"},
        {"to_array(`0`)", "[0]"},
        {"to_array(objects)", R"([{"foo": "bar", "bar": "baz"}])"},
        {"to_array(`[1, 2, 3]`)", "[1, 2, 3]"},
        {"to_array(false)", "[false]"},
        {"to_array(null_key)", "[null]"},
        {"to_string(`foo`)", R"("foo")"},
        {"to_string(`1.2`)", R"("1.2")"},
        {"to_string(`[0, 1]`)", R"("[0,1]")"},
        {R"(to_string(`{"b": [1, "x"], "a": null}`))", R"("{\"b\":[1,\"x\"],\"a\":null}")"},
        {"to_string(`true`)", R"("true")"},
        {R"(to_number(`"1.0"`))", "1.0"},
        {R"(to_number(`"1.1"`))", "1.1"},
        {R"(to_number(`"4"`))", "4"},
        {R"(to_number(`"-1e2"`))", "-100.0"},
        {R"(to_number(`"notanumber"`))", "null"},
        {R"(to_number(`""`))", "null"},
        {R"(to_number(`" 1"`))", "null"},
        {R"(to_number(`"1."`))", "null"},
        {R"(to_number(`"01"`))", "null"},
        {R"(to_number(`"1e999"`))", "null"},
        {"to_number(`false`)", "null"},
        {"to_number(`null`)", "null"},
        {"to_number(`[0]`)", "null"},
        {R"(to_number(`{"foo": 0}`))", "null"},
        {"to_number(`7`)", "7"},
        {R"("to_string"(`1.0`))", kSyntax},
        {"sort(numbers)", "[-1, 3, 4, 5]"},
        {"sort(strings)", R"(["a", "b", "c"])"},
        {"sort(decimals)", "[-1.5, 1.01, 1.2]"},
        {"sort(array)", kType},
        {"sort(abc)", kType},
        {"sort(empty_list)", "[]"},
        {"sort(@)", kType},
        {"not_null(unknown_key, str)", R"("Str")"},
        {"not_null(unknown_key, foo.bar, empty_list, str)", "[]"},
        {"not_null(unknown_key, null_key, empty_list, str)", "[]"},
        {"not_null(all, expressions, are_null)", "null"},
        {"not_null()", kArity},
        {"numbers[].to_string(@)", R"(["-1", "3", "4", "5"])"},
        {"array[].to_number(@)", "[-1, 3, 4, 5, 100]"},
        {"length(&foo)", kType},
        {"`1`.length(@)", kType},
        {"missing.length(@)", kType}}},
      {R"({"foo": [{"b": "b", "a": "a"}, {"c": "c", "b": "b"}, {"d": "d", "c": "c"},
                   {"e": "e", "d": "d"}, {"f": "f", "e": "e"}]})",
       {{"foo[].not_null(f, e, d, c, b, a)", R"(["b", "c", "d", "e", "f"])"}}},
      {R"({"people": [{"age": 20, "age_str": "20", "bool": true, "name": "a", "extra": "foo"},
                      {"age": 40, "age_str": "40", "bool": false, "name": "b", "extra": "bar"},
                      {"age": 30, "age_str": "30", "bool": true, "name": "c"},
                      {"age": 50, "age_str": "50", "bool": false, "name": "d"},
                      {"age": 10, "age_str": "10", "bool": true, "name": 3}]})",
       {{"sort_by(people, &age)[].age", "[10, 20, 30, 40, 50]"},
        {"sort_by(people, &to_number(age_str))[].age", "[10, 20, 30, 40, 50]"},
        {"sort_by(people, &age)[].name", R"([3, "a", "c", "b", "d"])"},
        {"sort_by(people, &age_str)[].age", "[10, 20, 30, 40, 50]"},
        {"sort_by(people, &extra)", kType},
        {"sort_by(people, &bool)", kType},
        {"sort_by(people, &name)", kType},
        {"sort_by(people, name)", kType},
        {"sort_by(people, &age)[].extra", R"(["foo", "bar"])"},
        {"sort_by(`[]`, &age)", "[]"},
        {"sort_by(people)", kArity},
        {"max_by(people, &age)", R"({"age": 50, "age_str": "50", "bool": false, "name": "d"})"},
        {"max_by(people, &age_str)", R"({"age": 50, "age_str": "50", "bool": false, "name": "d"})"},
        {"max_by(people, &bool)", kType},
        {"max_by(people, &extra)", kType},
        {"max_by(people, &to_number(age_str))", R"({"age": 50, "age_str": "50", "bool": false, "name": "d"})"},
        {"max_by(`[]`, &age)", "null"},
        {"min_by(people, &age)", R"({"age": 10, "age_str": "10", "bool": true, "name": 3})"},
        {"min_by(people, &age_str)", R"({"age": 10, "age_str": "10", "bool": true, "name": 3})"},
        {"min_by(people, &bool)", kType},
        {"min_by(people, &extra)", kType},
        {"min_by(people, age)", kType},
        {"min_by(people, &to_number(age_str))", R"({"age": 10, "age_str": "10", "bool": true, "name": 3})"}}},
      {R"({"people": [{"a": 10, "b": 1, "c": "z"}, {"a": 10, "b": 2, "c": null}, {"a": 10, "b": 3},
                      {"a": 10, "b": 4, "c": "z"}, {"a": 10, "b": 5, "c": null}, {"a": 10, "b": 6},
                      {"a": 10, "b": 7, "c": "z"}, {"a": 10, "b": 8, "c": null}, {"a": 10, "b": 9}],
          "empty": []})",
       {{"map(&a, people)", "[10, 10, 10, 10, 10, 10, 10, 10, 10]"},
        {"map(&c, people)", R"(["z", null, null, "z", null, null, "z", null, null])"},
        {"map(&a, badkey)", kType},
        {"map(&foo, empty)", "[]"},
        {"map(a, people)", kType},
        {"sort_by(people, &a)[].b", "[1, 2, 3, 4, 5, 6, 7, 8, 9]"},
        {"sort_by(people, &c)", kType}}},
      {R"({"array": [{"foo": {"bar": "yes1"}}, {"foo": {"bar": "yes2"}}, {"foo1": {"bar": "no"}}]})",
       {{"map(&foo.bar, array)", R"(["yes1", "yes2", null])"},
        {"map(&foo1.bar, array)", R"([null, null, "no"])"},
        {"map(&foo.bar.baz, array)", "[null, null, null]"}}},
      {R"({"array": [[1, 2, 3, [4]], [5, 6, 7, [8, 9]]]})",
       {{"map(&[], array)", "[[1, 2, 3, 4], [5, 6, 7, 8, 9]]"}}},
  });
}

// The first group must be rejected whatever the document holds. foo.bar() is the exception in
// kind: its syntax is valid after a dot, so the failure is the unknown name. After a dot, a
// bracket starts a multi-select, which can't hold a bare number; after a value without a dot, it
// holds an index, slice, * or filter and no names. That is why foo.[0] and foo[abc] are both
// wrong.
TEST(QuerySyntax, Errors) {
  // The second group holds close relatives of the rejected forms that must parse and then give
  // null because nothing matches. foo.[abc] differs from foo[abc] by its dot; blanks are allowed
  // after [? but not between the two characters; and a backtick inside a literal is accepted once
  // it is escaped. They catch a parser that has become too strict.
  Check({
      {R"({"type": "object"})",
       {{"foo.1", kSyntax},         {"foo.-11", kSyntax},        {"foo.", kSyntax},
        {".foo", kSyntax},          {"foo..bar", kSyntax},       {"foo.bar.", kSyntax},
        {"foo[.]", kSyntax},        {".", kSyntax},              {":", kSyntax},
        {",", kSyntax},             {"]", kSyntax},              {"[", kSyntax},
        {"}", kSyntax},             {"{", kSyntax},              {")", kSyntax},
        {"(", kSyntax},             {"((&", kSyntax},            {"a[", kSyntax},
        {"a]", kSyntax},            {"a][", kSyntax},            {"!", kSyntax},
        {"@=", kSyntax},            {"@``", kSyntax},            {"![!(!", kSyntax},
        {"(@", kSyntax},            {"@(foo)", kSyntax},         {R"("foo"(bar))", kSyntax},
        {".*", kSyntax},            {"*foo", kSyntax},           {"*0", kSyntax},
        {"foo[*]bar", kSyntax},     {"foo[*]*", kSyntax},        {"*.[0]", kSyntax},
        {"foo[#]", kSyntax},        {"led[*", kSyntax},          {"[:@]", kSyntax},
        {"[:::]", kSyntax},         {"[:@:]", kSyntax},          {"[:1@]", kSyntax},
        {"foo[0, 1]", kSyntax},     {"foo.[0]", kSyntax},        {"foo[0, ]", kSyntax},
        {"foo[0,", kSyntax},        {"foo.[a", kSyntax},         {"foo[0,, 1]", kSyntax},
        {"foo[abc]", kSyntax},      {"foo[abc, def]", kSyntax},  {"foo[abc, 1]", kSyntax},
        {"foo[abc, ]", kSyntax},    {"foo.[abc, 1]", kSyntax},   {"foo.[abc, ]", kSyntax},
        {"foo.[abc,, def]", kSyntax}, {"foo.[0, 1]", kSyntax},   {"a{}", kSyntax},
        {"a{", kSyntax},            {"a{foo}", kSyntax},         {"a{foo:", kSyntax},
        {"a{foo: 0", kSyntax},      {"a{foo:}", kSyntax},        {"a{foo: 0, ", kSyntax},
        {"a{foo: ,}", kSyntax},     {"a{foo: bar}", kSyntax},    {"a{foo: 0}", kSyntax},
        {"a.{}", kSyntax},          {"a.{foo}", kSyntax},        {"a.{foo: bar, }", kSyntax},
        {"a.{foo: bar, baz}", kSyntax}, {"a.{foo: bar, baz:}", kSyntax},
        {"a.{foo: bar, baz: bam, }", kSyntax}, {"{a: @", kSyntax},
        {"foo ||", kSyntax},        {"foo.|| bar", kSyntax},     {" || foo", kSyntax},
        {"foo || || foo", kSyntax}, {"foo.[a ||]", kSyntax},     {"\"foo", kSyntax},
        {"foo[ ?bar==`\"baz\"`]", kSyntax}, {"foo[?bar==]", kSyntax}, {"foo[?==]", kSyntax},
        {"foo[?==bar]", kSyntax},   {"foo[?bar==baz?]", kSyntax},
        {R"(foo[?bar==`["foo`bar"]`])", kSyntax},
        {"foo[?bar<>baz]", kSyntax}, {"foo[?bar^baz]", kSyntax}, {"foo[bar==baz]", kSyntax},
        {"foo[? @ | @", kSyntax},   {"foo = bar", kSyntax},      {"foo[?a = 1]", kSyntax},
        {"foo(", kSyntax},          {"length(@,)", kSyntax},     {"length(@ @)", kSyntax},
        {"&", kSyntax},             {"foo bar", kSyntax},        {"-", kSyntax},
        {"foo.bar()", kUnknown},    {"foo(@", kSyntax},          {"#", kSyntax},
        {"foo[?a]b", kSyntax},      {"a.{\"b\"(1): c}", kSyntax}}},
      {R"({"type": "object"})",
       {{"foo.bar", "null"},
        {"foo[?bar==`\"baz\"`]", "null"},
        {"foo[? bar == `\"baz\"` ]", "null"},
        {"foo[?a.b.c==d.e.f]", "null"},
        {"foo[?bar==`[0, 1, 2]`]", "null"},
        {R"(foo[?bar==`["foo\`bar"]`])", "null"},
        {R"([?"\\">`"foo"`])", "null"},
        {R"([?"\\" > `"foo"`])", "null"},
        {"foo || bar", "null"},
        {"foo.[a || b]", "null"},
        {"foo.[abc]", "null"},
        {"foo.[abc, def]", "null"},
        {"a.{foo: bar}", "null"},
        {"a.{foo: bar, baz: bam}", "null"},
        {"foo[0]", "null"}}},
  });
}

// The exact texts users see: kind, position in characters, the offending token.
TEST(QueryErrors, MessagesNameKindPositionAndToken) {
  // Pairs an expression with the complete message, in contrast to the tables above, which match
  // just the kind.
  struct Msg {
    const char* expression;
    const char* text;
  };
  // Positions start at 0 and count characters: in 'é' | ] the bracket is at 6, where counting
  // bytes would give 7. An unexpected end is placed just after the text, while an unterminated
  // name or a bad literal is placed at its opening mark. For nope(@) ] the stray bracket is
  // reported, not the unknown function, so a syntax error later in the text takes precedence over
  // an unknown name.
  const Msg cases[] = {
      {"foo]", "query: syntax error at position 3: unexpected token ']'"},
      {"foo[0]]", "query: syntax error at position 6: unexpected token ']'"},
      {"foo.", "query: syntax error at position 4: unexpected end of expression, expected an identifier, '*', '[' or '{' after '.'"},
      {"a ==", "query: syntax error at position 4: unexpected end of expression"},
      {"foo[abc]", "query: syntax error at position 4: unexpected token 'abc', expected a number, ':' or '*'"},
      {"'é' | ]", "query: syntax error at position 6: unexpected token ']'"},
      {"a = b", "query: syntax error at position 2: unexpected character '=' (use '==' to compare)"},
      {"a ^ b", "query: syntax error at position 2: unexpected character '^'"},
      {"\"abc", "query: syntax error at position 0: unterminated quoted identifier"},
      {"x || `[1,`", "query: syntax error at position 5: invalid JSON in literal"},
      {"foo[::0]", "query: invalid value: slice step cannot be 0 (position 6)"},
      {"nope(@)", "query: unknown function: nope()"},
      {"length(a, b)", "query: invalid arity: length() takes 1 argument, got 2"},
      {"not_null()", "query: invalid arity: not_null() takes 1 or more arguments, got 0"},
      {"nope(@) ]", "query: syntax error at position 8: unexpected token ']'"},
      {"abs('x')", "query: invalid type: abs() argument 1 must be number, got string"},
      {"sum(`[1, \"2\"]`)", "query: invalid type: sum() argument 1 must be array of numbers, got an array holding string"},
      {"sort_by(`[{\"a\": 1}, {\"a\": \"b\"}]`, &a)", "query: invalid type: sort_by() expression must give a number for every element, got string"},
      {"map(@, `[]`)", "query: invalid type: map() argument 1 must be expression, got object"},
  };
  for (const Msg& m : cases) {
    SCOPED_TRACE(m.expression);
    try {
      // The empty object serves as the document, which is why map(@, `[]`) reports "got object"
      // for its first argument. Rows that need data bring it along as a literal.
      Search(m.expression, Json::object());
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      // Compares the whole text, so any change of wording, position or quoting shows up here.
      EXPECT_STREQ(e.what(), m.text);
    }
  }
}

TEST(QueryCompile, FindsErrorsBeforeAnyDocumentAndIsReusable) {
  // Bad syntax, an unknown function and a wrong number of arguments are found by Compile without a
  // document, so a bad query can be refused before there is any data to run it on.
  EXPECT_THROW(Compile("foo[?"), Error);
  EXPECT_THROW(Compile("nope(@)"), Error);
  EXPECT_THROW(Compile("abs(@, @)"), Error);
  EXPECT_NO_THROW(Compile("abs(name)"));  // a type error needs a document
  // The same compiled object is run on two documents to show that nothing from the first run
  // affects the second.
  Expression e = Compile("items[?price > `10`].id");
  // Of the prices 5 and 20, one is above 10, so the id 2 is returned.
  EXPECT_EQ(e.Search(Json::parse(R"({"items": [{"id": 1, "price": 5}, {"id": 2, "price": 20}]})")),
            Json::parse("[2]"));
  EXPECT_EQ(e.Search(Json::parse(R"({"items": [{"id": 3, "price": 11}]})")), Json::parse("[3]"));
  EXPECT_EQ(e.Text(), "items[?price > `10`].id");
  // A default-constructed Expression returns the document unchanged, whereas compiling an empty
  // string is an error. The two must not be treated as the same thing.
  EXPECT_EQ(Expression().Search(Json::parse("[1, 2]")), Json::parse("[1, 2]"));
  try {
    // Checks the exact message too, so the test can't pass on some unrelated Error.
    Compile("");
    ADD_FAILURE() << "an empty expression compiled";
  } catch (const Error& err) {
    EXPECT_STREQ(err.what(), "query: syntax error at position 0: unexpected end of expression");
  }
}

// 19- and 20-digit ids must come back digit for digit, never through a double.
TEST(QueryNumbers, BigIntegersStayExact) {
  // The two ids starting 1234567 differ by one, while neighbouring doubles of that size are 256
  // apart, so a detour through double would merge them. 9007199254740993 is 2^53 + 1, the first
  // positive integer a double can't hold. The other values are the largest unsigned and the
  // smallest signed 64-bit integers.
  Json data = Json::parse(R"({
    "items": [{"id": 1234567890123456789, "n": 18446744073709551615},
              {"id": 1234567890123456788, "n": 3},
              {"id": -9223372036854775808, "n": 18446744073709551614}],
    "ids": [1234567890123456789, 1234567890123456788, 9007199254740993]})");
  // Holds the result as text, because the way a number is printed shows whether it stayed an
  // integer.
  struct Exact {
    const char* expression;
    const char* dump;
  };
  // Integer results stay integers as long as a signed or unsigned 64-bit type holds them:
  // 9223372036854775807 + 1 gives 9223372036854775808, but adding 1 to 18446744073709551615 falls
  // back to a double. abs() of the smallest signed value needs the unsigned type, as its positive
  // counterpart is one above the signed maximum. avg() gives a floating value even for a whole
  // result, hence 2.0, and ceil(`-0.5`) must print 0 without a minus sign.
  const Exact cases[] = {
      {"items[*].id", "[1234567890123456789,1234567890123456788,-9223372036854775808]"},
      {"items[].n", "[18446744073709551615,3,18446744073709551614]"},
      {"items[?n > `3`].n", "[18446744073709551615,18446744073709551614]"},
      {"items[?id == `1234567890123456789`].id", "[1234567890123456789]"},
      {"items[?id == `1234567890123456788`].id", "[1234567890123456788]"},
      {"sort(ids)", "[9007199254740993,1234567890123456788,1234567890123456789]"},
      {"sort(items[].n)", "[3,18446744073709551614,18446744073709551615]"},
      {"max(ids)", "1234567890123456789"},
      {"min(items[].id)", "-9223372036854775808"},
      {"max(items[].n)", "18446744073709551615"},
      {"max_by(items, &n).id", "1234567890123456789"},
      {"sort_by(items, &id)[].id", "[-9223372036854775808,1234567890123456788,1234567890123456789]"},
      {"to_string(items[0].id)", "\"1234567890123456789\""},
      {"to_string(items[0].n)", "\"18446744073709551615\""},
      {"items[0].{id: id}", "{\"id\":1234567890123456789}"},
      {"to_number('18446744073709551615')", "18446744073709551615"},
      {"to_number('-9223372036854775808')", "-9223372036854775808"},
      {"to_number('18446744073709551616')", "1.8446744073709552e+19"},
      {"abs(items[2].id)", "9223372036854775808"},
      {"ceil(items[0].id)", "1234567890123456789"},
      {"floor(items[0].n)", "18446744073709551615"},
      {"sum(`[9007199254740993, 1]`)", "9007199254740994"},
      {"sum(`[9223372036854775807, 1]`)", "9223372036854775808"},
      {"sum(`[18446744073709551615, 1]`)", "1.8446744073709552e+19"},
      {"sum(`[1, 2.5]`)", "3.5"},
      {"sum(`[-5, 2]`)", "-3"},
      {"avg(`[1, 2]`)", "1.5"},
      {"avg(`[2, 2]`)", "2.0"},
      {"ceil(`-0.5`)", "0"},
      {"floor(`1e300`)", "1e+300"},
      {"contains(ids, `1234567890123456788`)", "true"},
      {"contains(ids, `1234567890123456787`)", "false"},
      {"`9007199254740993` == `9007199254740992`", "false"},
      {"`18446744073709551615` == `18446744073709551615.0`", "false"},  // the double is 2^64
      {"`4` == `4.0`", "true"},
  };
  for (const Exact& c : cases) {
    SCOPED_TRACE(c.expression);
    // Same would accept 2 for 2.0 and compares mixed numbers as doubles, so the printed text is
    // compared instead.
    EXPECT_EQ(Search(c.expression, data).dump(), c.dump);
  }
}

// Object members keep the document's order through keys(), values(), `*` and merge().
TEST(QueryOrder, MembersKeepDocumentOrder) {
  // The keys are out of alphabetical order at both levels, so a container that sorts its members
  // would fail the checks below.
  Json data = Json::parse(R"({"z": 1, "a": 2, "m": {"y": 1, "b": 2}})");
  EXPECT_EQ(Search("keys(@)", data).dump(), R"(["z","a","m"])");
  EXPECT_EQ(Search("values(m)", data).dump(), "[1,2]");
  EXPECT_EQ(Search("*", data).dump(), R"([1,2,{"y":1,"b":2}])");
  // y takes the new value but keeps its first place, and c, which is new, goes to the end.
  EXPECT_EQ(Search("merge(m, `{\"c\": 3, \"y\": 9}`)", data).dump(), R"({"y":9,"b":2,"c":3})");
  // The order comes from the expression, not the document. The names are crossed over, so z gets
  // the value 2 of a, and a gets the value 1 of z.
  EXPECT_EQ(Search("{z: a, a: z}", data).dump(), R"({"z":2,"a":1})");
  EXPECT_EQ(Search("@", data).dump(), data.dump());
}

TEST(QuerySort, StableForEqualKeys) {
  // i records the position in the document, so the order of i in the result shows what happened to
  // elements with equal k. One key is written 1.0 and must rank as equal to 1. The list is longer
  // than a handful on purpose of stability: many sort routines use insertion sort on short ranges,
  // which is stable and would hide an unstable choice.
  Json data = Json::parse(R"([
    {"k": 2, "i": 0}, {"k": 1, "i": 1}, {"k": 2, "i": 2}, {"k": 1, "i": 3}, {"k": 1.0, "i": 4},
    {"k": 2, "i": 5}, {"k": 0, "i": 6}, {"k": 1, "i": 7}, {"k": 2, "i": 8}, {"k": 1, "i": 9},
    {"k": 2, "i": 10}, {"k": 1, "i": 11}, {"k": 0, "i": 12}, {"k": 2, "i": 13}, {"k": 1, "i": 14},
    {"k": 2, "i": 15}, {"k": 1, "i": 16}, {"k": 0, "i": 17}])");
  // Within each key the positions still rise: 6, 12, 17 for 0, then 1 to 16 for 1, then 0 to 15
  // for 2. Position 4, whose key is 1.0, stays between 3 and 7.
  EXPECT_EQ(Search("sort_by(@, &k)[].i", data).dump(),
            "[6,12,17,1,3,4,7,9,11,14,16,0,2,5,8,10,13,15]");
  // 1.0 and 1 are equal, so they keep their order, and each keeps its own spelling.
  EXPECT_EQ(Search("sort(`[2, 1.0, 1, 0.5]`)", data).dump(), "[0.5,1.0,1,2]");
  // Strings are ordered by character code without regard to language: the empty string comes
  // first, and "B" comes before "a" because capitals have lower codes.
  EXPECT_EQ(Search("sort(`[\"b\", \"B\", \"a\", \"\"]`)", data).dump(), R"(["","B","a","b"])");
  // On a tie the first element wins: position 0 already has the largest key, 2. For min_by below,
  // it is position 6, the first with key 0.
  EXPECT_EQ(Search("max_by(@, &k).i", data).dump(), "0");
  EXPECT_EQ(Search("min_by(@, &k).i", data).dump(), "6");
}

// Hostile input: deep nesting is refused with a syntax error instead of exhausting the stack.
TEST(QueryLimits, DeepNestingIsASyntaxErrorNotACrash) {
  // Accepts any syntax error and leaves the wording open. Returning normally counts as a failure,
  // and a stack overflow would end the whole test program.
  auto expect_refused = [](const std::string& expression) {
    try {
      Search(expression, Json::object());
      // The text runs to 100000 characters and more, so just its start is printed.
      ADD_FAILURE() << "accepted " << expression.substr(0, 20) << "...";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()).rfind("query: syntax error", 0), 0u) << e.what();
    }
  };
  // Far above the depths of 500 and 900 that have to work at the end of this test.
  const size_t n = 100000;
  // The parentheses are balanced and the expression would be valid if it were shorter, so its
  // depth is the reason for the refusal. The same holds for the rows of ! and of square brackets.
  expect_refused(std::string(n, '(') + "a" + std::string(n, ')'));
  expect_refused(std::string(n, '!') + "a");
  expect_refused(std::string(n, '[') + "a" + std::string(n, ']'));
  expect_refused(std::string(n, '&') + "a");
  // A chain of names opens no brackets, yet it is refused at this length as well. Guarding just
  // the bracketed forms would let this one and the pipes below through.
  std::string chain = "a";
  for (size_t i = 0; i < n; ++i) chain += ".a";
  expect_refused(chain);
  std::string pipes = "a";
  for (size_t i = 0; i < n; ++i) pipes += "|a";
  expect_refused(pipes);
  // The nesting here is inside the JSON of a literal, not in the query's own grammar, and still
  // has to come out as a query syntax error.
  expect_refused("`" + std::string(n, '[') + std::string(n, ']') + "`");
  // Builds abs(abs(...`1`...)), which would be valid at a small depth, to cover nesting through
  // function arguments.
  std::string calls;
  for (size_t i = 0; i < n; ++i) calls += "abs(";
  expect_refused(calls + "`1`" + std::string(n, ')'));

  // Nesting well inside the limit still works, also on a thread's smaller stack.
  std::thread worker([] {
    // Parentheses add depth without changing the value, so the result is simply the member a.
    std::string nested = std::string(500, '(') + "a" + std::string(500, ')');
    EXPECT_EQ(Search(nested, Json::parse(R"({"a": 5})")), Json(5));
    std::string deep = "a";
    // Adds 900 steps to the first name. The document is empty, so the first step gives null, and
    // null has to travel through the rest without an error.
    for (int i = 0; i < 900; ++i) deep += ".a";
    EXPECT_TRUE(Search(deep, Json::object()).is_null());
  });
  // The thread must be joined before its object is destroyed, since destroying a joinable
  // std::thread ends the program. It also makes sure that the checks inside have finished before
  // the test does.
  worker.join();
}

// A wide object through every operation that looks members up: each must stay linear (quadratic
// look-ups would take minutes at this size).
TEST(QueryLimits, WideObjectsStayLinear) {
  // Has to stay a constant expression: the braces in size_t{n} below reject a narrowing conversion
  // from an ordinary int variable.
  const int n = 160000;
  std::string payload = "{";
  for (int i = 0; i < n; ++i) payload += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  // Each member was written with a comma after it, so the last comma is replaced by the closing
  // brace. This relies on n being at least 1.
  payload.back() = '}';
  Json data = output::DecodePayloadOrdered(payload);
  ASSERT_EQ(data.size(), size_t{n});
  EXPECT_EQ(Search("@", data), data);
  Json keys = Search("keys(@)", data);
  // A fatal check, because the next line indexes element n - 1 and would read outside a shorter
  // list.
  ASSERT_EQ(keys.size(), size_t{n});
  // The last key comes last, which also shows that the decoder and keys() keep the order: sorted
  // as text, "k99999" would be the final key.
  EXPECT_EQ(keys[n - 1], "k159999");
  // Merging the object with itself finds each of the 160000 keys already present, so each one
  // needs a look-up in the growing result.
  EXPECT_EQ(Search("merge(@, @)", data), data);
  EXPECT_EQ(Search("@ == @", data), Json(true));
  // 7.0 replaces 7 and is equal by value, so the objects still match. The next line puts 8 there,
  // and that single difference must make them unequal.
  EXPECT_EQ(Search("@ == merge(@, `{\"k7\": 7.0}`)", data), Json(true));
  EXPECT_EQ(Search("@ == merge(@, `{\"k7\": 8}`)", data), Json(false));
  // k7 is overwritten twice, first with "x" and then with "y", while "new" is added once, so the
  // size grows by exactly one.
  Json merged = Search("merge(@, `{\"k7\": \"x\", \"new\": 1}`, `{\"k7\": \"y\"}`)", data);
  ASSERT_EQ(merged.size(), size_t{n + 1});
  EXPECT_EQ(merged.at("k7"), "y");
  EXPECT_EQ(merged.items().begin().key(), "k0");
  EXPECT_EQ(merged.back(), 1);  // a new key goes last, a known one keeps its place
  // The key a is given twice. The later value 4, from k4, wins, but the member keeps the place of
  // its first mention, ahead of b.
  EXPECT_EQ(Search("{a: k3, b: k159999, a: k4}", data).dump(), R"({"a":4,"b":159999})");
}

// Expects evaluation to stop with the size error and nothing else: a mistake in the expression
// would also throw Error but fail the comparison of the text. Without an explicit argument the
// default limits apply.
void ExpectTooLarge(const std::string& expression, const Json& data, Limits limits = {}) {
  SCOPED_TRACE(expression);
  try {
    Json got = Compile(expression).Search(data, limits);
    // Reports just the size, as printing a result that should have been refused could flood the
    // log.
    ADD_FAILURE() << "a result of " << got.dump().size() << " bytes";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "query: result too large");
  }
}

// Multiplying stages fail early with one error instead of growing until memory runs out.
TEST(QueryLimits, ResultsThatGrowTooLargeFail) {
  Json data = Json::array();
  for (int i = 0; i < 1000; ++i) data.push_back(i);
  // Nine stages that each make four copies give 4^9 = 262144 copies of a 1000-element list, about
  // 262 million numbers from a query of under 100 characters. This one has to fail under the
  // default limits.
  std::string nine = "[@,@,@,@]";
  for (int i = 1; i < 9; ++i) nine += ".[@,@,@,@]";
  ExpectTooLarge(nine, data);
  // The same growth through projections: the list keeps its 1000 entries while each entry grows
  // fourfold per stage. After four stages that is 256000 numbers, above the 100000 values allowed
  // here, while the byte limit is set high enough to stay out of the way.
  std::string projected = "[*].[@,@,@,@]";
  for (int i = 1; i < 9; ++i) projected += " | [*].[@,@,@,@]";
  ExpectTooLarge(projected, data, {100000, 1 << 30});
  // New values count as copies do: 20 booleans for each of 1000 elements.
  std::string negations = "!@";
  // Makes 20 negations in total, so 1000 elements produce 20000 booleans against a limit of 10000.
  // None of them is a copy of document data, so counting just copies would miss them.
  for (int i = 1; i < 20; ++i) negations += ", !@";
  ExpectTooLarge("[*].[" + negations + "]", data, {10000, 1 << 20});
  // The string has 36 characters and the last stage holds 4^4 = 256 copies of it. That makes 9216
  // characters, just under the 10000 bytes allowed, so the expected error depends on more being
  // counted than the text of the final copies. The value limit of a million is nowhere near
  // reached.
  ExpectTooLarge(R"(`"abcdefghijklmnopqrstuvwxyz0123456789"` | [@,@,@,@] | [@,@,@,@] | [@,@,@,@] | [@,@,@,@])", data,
                 {1000000, 10000});  // bytes, not values
}

// Everything evaluation builds counts (copies, projections, multi-selects, flatten, slices,
// function results); a reference into the document is free.
TEST(QueryLimits, WhatCountsAgainstTheLimit) {
  Json data = Json::parse(R"({"items": [], "text": ""})");
  // The double braces build an object with the single member id, not a nested list, because the
  // inner pair starts with a string.
  for (int i = 0; i < 100; ++i) data["items"].push_back(Json{{"id", i}});
  // One copy of this text fits into the 5000 bytes allowed below and two don't, which is what
  // separates [text] from [text, text].
  data["text"] = std::string(4000, 'x');
  // The limits are 150 values and 5000 bytes. A copy of items has 100 objects and 100 numbers and
  // so exceeds the first, while ten of its elements stay well below it.
  const Limits small{150, 5000};
  for (const char* fits : {"@", "items", "items[5].id", "items[?id == `99`] | [0]", "length(items)", "items[:10]",
                           "text", "[text]", "length(to_string(items))", "items == items"}) {
    SCOPED_TRACE(fits);
    // items == items and length(items) read the entire list but build next to nothing, so they
    // pass although the list itself is above the limit. to_string(items) does build text, but
    // roughly a thousand characters of it.
    EXPECT_NO_THROW(Compile(fits).Search(data, small));
  }
  for (const char* costly :
       {"items[*]", "items[?id >= `0`]", "items[]", "items[:]", "items[*].{i: id}", "[items]", "{i: items}", "*",
        "sort_by(items, &id)", "map(&@, items)", "[text, text]", "join(text, ['a', 'b', 'c'])"}) {
    // [items] and {i: items} must fail although the bare items passes: placing a value inside a
    // new list or object copies it. In the join row the long text is the separator and appears
    // twice between three strings, giving 8000 characters.
    ExpectTooLarge(costly, data, small);
  }
}

// Numbers that no double or 64-bit integer holds stay numbers: ordered by value, usable in
// arithmetic, printed back as they came.
TEST(QueryNumbers, BigNumbersAreNumbers) {
  // 310 digits is beyond the largest double, about 1.8e308, so frac and nfrac can't be held even
  // approximately.
  const std::string nines(310, '9');
  // The raw string is interrupted twice to insert the long digits; the quotes and commas around
  // the breaks belong to the JSON text.
  Json data = output::DecodePayloadOrdered(
      R"({"big": 123456789012345678901234567890, "huge": 1e400, "huge2": 10E+399, "neg": -1e400,
          "tiny": 1e-400, "ntiny": -1e-400, "two64": 18446744073709551616, "two64p1": 18446744073709551617,
          "frac": )" +
      nines + ".5, \"nfrac\": -" + nines + R"(.5,
          "items": [{"id": 1, "v": 1e400}, {"id": 2, "v": 5}, {"id": 3, "v": -98765432109876543210987}]})");
  // This is the nines plus one. Rounding frac up or nfrac down has to carry through all 310 digits
  // and add one more.
  const std::string ten310 = "1" + std::string(310, '0');
  // Values passed through keep their spelling, such as 1e400, while computed ones are printed
  // anew, such as 1e+400. huge and huge2 are written differently but equal, as 10E+399 is 1e400.
  // tiny is too small for a double yet isn't zero: it sorts above 0, its floor is 0 and its ceil
  // is 1, and the negative one mirrors this with -1 and 0. two64p1 must rank above 2^64, although
  // both have the same nearest double.
  struct Exact {
    // Uses std::string instead of the plain pointers of the earlier table, because two expected
    // texts are put together at run time from the long digit strings.
    std::string expression, want;
  } cases[] = {
      {"[huge, big, items[2].v]", "[1e400,123456789012345678901234567890,-98765432109876543210987]"},
      {"type(huge)", R"("number")"},
      {"to_string(big)", R"("123456789012345678901234567890")"},
      {"to_string(items[0])", R"("{\"id\":1,\"v\":1e400}")"},
      {"to_string(`[2.0, 1e-7]`)", R"("[2.0,1e-07]")"},
      {"to_number(huge)", "1e400"},
      {"items[?v > `5`].id", "[1]"},
      {"items[?v < `5`].id", "[3]"},
      {"items[?v == `5`].id", "[2]"},
      {"sort(items[].v)", "[-98765432109876543210987,5,1e400]"},
      {"sort([huge, tiny, neg, `0`, ntiny, big, `-1.5`])",
       "[-1e400,-1.5,-1e-400,0,1e-400,123456789012345678901234567890,1e400]"},
      {"max(items[].v)", "1e400"},
      {"min(items[].v)", "-98765432109876543210987"},
      {"max_by(items, &v).id", "1"},
      {"min_by(items, &v).id", "3"},
      {"sort_by(items, &v)[].id", "[3,2,1]"},
      {"abs(neg)", "1e400"},
      {"abs(items[2].v)", "98765432109876543210987"},
      {"[floor(huge), ceil(huge), floor(big), ceil(big)]",
       "[1e400,1e400,123456789012345678901234567890,123456789012345678901234567890]"},
      {"[floor(tiny), ceil(tiny), floor(ntiny), ceil(ntiny)]", "[0,1,-1,0]"},
      {"[floor(frac), ceil(frac)]", "[" + nines + "," + ten310 + "]"},
      {"[floor(nfrac), ceil(nfrac)]", "[-" + ten310 + ",-" + nines + "]"},
      {"sum(items[].v)", "1e+400"},
      {"sum([big, `1`])", "1.2345678901234568e+29"},
      {"sum([tiny, tiny])", "2e-400"},
      {"avg([huge, neg, huge])", "3.3333333333333333334e+399"},
      {"[huge == huge2, huge == neg, huge != huge2, tiny == `0`]", "[true,false,false,false]"},
      {"[tiny > `0`, tiny < `5e-324`, ntiny < `0`, neg < `-1.7976931348623157e308`]", "[true,true,true,true]"},
      {"[two64 == `18446744073709551616.0`, two64p1 > `18446744073709551616.0`]", "[true,true]"},
      {"[big > `18446744073709551615`, two64 > `18446744073709551615`, `-9223372036854775808` > neg]",
       "[true,true,true]"},
      {"contains(items[].v, huge2)", "true"},
      {"items[0].v", "1e400"},
  };
  for (const Exact& c : cases) {
    SCOPED_TRACE(c.expression);
    try {
      // Goes through EncodeCompact and not dump(), so the text compared here is what the output
      // code writes for these numbers.
      EXPECT_EQ(output::EncodeCompact(Search(c.expression, data)), c.want);
    } catch (const std::exception& e) {
      // Catches every standard exception, not just Error, so that a number conversion failing
      // inside a library is reported with its expression and the remaining cases still run.
      ADD_FAILURE() << e.what();
    }
  }
}

}  // namespace
}  // namespace vidrune::query
