#pragma once
// Shared set-up of the command tests: a fake service, a temporary HOME, a fake clock and UTC as
// the local zone, with the key and base URL given through the environment.
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/client.hpp"
#include "cmd/deps.hpp"
#include "output/output.hpp"
#include "support/fake_service.hpp"
#include "support/harness.hpp"

namespace vidrune::testing {

class CommandTest : public ::testing::Test {
 protected:
  using Env = std::map<std::string, std::string>;

  // Runs with the fixture's settings, then `env`, then `extra` on top (later ones win).
  RunResult run(const std::vector<std::string>& args, const Env& extra = {}) {
    RunOptions o;
    o.home = &home;
    o.clock = realTime ? nullptr : &clock;
    o.onTerminal = onTerminal;
    o.inTerminal = inTerminal;
    o.stdinText = stdinText;
    o.env = {{"VIDRUNE_API_KEY", "k"}, {"VIDRUNE_BASE_URL", svc.URL()}};
    for (const auto& [k, v] : env) o.env[k] = v;
    for (const auto& [k, v] : extra) o.env[k] = v;
    return vidrune::testing::Run(args, o);
  }
  // Answers every request to the route with the envelope of `data` as it is at that moment
  // ("" leaves the data member out).
  void answer(const std::string& method, const std::string& path) {
    svc.OnHandler(method, path, [this](const Recorded&) { return Reply::Envelope(data); });
  }
  // Answers every request to the route with `reply` as it is at that moment.
  void replyOn(const std::string& method, const std::string& path) {
    svc.OnHandler(method, path, [this](const Recorded&) { return reply; });
  }
  // Pretty output of `args` when `reply` carries `data`; the run must succeed without a word on stderr.
  std::string pretty(const std::string& data, std::vector<std::string> args) {
    reply = Reply::Envelope(data);
    args.push_back("--pretty");
    RunResult r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return r.out;
  }
  std::string file(const std::string& name, const std::string& content) {
    home.Write(name, content);
    return (home.path() / name).string();
  }

  TimeZone zone{"UTC0"};  // local time in records and progress lines reads as UTC
  TempHome home;
  FakeClock clock;
  FakeService svc;
  std::string data;
  Reply reply = Reply::Envelope("{}");
  Env env;                // settings every run of the fixture gets
  bool realTime = false;  // for runs that wait on real child processes
  bool onTerminal = false;  // stdout and stderr on one terminal (RunOptions::onTerminal)
  bool inTerminal = false;  // standard input a terminal too, holding `stdinText`
  std::string stdinText;
};

// A run function alone: hand-made dependencies (the streams captured, a client of the fake
// service, counted as it is asked for), no parser, no root, no pre-run step.
class RunFunctionTest : public ::testing::Test {
 protected:
  RunFunctionTest() {
    ctx.out = &out;
    ctx.err = &err;
    deps.client = [this]() -> const client::Client& {
      ++clientsMade;
      return client;
    };
  }
  std::ostringstream out, err;
  Context ctx;
  output::Output output{&out, &err};
  FakeService svc;
  client::Client client = client::New(ctx, svc.URL(), "key");
  int clientsMade = 0;
  cmd::Deps deps{ctx, output};
};

}  // namespace vidrune::testing
