// Decoding and re-encoding of reply payloads: numbers that no double or 64-bit integer holds
// keep their literal text instead of erasing the whole reply.
#include <gtest/gtest.h>

#include <string>

#include "output/output.hpp"

namespace vidrune::output {
namespace {

std::string roundTrip(const std::string& payload) {
  nlohmann::json v = DecodePayload(payload);
  return v.is_discarded() ? "<discarded>" : Encode(v);
}

TEST(Payload, OutOfRangeNumbersKeepTheirText) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {R"({"a":1e400,"b":[1,-1E+400,2]})", "{\n  \"a\": 1e400,\n  \"b\": [\n    1,\n    -1E+400,\n    2\n  ]\n}"},
      {"123456789012345678901234567890", "123456789012345678901234567890"},
      {"-9223372036854775809", "-9223372036854775809"},
      {"1e-400", "1e-400"},
      // In range: exact integers and the usual float forms, as before.
      {"[18446744073709551615,-9223372036854775808,1.50,1e21,0.0000001]",
       "[\n  18446744073709551615,\n  -9223372036854775808,\n  1.5,\n  1e+21,\n  1e-7\n]"},
      // Digits inside strings are not numbers.
      {R"({"s":"1e400","n":1e999})", "{\n  \"n\": 1e999,\n  \"s\": \"1e400\"\n}"},
  };
  for (const auto& c : cases) EXPECT_EQ(roundTrip(c.in), c.want) << c.in;
}

TEST(Payload, LongDecimalsWithoutExponentAreCheckedToo) {
  // No exponent, yet beyond a double: hundreds of digits before or after the point.
  const std::string tiny = "0." + std::string(400, '0') + "1";
  const std::string huge = "1" + std::string(320, '0') + ".5";
  const std::string fits = "0." + std::string(290, '0') + "1";
  EXPECT_EQ(roundTrip("[" + tiny + "," + huge + "]"), "[\n  " + tiny + ",\n  " + huge + "\n]");
  EXPECT_EQ(roundTrip(fits), "1e-291");
}

TEST(Payload, ANulByteAfterTheValueEndsTheText) {
  EXPECT_EQ(roundTrip(std::string("[1]\0junk", 8)), "[\n  1\n]");
  EXPECT_EQ(roundTrip(std::string("[1,\0]", 5)), "null");
}

TEST(Payload, ABrokenDocumentIsStillNull) {
  for (const char* bad : {"[1e400", "{\"a\":1e400,}", "01", "1e400 2"}) {
    EXPECT_TRUE(DecodePayload(bad).is_null()) << bad;
  }
}

TEST(Payload, RawNumbersCannotBeForgedFromText) {
  // Only out-of-range numbers become raw values; no string can turn into one.
  nlohmann::json v = DecodePayload(R"(["1e400", 1e400])");
  EXPECT_FALSE(RawNumberText(v[0]).has_value());
  ASSERT_TRUE(RawNumberText(v[1]).has_value());
  EXPECT_EQ(*RawNumberText(v[1]), "1e400");
}

TEST(Payload, OrderedDecodingKeepsTheDocumentOrder) {
  // A repeated key keeps its first place and takes the last value, in narrow objects and in wide
  // ones (which are decoded with an index of their keys).
  std::string wide = "{";
  std::string want = "{";
  for (int i = 39; i >= 0; --i) {
    wide += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    want += "\"k" + std::to_string(i) + "\":" +
            (i == 3    ? "[1e400]"
             : i == 20 ? "{\"b\":2,\"a\":1}"
                       : std::to_string(i)) +
            ",";
  }
  wide += R"("k3":0,"k20":{"b":1,"a":1,"b":2},"k3":[1e400]})";
  want.back() = '}';
  struct Case {
    std::string in, want;
  } cases[] = {
      {R"({"b":1,"a":{"x":1},"b":[2],"a":3,"c":4})", R"({"b":[2],"a":3,"c":4})"},
      {R"([{"z":1,"y":{"x":[],"w":{}}},{"z":1e400,"z":-1E+400}])", R"([{"z":1,"y":{"x":[],"w":{}}},{"z":-1E+400}])"},
      {wide, want},
  };
  for (const auto& c : cases) EXPECT_EQ(EncodeCompact(DecodePayloadOrdered(c.in)), c.want) << c.in;
  EXPECT_TRUE(DecodePayloadOrdered(R"({"a":1,})").is_null());
}

}  // namespace
}  // namespace vidrune::output
