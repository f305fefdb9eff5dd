/*
 * Compares Sha256Hex with fixed digests in lowercase hex, for inputs from nothing up to a million
 * bytes. The longer inputs come from letters(), whose lengths are picked around the block and
 * padding limits.
 */
#include "platform/sha256.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vidrune::platform {
namespace {

// "abcdefghijklmnopqrstuvwxyzabc..." of length n.
std::string letters(std::size_t n) {
  std::string s;
  // The alphabet starts over after z, so index 26 is 'a' again.
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}

// Known digests, with the lengths where the padding spills into a second block (55/56, 119/120)
// or the data fills whole blocks (64).
TEST(Sha256, KnownDigests) {
  // Padding adds at least 9 bytes, one marker and an 8-byte length, and fills up to a multiple of
  // 64. So 55 bytes fit one block exactly, 56 need two, 119 fit two and 120 need three.
  struct Case {
    std::string data;
    const char* want;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {letters(55), "595615dbe4f0f407ae397d08b4c2cb870cb9b0e11937416f950c5160acf9c005"},
      {letters(56), "784f623b787495078e93ff28a25b581df0584055a7e71d8cd90c454716b92f51"},
      {letters(63), "5ca3e1ef5207490eac01a795e5cc94d59582a5118bf9534665c8668d87aa647c"},
      {letters(64), "2fcd5a0d60e4c941381fcc4e00a4bf8be422c3ddfafb93c809e8d1e2bfffae8e"},
      {letters(65), "1b3cd1877ab2f2f19f7be001722554f336cb799df0329de0bb4c118dc6abc06d"},
      {letters(119), "faef67da856d6fd9c8d12f9ed0a4fefd3cf0ce085ab43e2907418d457e3c354b"},
      {letters(120), "c9512b08619c19fbb503c7da6b46ef20301e5f7a7a5f43989182398536f5c5c8"},
      {letters(1000000), "1fa51eae26c4db865aca1af630e5fa892611eb6dad42accaf4e9c8745f7177bf"},
  };
  // The message gives the size, since the data can be a million bytes long.
  for (const auto& c : cases) EXPECT_EQ(Sha256Hex(c.data), c.want) << c.data.size() << " bytes";
}

}  // namespace
}  // namespace vidrune::platform
