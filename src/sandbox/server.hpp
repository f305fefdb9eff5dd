#pragma once
// HTTP in front of the Sandbox: bearer-key check, routing of the service's paths, request
// bodies (query, JSON, multipart) into Fields, outcomes into envelopes, and the plain /cli
// endpoints.
#include <chrono>
#include <cstddef>
#include <string>

namespace httplib {
class Server;
}

namespace vidrune::sandbox {

class Sandbox;

struct ServerConfig {
  std::string apiKey = "sk_test_sandbox";
  std::string latestVersion;
  std::size_t maxBody = 64 * 1024 * 1024;  // uploads above this get 413
  bool logRequests = true;                 // one line per request on standard error
  std::chrono::milliseconds latency{0};    // before every reply, as a service far away would take
};

void Install(httplib::Server& server, Sandbox& sandbox, const ServerConfig& config);

}  // namespace vidrune::sandbox
