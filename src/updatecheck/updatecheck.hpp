#pragma once
#include <string>

namespace vidrune::updatecheck {

// Shows the once-a-day notice of a newer release on standard error. Never fails.
void MaybeNotify(const std::string& baseURL, const std::string& version);

}  // namespace vidrune::updatecheck
