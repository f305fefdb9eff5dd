#pragma once
// JSON-RPC 2.0 over a stream of lines, as the Model Context Protocol uses it on stdio: the
// requests of a session answered in any order, each answer with its own id. Tool calls run side
// by side on a pool of workers while the reader keeps answering the rest (pings, cancellations,
// new calls); a call the host cancels gets no answer. A batch (an array of requests) is answered
// with one array, under the one revision that has batches.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "mcp/tasks.hpp"
#include "mcp/tools.hpp"
#include "platform/cancel.hpp"

namespace vidrune::mcp {

// The deepest nesting a message may have. Parsing and copying a message follow its depth on the
// stack, so a deeper line is refused unread; no request of this protocol comes near it.
inline constexpr std::size_t kMaxNesting = 1000;

// The protocol revisions `initialize` agrees to, newest first.
inline const std::vector<std::string> kProtocolVersions = {"2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"};
// The revision whose sessions may send batches: the one after it took them out again.
inline constexpr std::string_view kBatchRevision = "2025-03-26";
// The revision whose sessions may make tool calls as tasks.
inline constexpr std::string_view kTasksRevision = "2025-11-25";

// How many tool calls run at once; more wait for a worker.
inline constexpr std::size_t kWorkers = 8;

// A resource_link content: media the result points to (a finished video, its cover).
struct Link {
  std::string uri;
  std::string name;
  std::string mimeType;
};

struct CallResult {
  bool isError = false;
  std::string text;               // the first text content
  std::string structured;         // JSON object text given as structuredContent as it is; "" for none
  std::string note;               // a second text content (what to do next), "" for none
  bool structuredIsText = false;  // the structuredContent is the text itself (a big reply is not held twice)
  std::vector<Link> links = {};   // after the texts, in this order
};
// Runs one command line (without the program name) as a call of its own; several may run at once.
using LineRunner = std::function<CallResult(const std::vector<std::string>& line)>;
// Reports the progress of a call: a value that only grows, its total when one is known, and a
// message. A no-op unless the request asked for progress.
using Progress = std::function<void(double progress, std::optional<double> total, const std::string& message)>;
// What the user answered a question of the server (elicitation): "accept", "decline" or
// "cancel" (also when the host could not ask, or the call was cancelled meanwhile).
struct Answer {
  std::string action;
  nlohmann::json content;
};

// What one running call has of its own.
struct Call {
  Progress progress;
  // Asks the user through the host (elicitation, form mode) and waits for the answer; empty when
  // the host cannot ask, or asking is turned off.
  std::function<Answer(const std::string& message)> ask;
  const CancelToken* cancel = nullptr;  // set once the host cancels the call
  // Made as an MCP task: no host waits on the request, so a submission's task is followed to
  // its end and a wait is not cut short.
  bool untilDone = false;
};

// The CallToolResult object of a call's result: content, structuredContent, isError.
std::string ResultObject(const CallResult& r);
void AppendResultObject(std::string& out, const CallResult& r);
// Runs one tool call to its end; never throws. Calls run on several threads at once.
using CallTool = std::function<CallResult(const Tool& tool, const nlohmann::json& arguments, const Call& call)>;

class Server {
 public:
  // Answers go to `out`, one line each; the tools must outlive the server. `moreInstructions`
  // follow the server's own in what initialize answers.
  Server(const std::vector<Tool>& tools, CallTool call, std::ostream& out, std::string version,
         const std::string& moreInstructions = "");
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // One message (one line of input).
  void Handle(std::string_view line);
  // Reads messages until the end of the input, then waits for the calls still running.
  void Serve(std::istream& in);
  // Waits until every call taken so far has been answered; the server takes no more.
  void Finish();
  // Whether a host that can ask its user (elicitation) is asked to confirm spending (on unless
  // turned off); the tool list then leaves the approval argument optional.
  void AskUsers(bool on) { askUsers_ = on; }
  // A tool this server does not serve, and why: a call of it is refused with that text.
  void Refuse(const std::string& tool, std::string why) { refused_[tool] = std::move(why); }

 private:
  class Batch;
  // Where the answer to a message goes: into its batch, or straight out when null.
  using Answers = std::shared_ptr<Batch>;

  void handleBatch(const nlohmann::json& batch);
  void handleOne(const nlohmann::json& msg, const Answers& to);
  void dispatch(const nlohmann::json& msg, const Answers& to);
  void callTool(const nlohmann::json& id, const nlohmann::json& params, const Answers& to);
  void cancelled(const nlohmann::json& params);
  void callAsTask(const nlohmann::json& id, const Tool& tool, nlohmann::json arguments, const nlohmann::json& token,
                  const Answers& to);
  bool taskMethod(const std::string& name, const nlohmann::json& id, const nlohmann::json& params, const Answers& to);
  void taskResult(const nlohmann::json& id, const std::string& taskId, const Answers& to);
  void enqueue(std::function<void()> job);
  bool answered(const nlohmann::json& msg);
  Answer elicit(const std::string& message, const CancelToken& cancel);
  bool asking() const { return askUsers_ && clientAsks_; }
  Progress progressOf(const nlohmann::json& token, std::shared_ptr<const CancelToken> cancel);
  void send(const std::string& line);
  void answer(const Answers& to, std::string line);
  void reply(const Answers& to, const nlohmann::json& id, const std::string& resultText);
  void fail(const Answers& to, const nlohmann::json& id, int code, const std::string& message);
  void work();

  const std::vector<Tool>& tools_;
  CallTool call_;
  std::ostream& out_;
  std::string version_;
  std::string instructions_;
  std::string toolList_;  // the tools/list result, made once
  std::string revision_;  // agreed by the last initialize; read and written by the reader alone

  std::mutex writeMu_;  // one whole line at a time on `out`
  std::mutex queueMu_;
  std::condition_variable queued_;
  std::deque<std::function<void()>> queue_;
  bool closing_ = false;
  std::vector<std::thread> workers_;
  std::mutex callsMu_;
  std::map<std::string, std::shared_ptr<CancelToken>> calls_;  // by request id (its JSON text), until answered
  Tasks tasks_;
  bool askUsers_ = true;
  std::map<std::string, std::string> refused_;
  bool clientAsks_ = false;     // the client declared elicitation (form mode) at initialize
  std::string toolListAsking_;  // tools/list when users are asked: approval arguments optional
  std::mutex asksMu_;
  std::map<std::string, std::shared_ptr<std::promise<Answer>>> asks_;  // questions sent, by request id
  uint64_t nextAsk_ = 1;
};

}  // namespace vidrune::mcp
