#include "sandbox/state.hpp"
namespace vidrune::sandbox {
Outcome Sandbox::Data(const std::string&, const std::string&, const std::string&, const Fields&) {
  return Outcome::Refuse("not yet");
}
}
