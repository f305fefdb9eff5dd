#pragma once
// The once-a-day notice of a newer release, and the version question the `update` command asks.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "platform/context.hpp"

namespace vidrune::updatecheck {

// How long the version question may take before it is given up.
constexpr std::chrono::milliseconds kCheckTimeout{2000};

// GET <baseURL without trailing "/">/cli/version within `timeout`, without API key or
// provenance headers; returns the first 64 bytes of the body, trimmed. Throws Error.
std::string Latest(const Context& ctx, const std::string& baseURL, std::chrono::milliseconds timeout = kCheckTimeout);

// Three "."-separated parts, each an optional sign and decimal digits within 64 bits.
bool IsSemver(std::string_view text);

// 1 when a is newer, -1 when b is newer, 0 when equal. Both must be version texts.
int Compare(std::string_view a, std::string_view b);

// Both are version texts and the candidate is newer.
bool IsNewer(std::string_view candidate, std::string_view current);

// Shows the once-a-day notice of a newer release on standard error. Never fails.
void MaybeNotify(const Context& ctx, const std::string& baseURL, const std::string& version,
                 std::chrono::milliseconds timeout = kCheckTimeout);

// MaybeNotify split in two, so that a command's own request need not wait behind the version
// question: Start decides whether the check is due (and stamps it) and asks on a thread of its
// own; Finish waits for the answer (at most the time-out) and prints the notice, once. nullptr
// when no check is due. The destructor finishes a check not finished yet.
class Check {
 public:
  static std::unique_ptr<Check> Start(const Context& ctx, const std::string& baseURL, const std::string& version,
                                      std::chrono::milliseconds timeout = kCheckTimeout);
  ~Check() { Finish(); }
  Check(const Check&) = delete;
  Check& operator=(const Check&) = delete;
  void Finish();

 private:
  Check(const Context& ctx, std::string version) : ctx_(ctx), version_(std::move(version)) {}

  Context ctx_;  // a copy: the thread reads its environment while the run goes on
  std::string version_;
  std::string latest_;  // written by the thread, read after it is joined
  std::thread asking_;
};

}  // namespace vidrune::updatecheck
