#include "sandbox/server.hpp"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <thread>

#include <fmt/format.h>
#include <httplib.h>

#include "output/output.hpp"
#include "platform/json_scan.hpp"
#include "sandbox/encoding.hpp"
#include "sandbox/state.hpp"

namespace vidrune::sandbox {
namespace {

using Json = nlohmann::json;

constexpr std::string_view kApiPrefix = "/api/quarvine/";
// Under kApiPrefix: the data commands, korvane/<entity>/<verb>.
constexpr std::string_view kDataPrefix = "korvane/";

void writeEnvelope(httplib::Response& res, int httpStatus, int64_t code, const std::string& message, const Json& data) {
  Json env = {{"code", code}, {"message", message}};
  if (!data.is_null()) env["data"] = data;
  res.status = httpStatus;
  std::string body;
  try {
    body = output::Encode(env);
  } catch (const std::exception& e) {
    body = output::Encode(Json{{"code", 500}, {"message", std::string("cannot encode the reply: ") + e.what()}});
    res.status = 500;
  }
  res.set_content(body + "\n", "application/json");
}

// A refusal in the shape of its path: an envelope on the API paths, a line of text elsewhere.
void writeRefusal(const httplib::Request& req, httplib::Response& res, int status, const std::string& message) {
  if (req.path.rfind(kApiPrefix, 0) == 0) {
    writeEnvelope(res, status, status, message, nullptr);
  } else {
    res.status = status;
    res.set_content(message + "\n", "text/plain");
  }
}

// The status of a refusal of the announced body, or 0 to go on: 400 for a Content-Length that is
// not plain decimal digits (or two that differ), 413 for one above `maxBody`. The library takes
// "-5" for a huge length and "abc" for none, and it skips a body above its limit by reading it:
// a worker would wait for bytes that may never come.
int bodyRefusal(const httplib::Request& req, std::size_t maxBody) {
  const auto [first, last] = req.headers.equal_range("Content-Length");
  if (first == last) return 0;
  const std::string& text = first->second;
  for (auto it = first; it != last; ++it) {
    if (it->second.empty() || it->second.find_first_not_of("0123456789") != std::string::npos || it->second != text) {
      return 400;
    }
  }
  uint64_t length = 0;
  const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), length);
  return err == std::errc::result_out_of_range || length > maxBody ? 413 : 0;
}

// Writes the refusal of the announced body, if any, and returns its status (0: none).
int refuseBody(const httplib::Request& req, httplib::Response& res, std::size_t maxBody) {
  const int status = bodyRefusal(req, maxBody);
  if (status != 0) writeRefusal(req, res, status, status == 413 ? "request body too large" : "invalid Content-Length");
  return status;
}

void writeOutcome(httplib::Response& res, const Outcome& o) {
  if (o.ok) {
    writeEnvelope(res, 200, 0, "success", o.data);
  } else {
    writeEnvelope(res, o.refusal.httpStatus, o.refusal.code, o.refusal.message, o.refusal.data);
  }
}

// One JSON member as request text; nullopt for a value of a shape no field takes.
std::optional<std::string> scalarText(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  if (v.is_number()) return v.dump();  // integers keep every digit
  return std::nullopt;
}

// Query parameters, then the body: a JSON object or multipart text fields (file parts are only
// counted). Returns an error message for a body the service can't read.
std::optional<std::string> readFields(const httplib::Request& req, Fields& f) {
  for (const auto& [k, v] : req.params) f.values.emplace(k, v);
  for (const auto& [name, part] : req.files) {
    if (!part.filename.empty()) {
      ++f.files;
      ++f.fileParts[name];
    } else {
      f.values.emplace(name, part.content);
    }
  }
  const std::string type = req.get_header_value("Content-Type");
  if (req.body.empty() || type.rfind("application/json", 0) != 0) {
    if (!req.body.empty() && type.empty()) return std::string("the request body has no Content-Type");
    return std::nullopt;
  }
  // The parser follows any depth: a body of twenty million '[' would take gigabytes.
  if (jsonscan::Nesting(req.body) > jsonscan::kMaxDepth) {
    return fmt::format("the request body is nested deeper than {} levels", jsonscan::kMaxDepth);
  }
  Json body = Json::parse(req.body, nullptr, false);
  if (body.is_discarded()) return std::string("the request body is not valid JSON");
  if (!body.is_object()) return std::string("the request body must be a JSON object");
  for (const auto& [key, value] : body.items()) {
    if (value.is_null()) continue;
    if (value.is_array()) {
      for (const auto& item : value) {
        auto text = scalarText(item);
        if (!text) return fmt::format("field \"{}\" must be a list of texts", key);
        f.values.emplace(key, *text);
      }
      continue;
    }
    auto text = scalarText(value);
    if (!text) return fmt::format("field \"{}\" has the wrong type (an object)", key);
    f.values.emplace(key, *text);
  }
  return std::nullopt;
}

const char* kInstaller =
    "#!/usr/bin/env bash\n"
    "# vidrune-sandbox installer stand-in: it installs nothing and only says what it would do.\n"
    "set -euo pipefail\n"
    "echo \"[sandbox installer] would download vidrune {0} for $(uname -s)/$(uname -m)\"\n"
    "echo \"[sandbox installer] would install it to ~/.local/bin/vidrune and refresh SKILL.md\"\n"
    "echo \"[sandbox installer] nothing was changed\"\n";

const char* kInstallerPs1 =
    "# vidrune-sandbox installer stand-in: it installs nothing and only says what it would do.\n"
    "Write-Output \"[sandbox installer] would download vidrune {0} for Windows\"\n"
    "Write-Output \"[sandbox installer] nothing was changed\"\n";

// The operations under /api/quarvine/ besides the data commands: a path, the method it takes and
// what it runs. A path asked with a method none of its rows takes is refused naming the method of
// its last row.
struct Operation {
  std::string_view path;
  std::string_view method;
  Outcome (*run)(Sandbox& sb, const std::string& path, const Fields& f);
};

// The three video endpoints differ by path alone: SubmitVideo reads the kind from it.
Outcome submitVideo(Sandbox& sb, const std::string& path, const Fields& f) { return sb.SubmitVideo(path, f); }

const Operation kOperations[] = {
    {"models", "GET", [](Sandbox& sb, const std::string&, const Fields&) { return sb.Models(); }},
    {"quote", "GET", [](Sandbox& sb, const std::string&, const Fields& f) { return sb.Quote(f); }},
    {"replicate", "POST", submitVideo},
    {"replicate_from_social", "POST", submitVideo},
    {"product_video", "POST", submitVideo},
    {"image", "POST", [](Sandbox& sb, const std::string&, const Fields& f) { return sb.SubmitImage(f); }},
    {"image", "GET", [](Sandbox& sb, const std::string&, const Fields& f) { return sb.Images(f); }},
    {"breakdown", "POST", [](Sandbox& sb, const std::string&, const Fields& f) { return sb.Breakdown(f); }},
    {"download", "POST", [](Sandbox& sb, const std::string&, const Fields& f) { return sb.Download(f); }},
    {"task", "GET", [](Sandbox& sb, const std::string&, const Fields& f) { return sb.TaskState(f); }},
    {"list_tasks", "GET", [](Sandbox& sb, const std::string&, const Fields& f) { return sb.ListTasks(f); }},
};

struct Router {
  Sandbox& sb;
  ServerConfig cfg;

  void log(const httplib::Request& req, const httplib::Response& res) const {
    if (!cfg.logRequests) return;
    std::string path = req.path.size() > 200 ? req.path.substr(0, 200) + "..." : req.path;
    std::fprintf(stderr, "%s %s -> %d\n", req.method.c_str(), path.c_str(), res.status);
  }

  void handle(const httplib::Request& req, httplib::Response& res) {
    if (cfg.latency.count() > 0) std::this_thread::sleep_for(cfg.latency);
    const std::string& path = req.path;
    if (path.rfind(kApiPrefix, 0) == 0) {
      api(req, res, path.substr(kApiPrefix.size()));
    } else {
      plain(req, res);
    }
  }

  void plain(const httplib::Request& req, httplib::Response& res) const {
    const std::string& path = req.path;
    if (req.method != "GET" && req.method != "HEAD") {
      res.status = 405;
      res.set_content("method not allowed\n", "text/plain");
      return;
    }
    if (path == "/cli/version") {
      res.set_content(cfg.latestVersion + "\n", "text/plain");
    } else if (path == "/cli") {
      res.set_content(fmt::format(fmt::runtime(kInstaller), cfg.latestVersion), "text/x-shellscript");
    } else if (path == "/cli.ps1") {
      res.set_content(fmt::format(fmt::runtime(kInstallerPs1), cfg.latestVersion), "text/plain");
    } else if (path.rfind("/sandbox/media/", 0) == 0) {
      res.set_content("vidrune-sandbox placeholder media: nothing was generated\n", "text/plain");
    } else if (path.rfind("/sandbox/projects/", 0) == 0) {
      res.set_content("<!doctype html><title>vidrune sandbox project</title><p>A simulated project page.</p>\n",
                      "text/html");
    } else if (path == "/") {
      res.set_content(
          "vidrune-sandbox: a local imitation of the service. Point vidrune at it with "
          "VIDRUNE_BASE_URL and VIDRUNE_API_KEY.\n",
          "text/plain");
    } else {
      res.status = 404;
      res.set_content("not found\n", "text/plain");
    }
  }

  void api(const httplib::Request& req, httplib::Response& res, const std::string& rest) {
    if (req.get_header_value("Authorization") != "Bearer " + cfg.apiKey) {
      writeEnvelope(res, 401, 401,
                    req.has_header("Authorization") ? "Invalid API key"
                                                    : "Missing API key (send Authorization: Bearer <key>)",
                    nullptr);
      return;
    }
    Fields f;
    if (auto bad = readFields(req, f)) {
      writeEnvelope(res, 400, 400, *bad, nullptr);
      return;
    }
    if (rest.rfind(kDataPrefix, 0) == 0) {
      data(res, req.method, rest, f);
      return;
    }
    const Operation* other = nullptr;  // an operation of the path, on another method
    for (const Operation& op : kOperations) {
      if (op.path != rest) continue;
      if (op.method == req.method) {
        writeOutcome(res, op.run(sb, rest, f));
        return;
      }
      other = &op;
    }
    if (other) {
      writeEnvelope(res, 405, 405,
                    fmt::format("{} is not allowed on /api/quarvine/{}; use {}", req.method, rest, other->method),
                    nullptr);
    } else {
      writeEnvelope(res, 404, 404, fmt::format("unknown endpoint /api/quarvine/{}", rest), nullptr);
    }
  }

  // korvane/<entity>/<verb>: the data commands.
  void data(httplib::Response& res, const std::string& method, const std::string& rest, const Fields& f) {
    std::string tail = rest.substr(kDataPrefix.size());
    auto slash = tail.find('/');
    if (slash == std::string::npos || tail.find('/', slash + 1) != std::string::npos) {
      writeEnvelope(res, 404, 404, fmt::format("unknown data command path /api/quarvine/{}", rest), nullptr);
      return;
    }
    writeOutcome(res, sb.Data(tail.substr(0, slash), tail.substr(slash + 1), method, f));
  }
};

}  // namespace

void Install(httplib::Server& server, Sandbox& sandbox, const ServerConfig& config) {
  auto router = std::make_shared<Router>(Router{sandbox, config});
  auto h = [router](const httplib::Request& req, httplib::Response& res) {
    router->handle(req, res);
    EncodeReply(req, res);
  };
  server.Get(".*", h);
  server.Post(".*", h);
  server.Put(".*", h);
  server.Delete(".*", h);
  server.Patch(".*", h);
  server.Options(".*", h);
  server.set_payload_max_length(config.maxBody);
  // The announced length is checked before the library waits for the body, and before it
  // invites one with "100 Continue".
  const std::size_t maxBody = config.maxBody;
  server.set_pre_routing_handler([maxBody, h](const httplib::Request& req, httplib::Response& res) {
    if (refuseBody(req, res, maxBody) != 0) return httplib::Server::HandlerResponse::Handled;
    // A request that announces neither a length nor chunks has no body. The library would read
    // one until the client hangs up, so such a request is answered here, before it reads.
    if (!req.has_header("Content-Length") && !req.has_header("Transfer-Encoding") &&
        (req.method == "POST" || req.method == "PUT" || req.method == "PATCH" || req.method == "DELETE")) {
      h(req, res);
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server.set_expect_100_continue_handler([maxBody](const httplib::Request& req, httplib::Response& res) {
    const int status = refuseBody(req, res, maxBody);
    return status != 0 ? status : 100;
  });
  // Replies go out at once: a client that keeps its connection between requests (a session of
  // calls) would otherwise wait for a delayed acknowledgement, ~40 ms, on every reply.
  server.set_tcp_nodelay(true);
  server.set_read_timeout(std::chrono::seconds(60));
  server.set_write_timeout(std::chrono::seconds(60));
  // Replies the library makes itself (bad request line, body too large) still get an envelope
  // on the API paths, so the client shows a readable refusal.
  server.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
    if (!res.body.empty() || res.content_provider_) return;  // a reply of ours
    writeRefusal(req, res, res.status,
                 res.status == 413 ? "request body too large" : fmt::format("request refused (HTTP {})", res.status));
    EncodeReply(req, res);
  });
  server.set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
    std::string what = "unexpected failure";
    try {
      if (ep) std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    writeEnvelope(res, 500, 500, "internal error: " + what, nullptr);
    EncodeReply(req, res);
  });
  server.set_logger([router](const httplib::Request& req, const httplib::Response& res) { router->log(req, res); });
}

}  // namespace vidrune::sandbox
