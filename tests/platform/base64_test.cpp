#include "platform/base64.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vidrune::platform {
namespace {

// RFC 4648's vectors (every padding length), bytes above 0x7f, NUL and a whole PNG signature.
TEST(Base64, StandardVectors) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xff\xfe\xfd", "//79"},
      {std::string("\0", 1), "AA=="},
      {std::string("\x89PNG\r\n\x1a\n\x00\xff", 10), "iVBORw0KGgoA/w=="},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(Base64Encode(in), out) << in;
}

}  // namespace
}  // namespace vidrune::platform
