#include "platform/atomic_file.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "support/harness.hpp"

namespace vidrune::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempHome;

int modeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

std::set<std::string> names(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

TEST(WriteFileAtomic, MakesPrivateFoldersAndReplacesTheFileWhole) {
  TempHome home;
  const fs::path dir = home.path() / "a" / "b";
  const std::string path = (dir / "f.txt").string();
  EXPECT_FALSE(WriteFileAtomic(path, "one"));
  EXPECT_EQ(home.Read("a/b/f.txt"), "one");
  EXPECT_EQ(modeOf(home.path() / "a"), 0700);
  EXPECT_EQ(modeOf(dir), 0700);
  EXPECT_EQ(modeOf(path), 0600);

  ::chmod(path.c_str(), 0644);  // a file widened by hand is private again after the next write
  EXPECT_FALSE(WriteFileAtomic(path, "two"));
  EXPECT_EQ(home.Read("a/b/f.txt"), "two");
  EXPECT_EQ(modeOf(path), 0600);
  EXPECT_EQ(names(dir), std::set<std::string>{"f.txt"});  // no temporary file left
}

TEST(WriteFileAtomic, CarriesTheGivenModificationTime) {
  TempHome home;
  const std::string path = (home.path() / "stamp").string();
  const TimePoint t = testing::FakeClock().now;
  EXPECT_FALSE(WriteFileAtomic(path, "x", t));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1767323045);
  EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
}

TEST(WriteFileAtomic, FailuresNameTheStepAndLeaveNothingBehind) {
  TempHome home;
  home.Write("file", "not a folder");
  auto e = WriteFileAtomic((home.path() / "file" / "x").string(), "y");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Text(), "mkdir " + (home.path() / "file").string() + ": not a directory");

  // A folder where the file should go: the rename fails and the temporary file is removed.
  fs::create_directories(home.path() / "d" / "target" / "inside");
  e = WriteFileAtomic((home.path() / "d" / "target").string(), "y");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->op, "rename");
  EXPECT_EQ(names(home.path() / "d"), std::set<std::string>{"target"});
}

}  // namespace
}  // namespace vidrune::platform

namespace vidrune::platform {
namespace {

// A save killed between making its temporary file and the rename leaves that file behind, with
// whatever it held (an old key). The next save removes such leftovers of dead writers only, and
// makes a folder widened by hand private again.
TEST(WriteFileAtomic, RemovesLeftoversOfKilledWritersAndTightensTheFolder) {
  TempHome home;
  const fs::path dir = home.path() / ".vidrune";
  fs::create_directories(dir);
  ::chmod(dir.c_str(), 0755);
  pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ::waitpid(dead, nullptr, 0);
  const std::string stale = ".config.toml." + std::to_string(dead) + ".Ab12Cd";
  const std::string live = ".config.toml." + std::to_string(::getpid()) + ".Xy34Zw";
  home.Write(".vidrune/" + stale, "api_key = \"old\"\n");
  home.Write(".vidrune/" + live, "in flight");
  home.Write(".vidrune/.other.toml.1.Ab12Cd", "not ours");

  EXPECT_FALSE(WriteFileAtomic((dir / "config.toml").string(), "new"));
  EXPECT_EQ(names(dir), (std::set<std::string>{"config.toml", live, ".other.toml.1.Ab12Cd"}));
  EXPECT_EQ(modeOf(dir), 0700);
}

}  // namespace
}  // namespace vidrune::platform
