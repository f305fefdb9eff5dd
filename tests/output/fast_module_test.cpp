// The fast printer's module is loaded from where it is trusted to be, and prints what the
// decoder prints.
#include "output/fast_module.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fast_module_record.hpp"
#include "output/output.hpp"
#include "support/harness.hpp"

namespace vidrune::output {
namespace {

namespace fs = std::filesystem;

// What one Write call did: whether the module accepted the payload, and the text it handed over.
struct Printed {
  bool took = false;
  std::string text;
};

// Write delivers its output in pieces through the callback, and they are joined here in order of
// arrival. The callback refers to the local `p`, so it is usable just during the call.
Printed print(FastModule& m, std::string_view payload) {
  Printed p;
  p.took = m.Write(payload, false, [&](std::string_view piece) { p.text += piece; }, 0);
  return p;
}

// A copy of the module as built, in a private folder (the build folder may be shared).
fs::path privateCopy(const vidrune::testing::TempHome& dir, const std::string& name, fs::perms mode) {
  // The mode is set after the copy and replaces the old one, so it does not depend on the umask of
  // whoever runs the tests.
  const fs::path path = dir.path() / name;
  fs::copy_file(VIDRUNE_FAST_MODULE, path);
  fs::permissions(path, mode);
  return path;
}

TEST(FastModule, PrintsWhatTheDecoderPrints) {
  vidrune::testing::TempHome dir;
  // The first path does not exist, so printing works here just if the search goes on to the
  // second.
  FastModule m({"/nonexistent/" + std::string(kFastModuleFile), privateCopy(dir, "m.so", fs::perms(0755)).string()},
               build::kFastModule);
  // Holds what two printers could easily treat differently: a repeated key, a trailing zero, an
  // escaped letter and an integer above 2^53. The decoder's own output is the expected text, and
  // the module adds the final newline.
  const std::string payload = R"({"b":[1.50,"caf\u00e9"],"a":1729382256910270001,"b":{}})";
  Printed p = print(m, payload);
  ASSERT_TRUE(p.took);
  EXPECT_EQ(p.text, Encode(DecodePayload(payload)) + "\n");
  // What the module leaves to the decoder is handed back untouched.
  const std::string tooDeepToWalk = std::string(100, '[') + "1e400" + std::string(100, ']');
  // Empty text matters as much as the refusal: had some pieces been sent before the module gave
  // up, printing again through the decoder would repeat them.
  for (const std::string& declined : {std::string("[1,]"), tooDeepToWalk}) {
    p = print(m, declined);
    EXPECT_FALSE(p.took) << declined;
    EXPECT_EQ(p.text, "") << declined;
  }
}

TEST(FastModule, LoadsOnlyATrustedModule) {
  vidrune::testing::TempHome dir;
  // What is done to the file, kept apart from its mode so that each case has a single reason to be
  // refused.
  enum Content { kCopy, kNotAModule, kCutShort, kOneByteChanged };
  struct Case {
    std::string name;
    fs::perms mode;
    Content content;
    bool loads;
  } cases[] = {
      {"copy.so", fs::perms(0755), kCopy, true},
      {"group-writable.so", fs::perms(0775), kCopy, false},
      {"world-writable.so", fs::perms(0757), kCopy, false},
      {"not-a-module.so", fs::perms(0755), kNotAModule, false},
      // Loading these would fault where the file ends, or run other code than was built.
      {"cut-short.so", fs::perms(0755), kCutShort, false},
      {"one-byte-changed.so", fs::perms(0755), kOneByteChanged, false},
  };
  for (const auto& c : cases) {
    fs::path path = dir.path() / c.name;
    if (c.content == kNotAModule) {
      std::ofstream(path) << "not a shared object\n";
      fs::permissions(path, c.mode);
    } else {
      path = privateCopy(dir, c.name, c.mode);
    }
    // Cuts the file to its first three quarters and leaves its mode alone.
    if (c.content == kCutShort) fs::resize_file(path, fs::file_size(path) * 3 / 4);
    if (c.content == kOneByteChanged) {
      std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
      f.seekg(static_cast<std::streamoff>(fs::file_size(path) / 2));
      // XOR with 0x20 flips one bit, so the byte is sure to differ while the size stays the same.
      // Reading moved the position on by one, hence the second seek before writing. The stream
      // closes at the end of this block, which puts the change on disk before the module is
      // loaded.
      const char byte = static_cast<char>(f.get() ^ 0x20);
      f.seekp(static_cast<std::streamoff>(fs::file_size(path) / 2));
      f.put(byte);
    }
    FastModule m({path.string()}, build::kFastModule);
    EXPECT_EQ(print(m, "[1]").took, c.loads) << c.name;
  }
  // A trusted file in a folder others can change.
  const fs::path shared = dir.path() / "shared";
  // The folder is opened to everyone after the copy is in place. The file comes from a 0755
  // original, the mode accepted above, so the folder is what differs.
  fs::create_directory(shared);
  const fs::path inShared = shared / "m.so";
  fs::copy_file(privateCopy(dir, "original.so", fs::perms(0755)), inShared);
  fs::permissions(shared, fs::perms(0777));
  FastModule m({inShared.string()}, build::kFastModule);
  EXPECT_FALSE(print(m, "[1]").took);
  // Candidates that are absent or are a folder lead to a plain refusal, as does having no
  // candidates at all, without an exception.
  FastModule missing({(dir.path() / "missing.so").string(), dir.path().string()}, build::kFastModule);
  EXPECT_FALSE(print(missing, "[1]").took);
  FastModule none;
  EXPECT_FALSE(print(none, "[1]").took);
}

// Built under umask 002, the program, its module and their folder are all group-writable: the
// module is as safe as the program and is used. Anyone beyond the program's writers refuses it.
TEST(FastModule, TrustedExactlyAsFarAsTheProgram) {
  vidrune::testing::TempHome dir;
  const fs::path build = dir.path() / "build";
  fs::create_directory(build);
  // The modes are set explicitly, so the test does not rely on the umask it runs under.
  fs::permissions(build, fs::perms(0775));
  const fs::path module = build / "m.so";
  fs::copy_file(VIDRUNE_FAST_MODULE, module);
  fs::permissions(module, fs::perms(0775));
  const fs::path program = build / "program";
  std::ofstream(program) << "#!/bin/sh\n";
  // The module and its folder stay at 0775 in both cases. Just the program's mode changes, which
  // shows that the same module is accepted or refused by comparison with the program.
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
    FastModule m({module.string()}, build::kFastModule, program.string());
    EXPECT_EQ(print(m, "[1]").took, c.loads) << c.what;
  }
  // Giving a file to another owner takes root, so this part is skipped for ordinary users.
  if (::geteuid() == 0) {
    fs::permissions(program, fs::perms(0755));
    fs::permissions(module, fs::perms(0755));
    ASSERT_EQ(::chown(module.c_str(), 65534, 65534), 0);
    FastModule m({module.string()}, build::kFastModule, program.string());
    EXPECT_FALSE(print(m, "[1]").took) << "a module of another owner";
  }
}

TEST(FastModule, RequiredModuleThatCannotLoadIsAnError) {
  vidrune::testing::TempHome dir;
  const fs::path other = privateCopy(dir, "other.so", fs::perms(0755));
  const std::string otherDigest(64, '0');
  // The recorded size is the real one and the digest is not, so the second file passes a size
  // check and fails on its content.
  FastModule m({(dir.path() / "missing.so").string(), other.string()},
               FastModuleRecord{build::kFastModule.size, otherDigest});
  // Turns a refusal from a false return into an exception. It is thrown while printing: Require
  // stands outside the try block, so throwing there would fail the test.
  m.Require(true);
  try {
    print(m, "[1]");
    FAIL() << "no error";
  } catch (const std::exception& e) {
    // The message names each candidate in search order with its own reason, joined by "; ".
    EXPECT_EQ(std::string(e.what()), "fast printer not loaded: " + (dir.path() / "missing.so").string() +
                                         ": not found; " + other.string() + ": not the file this program was built with");
  }
}

}  // namespace
}  // namespace vidrune::output
