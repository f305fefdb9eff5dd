#pragma once
// What long work (an upload, a wait for a task) shows a person at a terminal: one line on
// standard error, redrawn in place by Output::Progress and erased before anything else prints.
// Scripts and assistants never see it: it needs a terminal on standard error.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "output/output.hpp"
#include "platform/context.hpp"

namespace vidrune::output {

// An upload that ends sooner than this shows nothing.
inline constexpr std::chrono::seconds kUploadQuiet{1};

// Whether a run shows progress: standard error is a terminal, errors are not JSON lines for a
// program, and VIDRUNE_NO_PROGRESS is not 1.
bool ProgressWanted(const Context& ctx);

// The columns the progress line may take: one less than standard error's terminal has (a line
// that reaches the last column wraps on some terminals), Output::kProgressWidth when its width
// is unknown.
std::size_t ProgressWidth(const Context& ctx);

// "Uploading 3.1 MB of 20.0 MB (15%), 1.2 MB/s" (the rate over the whole upload so far).
std::string UploadLine(uint64_t sent, uint64_t total, std::chrono::milliseconds elapsed);

// "Task 42: processing, 45%": the status and `progress` of a task's answer, when it has them.
std::string TaskLine(int64_t taskId, const nlohmann::json& answer);
// The task's own percentage in its answer (`progress`: a number, or a text such as "47%"), when
// it has one within 0..100.
std::optional<double> TaskPercent(const nlohmann::json& answer);

// Follows one upload's bytes on the progress line: nothing for its first kUploadQuiet, then
// UploadLine; the line goes away once every byte is sent. Called from inside the transfer.
std::function<void(uint64_t sent, uint64_t total)> UploadReporter(Output& out, std::function<TimePoint()> now);

}  // namespace vidrune::output
