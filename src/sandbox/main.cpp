// vidrune-sandbox: serves the imitation of the service on 127.0.0.1 until SIGINT or SIGTERM.
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "platform/error.hpp"
#include "sandbox/listener.hpp"
#include "sandbox/options.hpp"
#include "sandbox/server.hpp"
#include "sandbox/state.hpp"

using namespace vidrune;

namespace {

int fail(const std::string& text) {
  std::fprintf(stderr, "Error: %s\n", text.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  sandbox::Options opts;
  try {
    opts = sandbox::ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  if (opts.help) {
    std::fputs(sandbox::HelpText().c_str(), stdout);
    return 0;
  }

  // The signals are taken by one waiting thread (never by a pool thread in the middle of a
  // request), which then stops the server cleanly. A closed reader of our output must not
  // kill us either.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  try {
    sandbox::Settings settings;
    settings.credits = opts.credits;
    settings.paidTier = opts.tier == "paid";
    settings.speed = opts.speed;
    settings.seed = opts.seed;
    sandbox::Sandbox sb(settings, [] { return std::chrono::system_clock::now(); });

    sandbox::Listener server;
    sandbox::ServerConfig cfg;
    cfg.apiKey = opts.apiKey;
    cfg.latestVersion = opts.latestVersion;
    cfg.latency = std::chrono::milliseconds(opts.latencyMs);
    sandbox::Install(server, sb, cfg);
    // Only SO_REUSEADDR: the library's default also sets SO_REUSEPORT, which would let a second
    // sandbox share a port that is already in use instead of reporting it.
    server.set_socket_options([](int sock) {
      int yes = 1;
      setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });

    int port = opts.port;
    if (port == 0) {
      port = server.bind_to_any_port("127.0.0.1");
      if (port <= 0) return fail("cannot listen on 127.0.0.1: no free port");
    } else if (!server.bind_to_port("127.0.0.1", port)) {
      return fail("cannot listen on 127.0.0.1:" + std::to_string(port) + ": the port is in use or not allowed");
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(port);
    sb.SetBaseURL(url);
    std::printf("listening on %s\n", url.c_str());
    std::fflush(stdout);

    // A signal that comes before the server runs would make a single Stop() a no-op, so the
    // waiter keeps asking until serving has ended.
    std::atomic<bool> finished{false};
    std::thread waiter([&] {
      int sig = 0;
      sigwait(&stopSignals, &sig);
      while (!finished) {
        server.Stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
    server.Serve(stderr);
    finished = true;
    waiter.join();
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  return 0;
}
