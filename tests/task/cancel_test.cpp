#include "task/cancel.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vidrune::task {
namespace {

using namespace std::chrono_literals;
using Sleeps = std::vector<std::chrono::milliseconds>;

struct Sleeper {
  Context ctx;
  Sleeps sleeps;
  CancelToken token;
  size_t cancelAfter = SIZE_MAX;  // the token is set by this many-th slice
  Sleeper() {
    ctx.sleep = [this](std::chrono::milliseconds d) {
      sleeps.push_back(d);
      if (sleeps.size() == cancelAfter) token.Cancel();
    };
  }
};

TEST(Pause, WholeWithoutATokenInSlicesWithOne) {
  Sleeper s;
  EXPECT_TRUE(Pause(s.ctx, 2500ms, nullptr));
  EXPECT_EQ(s.sleeps, Sleeps{2500ms});

  s.sleeps.clear();
  EXPECT_TRUE(Pause(s.ctx, 2500ms, &s.token));
  EXPECT_EQ(s.sleeps, (Sleeps{1s, 1s, 500ms}));

  s.sleeps.clear();
  EXPECT_TRUE(Pause(s.ctx, 0ms, &s.token));
  EXPECT_TRUE(s.sleeps.empty());
}

TEST(Pause, StopsAtTheSliceTheTokenIsSetIn) {
  Sleeper s;
  s.cancelAfter = 2;  // set from elsewhere during the second slice
  EXPECT_FALSE(Pause(s.ctx, 1h, &s.token));
  EXPECT_EQ(s.sleeps, (Sleeps{1s, 1s}));

  // Set before: no sleep at all.
  s.sleeps.clear();
  EXPECT_FALSE(Pause(s.ctx, 1h, &s.token));
  EXPECT_TRUE(s.sleeps.empty());

  // Set during the last slice: the pause is over, but cancelled all the same.
  Sleeper last;
  last.cancelAfter = 1;
  EXPECT_FALSE(Pause(last.ctx, 300ms, &last.token));
}

}  // namespace
}  // namespace vidrune::task
