#pragma once
// A clean run environment for client tests: the real one (proxies, trust stores) must not
// leak into requests to the fake service.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "client/client.hpp"
#include "platform/context.hpp"

namespace vidrune::client {

class CleanEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = Ctx();
    Context c = saved_;
    c.env.clear();
    SetCtx(c);
  }
  void TearDown() override { SetCtx(saved_); }

  static void SetEnv(const std::string& name, const std::string& value) { Ctx().env[name] = value; }

 private:
  Context saved_;
};

// The text of the Error thrown by `f`, or "<no error>".
inline std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.what();
  }
  return "<no error>";
}

}  // namespace vidrune::client
