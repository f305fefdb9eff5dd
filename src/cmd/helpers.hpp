#pragma once
// Small shared pieces of the commands: the checks and error rewriting that guard paid video
// work (checks.cpp), and the display text of loose JSON values and lists (helpers.cpp).
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "cmd/deps.hpp"
#include "taskstore/taskstore.hpp"

namespace vidrune::cmd {

// Throw Error when the value is not allowed.
void validateVideoAspectRatio(const std::string& size);
void validateEnhanceTarget(const std::string& target);

// Rewrite particular service refusals into instructions for the assistant. Given the caught
// exception, they throw its replacement (or rethrow it unchanged). Use them inside a catch:
//   try { ... } catch (...) { enrichVideoSubmitError(std::current_exception()); }
[[noreturn]] void enrichModelError(std::exception_ptr err);
[[noreturn]] void enrichVideoSubmitError(std::exception_ptr err);

// Records a task the service accepted in the local cache. The cache is best effort, but when
// another vidrune process keeps it locked the user is told, with the command that resumes it.
void recordTask(Deps& d, int64_t id, const std::string& type, const std::string& command, const std::string& status,
                const taskstore::Args& args);

// Display text of a decoded JSON value; never fails.
std::string toString(const nlohmann::json& value);

}  // namespace vidrune::cmd
