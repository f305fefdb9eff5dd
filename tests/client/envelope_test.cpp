/*
 * Feeds reply bodies straight to DecodeEnvelope, with no client or network, and pins down which
 * ones pass and what comes out. An accepted body yields a code, a decoded message and the data
 * member's JSON text, left unparsed for the caller. A refused one throws an Error that quotes the
 * whole body.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "client/client.hpp"

namespace vidrune::client {
namespace {

// A body and what it must decode to. An absent data member gives an empty string, but an explicit
// null gives the text "null", so the two can be told apart.
struct Good {
  std::string body;
  int64_t code;
  std::string message;
  std::string data;
};

// Data keeps its spacing and number spelling: 2.50 stays 2.50, and 1234567890123456789 would lose
// digits if it went through a double. A missing code is 0 and a missing message empty, and a bare
// null counts as an empty envelope.
TEST(DecodeEnvelope, AcceptsEnvelopesAndKeepsDataBytes) {
  const Good cases[] = {
      {R"({"code":0,"message":"ok","data":{"b":1,  "a":2.50}})", 0, "ok", R"({"b":1,  "a":2.50})"},
      {R"({"data":{"id":1234567890123456789,"f":1e-7}})", 0, "", R"({"id":1234567890123456789,"f":1e-7})"},
      {" \t\r\n{ \"data\" :\n [ 1 , \"x\" ] \n} \n", 0, "", R"([ 1 , "x" ])"},
      {"null", 0, "", ""},
      {"  null\n", 0, "", ""},
      {"{}", 0, "", ""},
      {R"({"code":null,"message":null})", 0, "", ""},
      {R"({"data":null})", 0, "", "null"},
      {R"({"code":42,"message":"no credits","data":{"reason":"x"}})", 42, "no credits", R"({"reason":"x"})"},
      {R"({"code":-9223372036854775808})", INT64_MIN, "", ""},
      {R"({"code":9223372036854775807})", INT64_MAX, "", ""},
      {R"({"code":-0})", 0, "", ""},
      // Later members win; null leaves the earlier value.
      {R"({"code":7,"code":null,"message":"a","message":"b"})", 7, "b", ""},
      {R"({"data":1,"data":"x"})", 0, "", R"("x")"},
      // Names match regardless of case; unknown members are skipped whatever they hold.
      {R"({"CODE":3,"Message":"m","Data":true})", 3, "m", "true"},
      {R"({"other":{"deep":[1,{"x":null}],"s":"\"}"},"code":1})", 1, "", ""},
      // Escapes are decoded; broken surrogates become U+FFFD.
      {R"({"message":"caf\u00e9 \ud83d\ude00 \"q\" \/ \n"})", 0, "caf\xC3\xA9 \xF0\x9F\x98\x80 \"q\" / \n", ""},
      {R"({"message":"\ud800x"})", 0, "\xEF\xBF\xBDx", ""},
      {"{\"message\":\"a\xFF\x62\"}", 0, "a\xEF\xBF\xBD" "b", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    APIResponse r;
    ASSERT_NO_THROW(r = DecodeEnvelope(200, c.body));
    EXPECT_EQ(r.Code, c.code);
    EXPECT_EQ(r.Message, c.message);
    EXPECT_EQ(r.Data, c.data);
  }
}

// A code must be written as an integer that fits int64: 1.0 and 1e3 are refused although their
// values are whole, and so is 9223372036854775808, one above the maximum. Data is returned as text
// but must still be strict JSON, so 01 or a trailing comma spoils the reply.
TEST(DecodeEnvelope, RejectsWhatIsNotAnEnvelope) {
  const std::string cases[] = {
      "", "   ", "<html>bad gateway</html>", "[]", R"("x")", "1", "true", "nul", "null x",
      R"({"code":1.5})", R"({"code":1e3})", R"({"code":1.0})", R"({"code":"1"})", R"({"code":true})",
      R"({"code":{}})", R"({"code":9223372036854775808})", R"({"code":-9223372036854775809})",
      R"({"message":5})", R"({"message":{}})", R"({"message":["a"]})",
      R"({"code":0} x)", R"({"code":0,})", R"({"code":0)", R"({code:0})", R"({'code':0})",
      R"({"data":01})", R"({"data":1.})", R"({"data":-})", R"({"data":[1,2}})", R"({"data":[1,]})",
      "{\"data\":\"a\x01\"}", R"({"data":"\q"})", R"({"data":"\u12"})", R"({"data":tru})",
      // Members after a wrongly typed one don't rescue the reply.
      R"({"code":"1","code":1})",
  };
  for (const auto& body : cases) {
    SCOPED_TRACE(body);
    try {
      DecodeEnvelope(200, body);
      ADD_FAILURE() << "accepted";
    } catch (const APIError&) {
      ADD_FAILURE() << "APIError instead of an invalid response";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), "invalid response (status 200): " + body);
    }
  }
}

TEST(DecodeEnvelope, BoundsNesting) {
  // The object itself counts as a level: 9999 arrays inside it make 10000, the deepest accepted,
  // and one more is refused.
  auto nested = [](int depth) { return "{\"data\":" + std::string(depth, '[') + std::string(depth, ']') + "}"; };
  EXPECT_EQ(DecodeEnvelope(200, nested(9999)).Data.size(), 2u * 9999);
  EXPECT_THROW(DecodeEnvelope(200, nested(10000)), Error);
  // Far deeper input is refused, not followed until the stack runs out.
  EXPECT_THROW(DecodeEnvelope(200, "{\"data\":" + std::string(1'000'000, '[')), Error);
}

}  // namespace
}  // namespace vidrune::client
