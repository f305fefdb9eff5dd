#pragma once
// A run that its caller may give up on from another thread (an MCP host cancels a call): the
// caller sets the token, and what waits or asks looks at it.
#include <atomic>

namespace vidrune {

class CancelToken {
 public:
  void Cancel() noexcept { cancelled_.store(true); }
  bool Cancelled() const noexcept { return cancelled_.load(); }

 private:
  std::atomic<bool> cancelled_{false};
};

}  // namespace vidrune
