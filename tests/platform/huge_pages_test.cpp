#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/huge_pages.hpp"

namespace vidrune::platform {
namespace {

// Only a hint, but it is given ranges computed from sizes a reply chose: it must stay inside
// them and never touch the memory around them.
TEST(AdviseHugePages, StaysInsideTheRangeAndKeepsItsContents) {
  constexpr std::size_t kSize = 9u << 20;
  auto buf = std::make_unique<unsigned char[]>(kSize);
  std::memset(buf.get(), 0x5a, kSize);
  for (std::size_t offset : {0u, 1u, 4095u, (2u << 20) - 1}) {
    AdviseHugePages(buf.get() + offset, kSize - offset - 7);
  }
  for (std::size_t i = 0; i < kSize; i += 4096) ASSERT_EQ(buf[i], 0x5a) << i;
  EXPECT_EQ(buf[kSize - 1], 0x5a);

  AdviseHugePages(nullptr, kSize);
  AdviseHugePages(buf.get(), 0);
  AdviseHugePages(buf.get(), SIZE_MAX);  // would wrap around the address space
  EXPECT_EQ(buf[0], 0x5a);
}

}  // namespace
}  // namespace vidrune::platform
