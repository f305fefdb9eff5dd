#pragma once
// Small shared pieces of the commands: the checks and error rewriting that guard paid video
// work (checks.cpp), and the display text of loose JSON values and lists (helpers.cpp).
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vidrune::cmd {

// Throw Error when the value is not allowed.
void validateVideoAspectRatio(const std::string& size);
void validateEnhanceTarget(const std::string& target);

// Rewrite particular service refusals into instructions for the assistant. Given the caught
// exception, they throw its replacement (or rethrow it unchanged). Use them inside a catch:
//   try { ... } catch (...) { enrichVideoSubmitError(std::current_exception()); }
[[noreturn]] void enrichModelError(std::exception_ptr err);
[[noreturn]] void enrichVideoSubmitError(std::exception_ptr err);

// Display text of a decoded JSON value; never fails.
std::string toString(const nlohmann::json& value);

}  // namespace vidrune::cmd
