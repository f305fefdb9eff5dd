/*
 * Narrows a memory range to its aligned 2 MiB pages and passes those to madvise where supported.
 */
#include "platform/huge_pages.hpp"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace vidrune::platform {

PageRange WholeHugePages(std::uintptr_t start, std::size_t n) {
  constexpr std::uintptr_t kHuge = std::uintptr_t{1} << 21;
  // These checks also keep the rounding up below from overflowing.
  if (start == 0 || n < kHuge || start > UINTPTR_MAX - n) return {};
  const std::uintptr_t first = (start + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t last = (start + n) & ~(kHuge - 1);
  // A range of 2 MiB starting at 1 MiB gives first = last = 2 MiB: no whole page.
  if (last <= first) return {};
  return {first, last};
}

void AdviseHugePages(void* p, std::size_t n) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  const PageRange r = WholeHugePages(reinterpret_cast<std::uintptr_t>(p), n);
  if (r.last > r.first) madvise(reinterpret_cast<void*>(r.first), r.last - r.first, MADV_HUGEPAGE);
#else
  (void)p;
  (void)n;
#endif
}

}  // namespace vidrune::platform
