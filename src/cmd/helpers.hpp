#pragma once
// Small shared pieces of the commands: the checks and error rewriting that guard paid video
// work (checks.cpp), and the display text of loose JSON values and lists (helpers.cpp).
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "cmd/deps.hpp"
#include "task/types.hpp"
#include "taskstore/taskstore.hpp"

namespace vidrune::cmd {

// Throws Error when the tier is not 720p, 1080p or 2k, letter case ignored (as flag choices are
// not) and "" allowed.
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

// Prints the reply of a submission the service has accepted. The task exists and is paid for, so
// a --query that fails on the reply does not fail the run: the whole reply prints and the failure
// is a notice naming the task (when its id could be read).
void printAccepted(Deps& d, std::string_view payload, const output::Renderer& render, std::optional<int64_t> taskId);

// A submission's reply of a shape the command does not know. The task may exist all the same, so
// it is recorded when its id (the type's idMember) reads, and the reply prints as it came.
void keepUnknownReply(Deps& d, std::string_view payload, const task::Type& type, const taskstore::Args& args);

// The texts of a --type that is missing or not one of the types `among`.
std::string taskTypeRequired(task::Among among);
std::string taskTypeInvalid(const std::string& given, task::Among among);
// The task type given with --type, among those the command accepts; a UsageError listing them
// when it is empty or none of them (exact: case matters).
const task::Type& taskTypeFlag(const std::string& given, task::Among among);

// Display text of a decoded JSON value; never fails.
std::string toString(const nlohmann::json& value);

}  // namespace vidrune::cmd
