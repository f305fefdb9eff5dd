#include "task/cancel.hpp"

#include <algorithm>

namespace vidrune::task {

bool Pause(const Context& ctx, std::chrono::milliseconds d, const CancelToken* token) {
  if (!token) {
    ctx.sleep(d);
    return true;
  }
  // Counted down by what was slept, not read off the clock: a clock that does not move with the
  // sleep (a test's) must not keep the pause going.
  for (auto left = d; left > std::chrono::milliseconds::zero();) {
    if (token->Cancelled()) return false;
    const auto slice = std::min<std::chrono::milliseconds>(left, kCancelSlice);
    ctx.sleep(slice);
    left -= slice;
  }
  return !token->Cancelled();
}

}  // namespace vidrune::task
