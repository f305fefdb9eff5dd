// The fast printer's module is loaded from where it is trusted to be, and prints what the
// decoder prints.
#include "output/fast_module.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "output/output.hpp"
#include "support/harness.hpp"

namespace vidrune::output {
namespace {

namespace fs = std::filesystem;

struct Printed {
  bool took = false;
  std::string text;
};

Printed print(FastModule& m, std::string_view payload) {
  Printed p;
  p.took = m.Write(payload, false, [&](std::string_view piece) { p.text += piece; }, 0);
  return p;
}

// A copy of the module as built, in a private folder (the build folder may be shared).
fs::path privateCopy(const vidrune::testing::TempHome& dir, const std::string& name, fs::perms mode) {
  const fs::path path = dir.path() / name;
  fs::copy_file(VIDRUNE_FAST_MODULE, path);
  fs::permissions(path, mode);
  return path;
}

TEST(FastModule, PrintsWhatTheDecoderPrints) {
  vidrune::testing::TempHome dir;
  FastModule m({"/nonexistent/" + std::string(kFastModuleFile), privateCopy(dir, "m.so", fs::perms(0755)).string()});
  const std::string payload = R"({"b":[1.50,"caf\u00e9"],"a":1729382256910270001,"b":{}})";
  Printed p = print(m, payload);
  ASSERT_TRUE(p.took);
  EXPECT_EQ(p.text, Encode(DecodePayload(payload)) + "\n");
  // What only the decoder reads exactly is handed back untouched.
  p = print(m, "[1e400]");
  EXPECT_FALSE(p.took);
  EXPECT_EQ(p.text, "");
}

TEST(FastModule, LoadsOnlyATrustedModule) {
  vidrune::testing::TempHome dir;
  struct Case {
    std::string name;
    fs::perms mode;
    bool module;  // a copy of the module, else a file that is not one
    bool loads;
  } cases[] = {
      {"copy.so", fs::perms(0755), true, true},
      {"group-writable.so", fs::perms(0775), true, false},
      {"world-writable.so", fs::perms(0757), true, false},
      {"not-a-module.so", fs::perms(0755), false, false},
  };
  for (const auto& c : cases) {
    fs::path path = dir.path() / c.name;
    if (c.module) {
      path = privateCopy(dir, c.name, c.mode);
    } else {
      std::ofstream(path) << "not a shared object\n";
      fs::permissions(path, c.mode);
    }
    FastModule m({path.string()});
    EXPECT_EQ(print(m, "[1]").took, c.loads) << c.name;
  }
  // A trusted file in a folder others can change.
  const fs::path shared = dir.path() / "shared";
  fs::create_directory(shared);
  const fs::path inShared = shared / "m.so";
  fs::copy_file(privateCopy(dir, "original.so", fs::perms(0755)), inShared);
  fs::permissions(shared, fs::perms(0777));
  FastModule m({inShared.string()});
  EXPECT_FALSE(print(m, "[1]").took);
  FastModule missing({(dir.path() / "missing.so").string(), dir.path().string()});
  EXPECT_FALSE(print(missing, "[1]").took);
}

// Built under umask 002, the program, its module and their folder are all group-writable: the
// module is as safe as the program and is used. Anyone beyond the program's writers refuses it.
TEST(FastModule, TrustedExactlyAsFarAsTheProgram) {
  vidrune::testing::TempHome dir;
  const fs::path build = dir.path() / "build";
  fs::create_directory(build);
  fs::permissions(build, fs::perms(0775));
  const fs::path module = build / "m.so";
  fs::copy_file(VIDRUNE_FAST_MODULE, module);
  fs::permissions(module, fs::perms(0775));
  const fs::path program = build / "program";
  std::ofstream(program) << "#!/bin/sh\n";
  struct Case {
    const char* what;
    fs::perms programMode;
    bool loads;
  } cases[] = {
      {"group-writable program", fs::perms(0775), true},
      {"program only its owner can change", fs::perms(0755), false},
  };
  for (const auto& c : cases) {
    fs::permissions(program, c.programMode);
    FastModule m({module.string()}, program.string());
    EXPECT_EQ(print(m, "[1]").took, c.loads) << c.what;
  }
  if (::geteuid() == 0) {
    fs::permissions(program, fs::perms(0755));
    fs::permissions(module, fs::perms(0755));
    ASSERT_EQ(::chown(module.c_str(), 65534, 65534), 0);
    FastModule m({module.string()}, program.string());
    EXPECT_FALSE(print(m, "[1]").took) << "a module of another owner";
  }
}

TEST(FastModule, RequiredModuleThatCannotLoadIsAnError) {
  vidrune::testing::TempHome dir;
  FastModule m({(dir.path() / "missing.so").string()});
  m.Require(true);
  try {
    print(m, "[1]");
    FAIL() << "no error";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "fast printer not loaded: " + (dir.path() / "missing.so").string() + ": not found");
  }
}

}  // namespace
}  // namespace vidrune::output
