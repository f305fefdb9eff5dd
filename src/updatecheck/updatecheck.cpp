#include "updatecheck/updatecheck.hpp"

namespace vidrune::updatecheck {

// Not built yet.
void MaybeNotify(const std::string&, const std::string&) {}

}  // namespace vidrune::updatecheck
