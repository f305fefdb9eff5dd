#include "mcp/server.hpp"

#include <algorithm>
#include <istream>
#include <ostream>
#include <utility>

#include <fmt/format.h>

#include "output/json_text.hpp"
#include "output/output.hpp"
#include "platform/json_scan.hpp"
#include "platform/text.hpp"

namespace vidrune::mcp {
namespace {

using Json = nlohmann::json;

// JSON-RPC 2.0 error codes.
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;

constexpr const char* kInstructions =
    "Paid video: models -> quote -> the user approves the total -> replicate or product_video with "
    "expected_credits -> query_task with wait. Research tools return commerce data; every tool takes query "
    "(JMESPath) to keep only the fields needed. A failure is a result with isError and structuredContent "
    "{kind, message, hint, data}.";

std::string negotiate(const Json& params) {
  const auto it = params.find("protocolVersion");
  if (it != params.end() && it->is_string() &&
      std::find(kProtocolVersions.begin(), kProtocolVersions.end(), it->get<std::string>()) != kProtocolVersions.end())
    return it->get<std::string>();
  return kProtocolVersions.front();
}

// The answer to a tool call: its id and the CallToolResult.
std::string callAnswer(const Json& id, const CallResult& r) {
  std::string out = R"({"jsonrpc":"2.0","id":)" + output::EncodeCompact(id) + R"(,"result":)";
  AppendResultObject(out, r);
  out += '}';
  return out;
}

}  // namespace

// The data escaped once into the text content, given as it is as the structured content, what
// to do next as a second text, and the media the data points to as resource links.
std::string ResultObject(const CallResult& r) {
  std::string out;
  AppendResultObject(out, r);
  return out;
}

void AppendResultObject(std::string& out, const CallResult& r) {
  const std::string& structured = r.structuredIsText ? r.text : r.structured;
  // JSON escaped into a string grows by a backslash for each of its quotes, an eighth of a
  // typical reply: room for a quarter more is made at once, so a big reply is not copied midway.
  out.reserve(out.size() + r.text.size() + structured.size() + r.text.size() / 4 + r.note.size() + 64);
  out += R"({"content":[{"type":"text","text":)";
  output::detail::AppendString(out, r.text, false);
  out += '}';
  if (!r.note.empty()) {
    out += R"(,{"type":"text","text":)";
    output::detail::AppendString(out, r.note, false);
    out += '}';
  }
  for (const Link& link : r.links) {
    out += R"(,{"type":"resource_link","uri":)";
    output::detail::AppendString(out, link.uri, false);
    out += R"(,"name":)";
    output::detail::AppendString(out, link.name, false);
    out += R"(,"mimeType":)";
    output::detail::AppendString(out, link.mimeType, false);
    out += '}';
  }
  out += ']';
  if (!structured.empty()) {
    out += R"(,"structuredContent":)";
    out += structured;
  }
  if (r.isError) out += R"(,"isError":true)";
  out += '}';
}

// The answers to one batch, sent as one array when the last is in. The reader holds the batch
// while it takes the members, and each tool call from it until the call is answered.
class Server::Batch {
 public:
  explicit Batch(Server& server) : server_(server) {}

  void Add(std::string answer) {
    std::lock_guard lock(mu_);
    answers_.push_back(std::move(answer));
  }
  void Hold() {
    std::lock_guard lock(mu_);
    ++holds_;
  }
  // The last release sends the answers; a batch of notifications alone has none.
  void Release() {
    std::string line;
    {
      std::lock_guard lock(mu_);
      if (--holds_ > 0 || answers_.empty()) return;
      line = "[" + text::Join(answers_, ",") + "]";
    }
    server_.send(line);
  }

 private:
  Server& server_;
  std::mutex mu_;
  std::vector<std::string> answers_;
  int holds_ = 1;  // the reader's
};

Server::Server(const std::vector<Tool>& tools, CallTool call, std::ostream& out, std::string version)
    : tools_(tools), call_(std::move(call)), out_(out), version_(std::move(version)) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const Tool& t : tools_) list.push_back(t.definition);
  toolList_ = R"({"tools":)" + output::EncodeCompact(list) + "}";
  for (std::size_t i = 0; i < kWorkers; ++i) workers_.emplace_back([this] { work(); });
}

Server::~Server() { Finish(); }

void Server::Finish() {
  {
    std::lock_guard lock(queueMu_);
    closing_ = true;
  }
  queued_.notify_all();
  for (std::thread& w : workers_) {
    if (w.joinable()) w.join();
  }
}

void Server::Serve(std::istream& in) {
  std::string line;
  while (std::getline(in, line)) Handle(line);
  Finish();
}

void Server::work() {
  std::unique_lock lock(queueMu_);
  while (true) {
    queued_.wait(lock, [this] { return closing_ || !queue_.empty(); });
    if (queue_.empty()) return;  // closing, and nothing left to run
    auto job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
}

void Server::send(const std::string& line) {
  std::lock_guard lock(writeMu_);
  out_ << line << '\n';
  out_.flush();
}

void Server::answer(const Answers& to, std::string line) {
  if (to) return to->Add(std::move(line));
  send(line);
}

void Server::reply(const Answers& to, const Json& id, const std::string& resultText) {
  answer(to, R"({"jsonrpc":"2.0","id":)" + output::EncodeCompact(id) + R"(,"result":)" + resultText + "}");
}

void Server::fail(const Answers& to, const Json& id, int code, const std::string& message) {
  answer(to, output::EncodeCompact(
                 Json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}}));
}

void Server::Handle(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.find_first_not_of(" \t") == std::string_view::npos) return;
  if (jsonscan::Nesting(line) > kMaxNesting)
    return fail(nullptr, nullptr, kParseError, fmt::format("Parse error: nested deeper than {} levels", kMaxNesting));
  const Json msg = Json::parse(line, nullptr, false);
  if (msg.is_discarded()) return fail(nullptr, nullptr, kParseError, "Parse error");
  if (msg.is_array() && revision_ == kBatchRevision) return handleBatch(msg);
  handleOne(msg, nullptr);
}

void Server::handleBatch(const Json& batch) {
  if (batch.empty()) return fail(nullptr, nullptr, kInvalidRequest, "Invalid Request");
  const auto answers = std::make_shared<Batch>(*this);
  for (const Json& msg : batch) handleOne(msg, answers);
  answers->Release();
}

void Server::handleOne(const Json& msg, const Answers& to) {
  try {
    dispatch(msg, to);
  } catch (const nlohmann::json::exception&) {  // a member of the wrong type
    fail(to, nullptr, kInvalidRequest, "Invalid Request");
  }
}

void Server::dispatch(const Json& msg, const Answers& to) {
  if (!msg.is_object()) return fail(to, nullptr, kInvalidRequest, "Invalid Request");
  const auto method = msg.find("method");
  const auto idIt = msg.find("id");
  if (idIt == msg.end()) {  // a notification, or an answer to a request we never send
    if (method != msg.end() && *method == "notifications/cancelled") cancelled(msg.value("params", Json::object()));
    return;
  }
  const Json& id = *idIt;
  if (method == msg.end() || !method->is_string() || msg.value("jsonrpc", "") != "2.0" ||
      !(id.is_string() || id.is_number_integer()))
    return fail(to, id.is_string() || id.is_number() ? id : Json(nullptr), kInvalidRequest, "Invalid Request");
  const Json params = msg.value("params", Json::object());
  const std::string name = method->get<std::string>();
  if (name == "initialize") {
    // The revision decides whether batches are read, so it is never agreed inside one.
    if (to) return fail(to, id, kInvalidRequest, "Invalid Request: initialize cannot be part of a batch");
    revision_ = negotiate(params);
    Json capabilities = {{"tools", {{"listChanged", false}}}};
    if (revision_ == kTasksRevision)
      capabilities["tasks"] = {{"list", Json::object()},
                               {"cancel", Json::object()},
                               {"requests", {{"tools", {{"call", Json::object()}}}}}};
    const Json result = {
        {"protocolVersion", revision_},
        {"capabilities", capabilities},
        {"serverInfo", {{"name", "vidrune"}, {"version", version_}}},
        {"instructions", kInstructions},
    };
    return reply(to, id, output::EncodeCompact(result));
  }
  if (name == "ping") return reply(to, id, "{}");
  if (name == "tools/list") return reply(to, id, toolList_);
  if (name == "tools/call") return callTool(id, params, to);
  if (taskMethod(name, id, params, to)) return;
  fail(to, id, kMethodNotFound, "Method not found: " + name);
}

void Server::callTool(const Json& id, const Json& params, const Answers& to) {
  const auto name = params.find("name");
  if (!params.is_object() || name == params.end() || !name->is_string())
    return fail(to, id, kInvalidParams, "Invalid params: name is required");
  const auto tool = std::find_if(tools_.begin(), tools_.end(), [&](const Tool& t) { return t.name == *name; });
  if (tool == tools_.end()) return fail(to, id, kInvalidParams, "Unknown tool: " + name->get<std::string>());
  Json token = nullptr;
  if (const auto meta = params.find("_meta"); meta != params.end() && meta->is_object())
    token = meta->value("progressToken", Json(nullptr));
  Json arguments = params.value("arguments", Json::object());

  if (const auto task = params.find("task"); task != params.end()) {
    if (!task->is_object()) return fail(to, id, kInvalidParams, "Invalid params: task must be an object");
    if (!tool->taskSupport)
      return fail(to, id, kMethodNotFound, "Method not found: " + tool->name + " does not run as a task");
    return callAsTask(id, *tool, std::move(arguments), token, to);
  }

  const std::string key = output::EncodeCompact(id);
  auto cancel = std::make_shared<CancelToken>();
  {
    std::lock_guard lock(callsMu_);
    calls_.emplace(key, cancel);  // a second call with the same id in flight is not cancellable
  }
  auto job = [this, id, key, token, cancel, arguments = std::move(arguments), &t = *tool, to] {
    Call call;
    call.cancel = cancel.get();
    call.progress = progressOf(token, cancel);
    // A call cancelled while it waited for a worker never starts.
    const CallResult r = cancel->Cancelled() ? CallResult{} : call_(t, arguments, call);
    {
      std::lock_guard lock(callsMu_);
      if (auto it = calls_.find(key); it != calls_.end() && it->second == cancel) calls_.erase(it);
    }
    // A cancelled call is not answered: the host has forgotten the request.
    if (!cancel->Cancelled()) answer(to, callAnswer(id, r));
    if (to) to->Release();
  };
  if (to) to->Hold();  // its batch waits for this answer
  enqueue(std::move(job));
}

void Server::enqueue(std::function<void()> job) {
  {
    std::lock_guard lock(queueMu_);
    queue_.push_back(std::move(job));
  }
  queued_.notify_one();
}

Progress Server::progressOf(const Json& token, std::shared_ptr<const CancelToken> cancel) {
  return [this, token, cancel](double n, std::optional<double> total, const std::string& message) {
    if (token.is_null() || cancel->Cancelled()) return;
    Json params = {{"progressToken", token}, {"progress", n}, {"message", message}};
    if (total) params["total"] = *total;
    send(output::EncodeCompact(Json{{"jsonrpc", "2.0"}, {"method", "notifications/progress"}, {"params", params}}));
  };
}

// The call is answered at once with its task; it then runs to its end on a worker, and its
// result waits for tasks/result.
void Server::callAsTask(const Json& id, const Tool& tool, Json arguments, const Json& token, const Answers& to) {
  const std::shared_ptr<Tasks::Task> task = tasks_.Create();
  reply(to, id, output::EncodeCompact(Json{{"task", *tasks_.Get(task->id)}}));
  const std::shared_ptr<const CancelToken> cancel(task, &task->cancel);
  enqueue([this, task, cancel, &tool, arguments = std::move(arguments), report = progressOf(token, cancel)] {
    Call call;
    call.untilDone = true;
    call.cancel = cancel.get();
    call.progress = [this, task, report](double n, std::optional<double> total, const std::string& message) {
      tasks_.Note(task, message);
      report(n, total, message);
    };
    tasks_.Finish(task, cancel->Cancelled() ? CallResult{} : call_(tool, arguments, call));
  });
}

// Answered once the task has ended, which may be long after the request.
void Server::taskResult(const std::string& taskId, const Json& id, const Answers& to) {
  if (to) to->Hold();  // its batch waits for the result
  const bool known = tasks_.Result(taskId, [this, id, to](const std::string& result) {
    reply(to, id, result);
    if (to) to->Release();
  });
  if (!known) {
    fail(to, id, kInvalidParams, "Failed to retrieve task: Task not found");
    if (to) to->Release();
  }
}

// tasks/get, tasks/result, tasks/list and tasks/cancel; false for any other method.
bool Server::taskMethod(const std::string& name, const Json& id, const Json& params, const Answers& to) {
  if (!name.starts_with("tasks/")) return false;
  const std::string taskId = params.is_object() ? params.value("taskId", "") : "";
  if (name == "tasks/get") {
    const auto task = tasks_.Get(taskId);
    if (!task) fail(to, id, kInvalidParams, "Failed to retrieve task: Task not found");
    if (task) reply(to, id, output::EncodeCompact(*task));
  } else if (name == "tasks/result") {
    taskResult(taskId, id, to);
  } else if (name == "tasks/cancel") {
    const Tasks::Cancelled c = tasks_.Cancel(taskId);
    if (!c.task) fail(to, id, kInvalidParams, c.error);
    if (c.task) reply(to, id, output::EncodeCompact(*c.task));
  } else if (name == "tasks/list") {
    const auto page = tasks_.List(params.is_object() ? params.value("cursor", "") : "");
    if (!page) fail(to, id, kInvalidParams, "Invalid params: unknown cursor");
    if (page) reply(to, id, output::EncodeCompact(*page));
  } else {
    return false;
  }
  return true;
}

void Server::cancelled(const Json& params) {
  const auto id = params.find("requestId");
  if (id == params.end() || !(id->is_string() || id->is_number_integer())) return;
  std::lock_guard lock(callsMu_);
  // An id that is unknown or already answered is ignored.
  if (auto it = calls_.find(output::EncodeCompact(*id)); it != calls_.end()) it->second->Cancel();
}

}  // namespace vidrune::mcp
