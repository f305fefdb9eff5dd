// The fast printer of large payloads prints exactly what decoding and re-encoding print.
#include "fastprint/fast_print.hpp"

#include <gtest/gtest.h>

#include <string>

#include "output/output.hpp"

namespace vidrune::fastprint {
namespace {

using output::DecodePayload;
using output::Encode;
using output::EncodeCompact;
using output::kPayloadPadding;

// The fast writer must print exactly what decoding and encoding print, and must actually be
// the one printing for ordinary documents (else the comparison proves nothing).
TEST(Payload, FastWriterMatchesTheDecoderByteForByte) {
  std::string deep;
  for (int i = 0; i < 600; ++i) deep += i % 2 ? "{\"k\":" : "[";
  deep += "0";
  for (int i = 599; i >= 0; --i) deep += i % 2 ? "}" : "]";
  std::string tooDeep(10001, '[');
  tooDeep += std::string(10001, ']');
  std::string wide = "[";
  for (int i = 0; i < 5000; ++i) wide += std::to_string(i * 7919 % 1000) + ".25,\"x\\u00e9\",";
  wide += "{}]";

  struct Case {
    std::string in;
    bool fast;  // printed by the fast writer (else left to the decoder)
  } cases[] = {
      {R"({"b":1,"a":{"z":[],"y":{}},"c":[true,false,null]})", true},
      {R"({"é":1,"e":2,"E":3,"":4,"a\u0000b":5,"a":6,"\u007f":7,"~":8})", true},  // byte order of keys
      {R"({"k":1,"j":0,"k":2,"k":{"x":3}})", true},                                 // the last "k" wins
      {R"(["\"\\\/\b\f\n\r\t","\u0001\u001f\u007f","<a&b>","\u2028\u2029","\ud83d\ude00","日本語 ☃ 😀"])", true},
      {"[9223372036854775807,-9223372036854775808,9223372036854775808,18446744073709551615,-0,0,-1]", true},
      {"[1234567890123456789,-1234567890123456789,1000000000000000000]", true},
      {"[1.5,1.50,-0.0,0.1,1e2,1E+2,2.5e-3,1e21,1e-7,123456789.123456789,5e-324,1.7976931348623157e308]", true},
      {"[3.141592653589793238462643383279,0.30000000000000004,100000000000000000000.0,1e-6,9.999e20]", true},
      {" \r\n\t{ \"a\" : [ 1 , 2 ] } \n", true},
      {"\"just a string\"", true},
      {"42", true},
      {"null", true},
      {"[]", true},
      {"{}", true},
      {deep, true},
      {wide, true},
      // Mended text and numbers kept as text, as the decoder mends and keeps them, in pieces.
      {"[\"bad \xff byte\"]", true},
      {R"(["\ud800 lone"])", true},
      {"[1e400,123456789012345678901234567890]", true},
      {"-1e400", true},
      {R"({"b":[1,{"x":1e-400}],"a":"\udfff\u2028\u00e9","\ud800":-99999999999999999999,"c":[[2.50,1E999]]})", true},
      {R"({"k":1e400,"k":2,"j":3,"j":1e400,"k\ud800":")" "\xc3" R"("})", true},  // the last of equal keys wins
      {"[" + std::string(100, '[') + "1e400" + std::string(100, ']') + ",\"\xff\"]", false},  // too deep to walk
      {std::string("6\0&\xd2{\"k", 7), false},  // the decoder stops at the NUL; the parser refuses it
      // The decoder's own cases: refusals.
      {"\xEF\xBB\xBF{}", false},
      {"", false},
      {"{\"a\":1,}", false},
      {"[1] x", false},
      {"[01]", false},
      {tooDeep, false},
      // Faults that sit between the pieces of a large payload, where only the walk sees them.
      {R"({"a":[1,{"b":2}],"c":{"d":[3]},"a":{"x":"\u0061"},"\u0061":0,"e":[]})", true},
      {R"([[1,2],[3,[4,5]],{"k":[6]},7,"s",[],{}])", true},
      {R"({"k\\":[1],"\"\\":{"a\"b\\\\":["\\",["\\\"]"]]}})", true},  // quotes after backslashes
      {"[1,]", false},
      {"[,1]", false},
      {"[1 2]", false},
      {"[[1],[2}]", false},
      {"[[1]]]", false},
      {"[[1],[2]] [3]", false},
      {R"({"a":1,})", false},
      {R"({"a" 1})", false},
      {R"({"a":})", false},
      {R"({"a":[1],"b":{"c":2]})", false},
      {R"({"a":[1] "b":2})", false},
      {R"({a:[1]})", false},
      {R"({"a\x":[1]})", false},
      {"[\"ab\ncd\"]", false},
      {R"(["unterminated)", false},
  };
  for (const auto& c : cases) {
    const std::string label = c.in.substr(0, 60);
    for (bool compact : {false, true}) {
      nlohmann::json decoded = DecodePayload(c.in);
      const std::string want = (compact ? EncodeCompact(decoded) : Encode(decoded)) + "\n";
      std::string got;
      const bool fast = WritePayloadFast(c.in, compact, [&](std::string_view piece) { got += piece; });
      EXPECT_EQ(fast, c.fast) << label;
      if (fast) EXPECT_TRUE(got == want) << label << "\n got: " << got.substr(0, 300) << "\nwant: " << want.substr(0, 300);
      else EXPECT_EQ(got, "") << label;

      // Parsed where it lies, with the rest of an envelope behind it: none of that is read as
      // part of the payload.
      const std::string lying = c.in + "}" + std::string(kPayloadPadding, ']');
      std::string inPlace;
      EXPECT_EQ(WritePayloadFast(std::string_view(lying.data(), c.in.size()), compact,
                                 [&](std::string_view piece) { inPlace += piece; }, kPayloadPadding),
                fast)
          << label;
      EXPECT_TRUE(inPlace == got) << label;

      // In pieces, down to one byte: every container is walked, every scalar parsed alone.
      for (std::size_t piece : {1, 2, 5, 16, 64, 1 << 20}) {
        std::string pieces;
        EXPECT_EQ(WritePayloadInPieces(c.in, compact, [&](std::string_view p) { pieces += p; }, piece), fast)
            << label << " piece " << piece;
        EXPECT_TRUE(pieces == got) << label << " piece " << piece << "\n got: " << pieces.substr(0, 300);
      }
    }
  }
}

// A payload too large to parse whole goes through the pieces, and still prints exactly, also
// with something to mend far inside it.
TEST(Payload, LargePayloadPrintsTheSameInPieces) {
  std::string big = "{\"total\":3,\"list\":[";
  for (int i = 0; big.size() < (9u << 20); ++i) {
    if (i) big += ',';
    big += "{\"id\":" + std::to_string(1729382256910270000 + i) + ",\"title\":\"caf\u00e9 \\\"" +
           std::to_string(i) + "\\\"\",\"price\":" + std::to_string(i % 100) + ".25,\"tags\":[\"a\",\"b\"],\"b\":{}}";
  }
  big += "],\"cursor\":null}";
  // `big` with `what` in place of the first `from` after its middle.
  auto mended = [&](std::string_view from, std::string_view what) {
    std::string s = big;
    return s.replace(s.find(from, s.size() / 2), from.size(), what);
  };
  const struct {
    const char* what;
    std::string in;
  } cases[] = {
      {"as it stands", big},
      {"a lone surrogate", mended("caf", "c\\ud800f")},
      {"broken UTF-8", mended("caf", "c\xff\xfe" "f")},
      {"numbers kept as text", mended("\"b\":{}", "\"b\":{\"n\":1e400,\"m\":[123456789012345678901234567890]}")},
  };
  for (const auto& c : cases) {
    const std::string want = Encode(DecodePayload(c.in)) + "\n";
    std::string got;
    ASSERT_TRUE(WritePayloadFast(c.in, false, [&](std::string_view piece) { got += piece; })) << c.what;
    EXPECT_TRUE(got == want) << c.what;
  }
  big.back() = ']';  // one wrong byte at the very end: nothing may have been printed
  std::string got;
  EXPECT_FALSE(WritePayloadFast(big, false, [&](std::string_view piece) { got += piece; }));
  EXPECT_EQ(got, "");
}

}  // namespace
}  // namespace vidrune::fastprint
