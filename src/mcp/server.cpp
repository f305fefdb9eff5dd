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

// What every tool shares is said here once, not in each schema.
constexpr const char* kInstructions =
    "Paid video: models -> quote -> the user approves the total -> replicate or product_video with "
    "expected_credits -> query_task with wait. Research tools return commerce data; every tool takes query "
    "(JMESPath) to keep only the fields needed. A list comes page by page (page from 1, page_size rows each, "
    "often at most 10, max_pages pages in one reply) or by the next token its reply gives; a reply holding "
    "part of its list says so in a second text. The balance is remainingCredits in the answers of models and "
    "quote. A ranking's date may be any day of its period: it is snapped back to the latest complete period (data "
    "is T+1), within the period's freshness window (day 30 days, week 6 months, month 12 months). A failure is a "
    "result with isError and structuredContent {kind, message, hint, data}.";

// Whether the client can put a form question to its user: it declares elicitation, with the
// form mode (an empty object meant forms before modes were named).
bool asksInForms(const Json& params) {
  const Json caps = params.value("capabilities", Json::object());
  if (!caps.is_object()) return false;
  const auto elicitation = caps.find("elicitation");
  if (elicitation == caps.end() || !elicitation->is_object()) return false;
  return elicitation->empty() || elicitation->contains("form");
}

// Echoes a known revision, so "2025-03-26" comes back as it is; an unknown one, a non-string or
// none gets the newest, "2025-11-25". find gives end() when params is not an object, so that case
// also gets the newest.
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

Server::Server(const std::vector<Tool>& tools, CallTool call, std::ostream& out, std::string version,
               const std::string& moreInstructions)
    : tools_(tools),
      call_(std::move(call)),
      out_(out),
      version_(std::move(version)),
      instructions_(moreInstructions.empty() ? kInstructions : kInstructions + (" " + moreInstructions)) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const Tool& t : tools_) list.push_back(t.definition);
  toolList_ = R"({"tools":)" + output::EncodeCompact(list) + "}";
  // When the user is asked before any spending, the model need not pass the approval itself.
  nlohmann::ordered_json asking = nlohmann::ordered_json::array();
  for (const Tool& t : tools_) {
    nlohmann::ordered_json def = t.definition;
    auto& schema = def["inputSchema"];
    if (!t.approval.empty() && schema.contains("required")) {
      auto& required = schema["required"];
      required.erase(std::remove(required.begin(), required.end(), t.approval), required.end());
      if (required.empty()) schema.erase("required");
    }
    asking.push_back(std::move(def));
  }
  toolListAsking_ = R"({"tools":)" + output::EncodeCompact(asking) + "}";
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
    // The job is moved out and the lock released before it runs, so the reader can queue more
    // calls during a long one. Nothing here catches an exception, so a job must not throw.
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
  if (idIt != msg.end() && method == msg.end() && answered(msg)) return;  // the user's answer to a question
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
    clientAsks_ = asksInForms(params);
    Json capabilities = {{"tools", {{"listChanged", false}}}};
    if (revision_ == kTasksRevision)
      capabilities["tasks"] = {{"list", Json::object()},
                               {"cancel", Json::object()},
                               {"requests", {{"tools", {{"call", Json::object()}}}}}};
    const Json result = {
        {"protocolVersion", revision_},
        {"capabilities", capabilities},
        {"serverInfo", {{"name", "vidrune"}, {"version", version_}}},
        {"instructions", instructions_},
    };
    return reply(to, id, output::EncodeCompact(result));
  }
  if (name == "ping") return reply(to, id, "{}");
  if (name == "tools/list") return reply(to, id, asking() ? toolListAsking_ : toolList_);
  if (name == "tools/call") return callTool(id, params, to);
  if (taskMethod(name, id, params, to)) return;
  fail(to, id, kMethodNotFound, "Method not found: " + name);
}

void Server::callTool(const Json& id, const Json& params, const Answers& to) {
  const auto name = params.find("name");
  if (!params.is_object() || name == params.end() || !name->is_string())
    return fail(to, id, kInvalidParams, "Invalid params: name is required");
  const auto tool = std::find_if(tools_.begin(), tools_.end(), [&](const Tool& t) { return t.name == *name; });
  if (tool == tools_.end()) {
    const auto refused = refused_.find(name->get<std::string>());
    return fail(to, id, kInvalidParams,
                refused != refused_.end() ? refused->second : "Unknown tool: " + name->get<std::string>());
  }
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
    if (asking()) call.ask = [this, cancel](const std::string& message) { return elicit(message, *cancel); };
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
    if (asking()) call.ask = [this, cancel](const std::string& message) { return elicit(message, *cancel); };
    call.progress = [this, task, report](double n, std::optional<double> total, const std::string& message) {
      tasks_.Note(task, message);
      report(n, total, message);
    };
    tasks_.Finish(task, cancel->Cancelled() ? CallResult{} : call_(tool, arguments, call));
  });
}

// tasks/get, tasks/result, tasks/list and tasks/cancel; false for any other method.
bool Server::taskMethod(const std::string& name, const Json& id, const Json& params, const Answers& to) {
  const std::string taskId = params.is_object() ? params.value("taskId", "") : "";
  if (name == "tasks/get") {
    const auto task = tasks_.Get(taskId);
    if (!task) return fail(to, id, kInvalidParams, "Failed to retrieve task: Task not found"), true;
    reply(to, id, output::EncodeCompact(*task));
  } else if (name == "tasks/result") {
    taskResult(id, taskId, to);
  } else if (name == "tasks/cancel") {
    const Tasks::Cancelled c = tasks_.Cancel(taskId);
    if (!c.task) return fail(to, id, kInvalidParams, c.error), true;
    reply(to, id, output::EncodeCompact(*c.task));
  } else if (name == "tasks/list") {
    const auto page = tasks_.List(params.is_object() ? params.value("cursor", "") : "");
    if (!page) return fail(to, id, kInvalidParams, "Invalid params: unknown cursor"), true;
    reply(to, id, output::EncodeCompact(*page));
  } else {
    return false;
  }
  return true;
}

// tasks/result answers once the task has ended; the reader goes on meanwhile.
void Server::taskResult(const Json& id, const std::string& taskId, const Answers& to) {
  if (to) to->Hold();  // its batch waits for the result
  const bool known = tasks_.Result(taskId, [this, id, to](const std::string& result) {
    reply(to, id, result);
    if (to) to->Release();
  });
  if (known) return;
  fail(to, id, kInvalidParams, "Failed to retrieve task: Task not found");
  if (to) to->Release();
}

// The answer to a question the server asked (elicitation/create); false for any other id.
bool Server::answered(const Json& msg) {
  const Json& id = msg["id"];
  if (!id.is_string()) return false;
  std::shared_ptr<std::promise<Answer>> waiting;
  {
    std::lock_guard lock(asksMu_);
    const auto it = asks_.find(id.get<std::string>());
    if (it == asks_.end()) return false;
    waiting = it->second;
    asks_.erase(it);
  }
  Answer a{"cancel", Json::object()};
  if (const auto result = msg.find("result"); result != msg.end() && result->is_object()) {
    const std::string action = result->value("action", "cancel");
    if (action == "accept" || action == "decline") a.action = action;
    a.content = result->value("content", Json::object());
  }
  waiting->set_value(std::move(a));
  return true;
}

// Asks the user through the host and waits for the answer, or for the call to be cancelled; a
// question left unanswered for half an hour counts as cancelled.
Answer Server::elicit(const std::string& message, const CancelToken& cancel) {
  auto answer = std::make_shared<std::promise<Answer>>();
  std::future<Answer> got = answer->get_future();
  std::string id;
  {
    std::lock_guard lock(asksMu_);
    id = fmt::format("vidrune-ask-{}", nextAsk_++);
    asks_[id] = answer;
  }
  Json params = {{"message", message}, {"requestedSchema", {{"type", "object"}, {"properties", Json::object()}}}};
  if (revision_ == kTasksRevision) params["mode"] = "form";
  send(output::EncodeCompact(
      Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "elicitation/create"}, {"params", params}}));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(30);
  while (got.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
    if (!cancel.Cancelled() && std::chrono::steady_clock::now() < deadline) continue;
    std::lock_guard lock(asksMu_);
    asks_.erase(id);
    return {"cancel", Json::object()};
  }
  return got.get();
}

void Server::cancelled(const Json& params) {
  const auto id = params.find("requestId");
  if (id == params.end() || !(id->is_string() || id->is_number_integer())) return;
  std::lock_guard lock(callsMu_);
  // An id that is unknown or already answered is ignored.
  if (auto it = calls_.find(output::EncodeCompact(*id)); it != calls_.end()) it->second->Cancel();
}

}  // namespace vidrune::mcp
