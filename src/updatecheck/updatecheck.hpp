#pragma once
// The once-a-day notice of a newer release, and the version question the `update` command asks.
#include <chrono>
#include <string>
#include <string_view>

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

}  // namespace vidrune::updatecheck
