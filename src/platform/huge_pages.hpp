#pragma once
#include <cstddef>
#include <cstdint>

namespace vidrune::platform {

// The whole 2 MiB pages inside [start, start + n): [first, last), empty (first == last) when
// there are none or the range wraps around the address space. Inward, because the range's
// edges may be shared with other allocations.
struct PageRange {
  std::uintptr_t first = 0;
  std::uintptr_t last = 0;
};
PageRange WholeHugePages(std::uintptr_t start, std::size_t n);

// Asks the kernel to back the whole 2 MiB pages inside [p, p + n) with huge pages. A large
// reply touches every page of its buffers once, and in 4 KiB pages the faults cost more than
// the parse. Only a hint: does nothing for a small range or where the kernel can't.
void AdviseHugePages(void* p, std::size_t n);

}  // namespace vidrune::platform
