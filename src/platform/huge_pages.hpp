#pragma once
#include <cstddef>

namespace vidrune::platform {

// Asks the kernel to back the whole 2 MiB pages inside [p, p + n) with huge pages. A large
// reply touches every page of its buffers once, and in 4 KiB pages the faults cost more than
// the parse. Only a hint: does nothing for a small range or where the kernel can't.
void AdviseHugePages(void* p, std::size_t n);

}  // namespace vidrune::platform
