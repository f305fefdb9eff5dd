#pragma once
// Shared set-up of the command tests: a fake service, a temporary HOME, a fake clock and UTC as
// the local zone, with the key and base URL given through the environment.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_service.hpp"
#include "support/harness.hpp"

namespace vidrune::testing {

class CommandTest : public ::testing::Test {
 protected:
  RunResult run(const std::vector<std::string>& args) {
    RunOptions o;
    o.home = &home;
    o.clock = &clock;
    o.env = {{"VIDRUNE_API_KEY", "k"}, {"VIDRUNE_BASE_URL", svc.URL()}};
    return vidrune::testing::Run(args, o);
  }
  // Answers every request to the route with the envelope of `data` as it is at that moment
  // ("" leaves the data member out).
  void answer(const std::string& method, const std::string& path) {
    svc.OnHandler(method, path, [this](const Recorded&) { return Reply::Envelope(data); });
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
};

}  // namespace vidrune::testing
