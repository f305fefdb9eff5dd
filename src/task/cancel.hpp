#pragma once
// Stopping a follow from outside: an MCP host cancels a call from another thread while its
// task is being waited for. The follow looks at the token before each request, between the
// slices of every pause, and the transfer of a request in flight asks it too.
#include <chrono>

#include "platform/cancel.hpp"
#include "platform/context.hpp"

namespace vidrune::task {

using vidrune::CancelToken;

// The longest a pause sleeps between two looks at its token.
inline constexpr std::chrono::seconds kCancelSlice{1};

// Sleeps `d` through ctx.sleep, in slices of at most kCancelSlice when there is a token (whole
// without one). False when the token was set, before or during the pause.
bool Pause(const Context& ctx, std::chrono::milliseconds d, const CancelToken* token);

}  // namespace vidrune::task
