#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/huge_pages.hpp"

namespace vidrune::platform {
namespace {

constexpr std::uintptr_t kHuge = std::uintptr_t{1} << 21;

// The hint is given ranges computed from sizes a reply chose: it must cover only whole huge
// pages that lie inside them, never the memory around them.
TEST(WholeHugePages, InwardToWholePagesInsideTheRange) {
  struct Case {
    std::uintptr_t start;
    std::size_t n;
    std::uintptr_t first, last;  // equal: nothing advised
  } cases[] = {
      {10 * kHuge, 4 * kHuge, 10 * kHuge, 14 * kHuge},             // aligned both ends
      {10 * kHuge + 1, 4 * kHuge, 11 * kHuge, 14 * kHuge},         // start rounds up
      {10 * kHuge, 4 * kHuge - 1, 10 * kHuge, 13 * kHuge},         // end rounds down
      {10 * kHuge + 4095, 3 * kHuge, 11 * kHuge, 13 * kHuge},      // both
      {10 * kHuge + 1, 2 * kHuge - 2, 0, 0},                       // no whole page inside
      {10 * kHuge, kHuge - 1, 0, 0},                               // smaller than one page
      {0, 8 * kHuge, 0, 0},                                        // no buffer
      {UINTPTR_MAX - kHuge, 2 * kHuge, 0, 0},                      // wraps around
  };
  for (const auto& c : cases) {
    const PageRange r = WholeHugePages(c.start, c.n);
    EXPECT_EQ(r.first, c.first) << c.start << "+" << c.n;
    EXPECT_EQ(r.last, c.last) << c.start << "+" << c.n;
    if (r.last > r.first) {
      EXPECT_GE(r.first, c.start);
      EXPECT_LE(r.last, c.start + c.n);
      EXPECT_EQ(r.first % kHuge, 0u);
      EXPECT_EQ(r.last % kHuge, 0u);
    }
  }
}

TEST(AdviseHugePages, KeepsTheContents) {
  constexpr std::size_t kSize = 9u << 20;
  auto buf = std::make_unique<unsigned char[]>(kSize);
  std::memset(buf.get(), 0x5a, kSize);
  AdviseHugePages(buf.get() + 1, kSize - 8);
  for (std::size_t i = 0; i < kSize; i += 4096) ASSERT_EQ(buf[i], 0x5a) << i;
  AdviseHugePages(nullptr, kSize);
  AdviseHugePages(buf.get(), SIZE_MAX);
  EXPECT_EQ(buf[kSize - 1], 0x5a);
}

}  // namespace
}  // namespace vidrune::platform
