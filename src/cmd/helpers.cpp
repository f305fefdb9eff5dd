#include "cmd/helpers.hpp"

#include <fmt/format.h>

#include <vector>

#include "cmd/reply_fields.hpp"
#include "output/output.hpp"
#include "platform/error.hpp"
#include "task/types.hpp"

namespace vidrune::cmd {
namespace {

// The default text form of a loosely decoded value: numbers are doubles, lists print as
// "[a b]", objects as "map[k:v ...]" with sorted keys, and a null inside them as "<nil>".
// Iterative: a reply may nest thousands of levels deep.
void appendScalarForm(std::string& out, const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null: out += "<nil>"; break;
    case nlohmann::json::value_t::string: out += v.get_ref<const std::string&>(); break;
    case nlohmann::json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float: out += output::FormatV(v.get<double>()); break;
    default:  // a number too large for a double keeps its literal text
      if (auto raw = output::RawNumberText(v)) out += *raw;
      break;
  }
}

void appendDefaultForm(std::string& out, const nlohmann::json& root) {
  struct Frame {
    const nlohmann::json* node;
    nlohmann::json::const_iterator it;
  };
  std::vector<Frame> stack;
  auto open = [&](const nlohmann::json& v) {
    if (v.is_array() || v.is_object()) {
      out += v.is_array() ? "[" : "map[";
      stack.push_back({&v, v.cbegin()});
    } else {
      appendScalarForm(out, v);
    }
  };
  open(root);
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.it == f.node->cend()) {
      out += ']';
      stack.pop_back();
      continue;
    }
    if (f.it != f.node->cbegin()) out += ' ';
    if (f.node->is_object()) {  // nlohmann::json keeps keys sorted
      out += f.it.key();
      out += ':';
    }
    const nlohmann::json& child = *f.it;
    ++f.it;
    open(child);  // may grow the stack: f is not used past this point
  }
}

}  // namespace

void recordTask(Deps& d, int64_t id, const std::string& type, const std::string& command, const std::string& status,
                const taskstore::Args& args) {
  try {
    taskstore::Add(d.ctx, id, type, command, status, d.ctx.now(), args);
  } catch (const std::exception& e) {
    // The task exists on the service either way; without the record only its id resumes it.
    const std::string resume = task::ResumeCommand(id, type);
    d.out.Notice(fmt::format("Warning: task {} was not saved in the local task cache ({}); resume it with: {}", id,
                             ErrorText(e), resume),
                 {{"taskId", id}, {"command", resume}});
  }
}

void printAccepted(Deps& d, std::string_view payload, const output::Renderer& render, std::optional<int64_t> taskId) {
  const std::optional<Error> failed = d.out.PrintAccepted(payload, render);
  if (!failed) return;
  const std::string submitted = taskId ? fmt::format("task {} was submitted", *taskId) : "the submission was accepted";
  d.out.Notice(fmt::format("Warning: {}; the whole reply is printed because the query failed: {}", submitted,
                           ErrorText(*failed)),
               taskId ? nlohmann::json{{"taskId", *taskId}} : nlohmann::json::object());
}

void keepUnknownReply(Deps& d, std::string_view payload, const task::Type& type, const taskstore::Args& args) {
  const std::optional<reply::AcceptedTask> task = reply::acceptedTask(payload, type.idMember);
  if (task) recordTask(d, task->id, std::string(type.name), std::string(type.command), task->status, args);
  printAccepted(
      d, payload, [](output::Output& out, std::string_view raw) { out.Line(raw); },
      task ? std::optional(task->id) : std::nullopt);
}

std::string taskTypeRequired(task::Among among) { return "--type is required (" + task::Alternatives(among) + ")"; }

std::string taskTypeInvalid(const std::string& given, task::Among among) {
  return "--type invalid: " + given + ". Allowed: " + task::Alternatives(among);
}

const task::Type& taskTypeFlag(const std::string& given, task::Among among) {
  if (given.empty()) throw UsageError(taskTypeRequired(among));
  const task::Type* type = task::Find(given, among);
  if (!type) throw UsageError(taskTypeInvalid(given, among));
  return *type;
}

std::string toString(const nlohmann::json& value) {
  if (value.is_null()) return "";
  if (value.is_string()) return value.get_ref<const std::string&>();
  std::string out;
  appendDefaultForm(out, value);
  return out;
}

}  // namespace vidrune::cmd
