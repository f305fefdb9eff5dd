#include "mcp/server.hpp"

#include <algorithm>
#include <istream>
#include <ostream>
#include <utility>

#include <fmt/format.h>

#include "output/output.hpp"
#include "platform/json_scan.hpp"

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

}  // namespace

Server::Server(const std::vector<Tool>& tools, CallTool call, std::ostream& out, std::string version)
    : tools_(tools), call_(std::move(call)), out_(out), version_(std::move(version)) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const Tool& t : tools_) list.push_back(t.definition);
  toolList_ = R"({"tools":)" + output::EncodeCompact(list) + "}";
  worker_ = std::thread([this] { work(); });
}

Server::~Server() { Finish(); }

void Server::Finish() {
  {
    std::lock_guard lock(queueMu_);
    closing_ = true;
  }
  queued_.notify_all();
  if (worker_.joinable()) worker_.join();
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

void Server::reply(const Json& id, const std::string& resultText) {
  send(R"({"jsonrpc":"2.0","id":)" + output::EncodeCompact(id) + R"(,"result":)" + resultText + "}");
}

void Server::fail(const Json& id, int code, const std::string& message) {
  send(output::EncodeCompact(Json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}}));
}

void Server::Handle(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.find_first_not_of(" \t") == std::string_view::npos) return;
  if (jsonscan::Nesting(line) > kMaxNesting)
    return fail(nullptr, kParseError, fmt::format("Parse error: nested deeper than {} levels", kMaxNesting));
  const Json msg = Json::parse(line, nullptr, false);
  if (msg.is_discarded()) return fail(nullptr, kParseError, "Parse error");
  try {
    dispatch(msg);
  } catch (const nlohmann::json::exception&) {  // a member of the wrong type
    fail(nullptr, kInvalidRequest, "Invalid Request");
  }
}

void Server::dispatch(const Json& msg) {
  if (!msg.is_object()) return fail(nullptr, kInvalidRequest, "Invalid Request");
  const auto method = msg.find("method");
  const auto idIt = msg.find("id");
  if (idIt == msg.end()) return;  // a notification, or an answer to a request we never send
  const Json& id = *idIt;
  if (method == msg.end() || !method->is_string() || msg.value("jsonrpc", "") != "2.0" ||
      !(id.is_string() || id.is_number_integer()))
    return fail(id.is_string() || id.is_number() ? id : Json(nullptr), kInvalidRequest, "Invalid Request");
  const Json params = msg.value("params", Json::object());
  const std::string name = method->get<std::string>();
  if (name == "initialize") {
    const Json result = {
        {"protocolVersion", negotiate(params)},
        {"capabilities", {{"tools", {{"listChanged", false}}}}},
        {"serverInfo", {{"name", "vidrune"}, {"version", version_}}},
        {"instructions", kInstructions},
    };
    return reply(id, output::EncodeCompact(result));
  }
  if (name == "ping") return reply(id, "{}");
  if (name == "tools/list") return reply(id, toolList_);
  if (name == "tools/call") return callTool(id, params);
  fail(id, kMethodNotFound, "Method not found: " + name);
}

void Server::callTool(const Json& id, const Json& params) {
  const auto name = params.find("name");
  if (!params.is_object() || name == params.end() || !name->is_string())
    return fail(id, kInvalidParams, "Invalid params: name is required");
  const auto tool = std::find_if(tools_.begin(), tools_.end(), [&](const Tool& t) { return t.name == *name; });
  if (tool == tools_.end()) return fail(id, kInvalidParams, "Unknown tool: " + name->get<std::string>());
  Json token = nullptr;
  if (const auto meta = params.find("_meta"); meta != params.end() && meta->is_object())
    token = meta->value("progressToken", Json(nullptr));
  Json arguments = params.value("arguments", Json::object());

  auto job = [this, id, token, arguments = std::move(arguments), &t = *tool] {
    Progress progress = [this, token](int64_t n, const std::string& message) {
      if (token.is_null()) return;
      send(output::EncodeCompact(Json{{"jsonrpc", "2.0"},
                                      {"method", "notifications/progress"},
                                      {"params", {{"progressToken", token}, {"progress", n}, {"message", message}}}}));
    };
    const CallResult r = call_(t, arguments, progress);
    std::string result = R"({"content":[{"type":"text","text":)" + output::EncodeCompact(Json(r.text)) + "}]";
    if (!r.structured.empty()) result += R"(,"structuredContent":)" + r.structured;
    if (r.isError) result += R"(,"isError":true)";
    reply(id, result + "}");
  };
  {
    std::lock_guard lock(queueMu_);
    queue_.push_back(std::move(job));
  }
  queued_.notify_one();
}

}  // namespace vidrune::mcp
