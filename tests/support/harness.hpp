#pragma once
// In-process runs of the program with captured streams, a temporary HOME and a fake clock.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/context.hpp"
#include "platform/error.hpp"

namespace vidrune::testing {

// The text of the Error thrown by `f`, or "<no error>".
inline std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.what();
  }
  return "<no error>";
}

// A fresh temporary directory used as HOME; removed on destruction.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  std::filesystem::path vidrune() const { return path_ / ".vidrune"; }
  void Write(const std::string& relative, const std::string& content, int mode = 0600) const;
  std::string Read(const std::string& relative) const;  // "" when missing
 private:
  std::filesystem::path path_;
};

// Sets TZ for the life of the object and puts back what was there (or its absence) after.
class TimeZone {
 public:
  explicit TimeZone(const std::string& tz);
  ~TimeZone();
  TimeZone(const TimeZone&) = delete;
  TimeZone& operator=(const TimeZone&) = delete;

 private:
  std::optional<std::string> old_;
};

// A clock that only moves when told to; sleeping advances it and is recorded. The calls of an MCP
// session read and sleep it from several threads at once, under `mu`.
struct FakeClock {
  TimePoint now;
  std::vector<std::chrono::milliseconds> sleeps;
  std::mutex mu;
  FakeClock();  // 2026-01-02T03:04:05.123456789 UTC
};

struct RunResult {
  int status = 0;
  std::string out;
  std::string err;
};

struct RunOptions {
  std::map<std::string, std::string> env;  // HOME is added from `home` when not given
  const TempHome* home = nullptr;          // required unless env has HOME
  FakeClock* clock = nullptr;              // real clock and real sleep when absent
  std::string stdinText;                   // what standard input holds
  // Both streams on one terminal: stderr counts as a terminal, and `out` holds what the screen
  // got from both, in order (`err` stays empty).
  bool onTerminal = false;
  bool terminal = false;  // standard output counts as a terminal
  bool inTerminal = false;  // standard input counts as a terminal (a person types `stdinText`)
};

// Runs `vidrune <args>` in-process. VIDRUNE_NO_UPDATE_CHECK=1 is set unless env says otherwise.
RunResult Run(const std::vector<std::string>& args, const RunOptions& opts);

// Runs the built binary as a subprocess with exactly the given environment.
RunResult RunBinary(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                    const std::string& stdinText = "");
// The same for any program.
RunResult RunBinaryAt(const std::string& program, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env, const std::string& stdinText = "");

// Runs `work` in a forked child that is killed with SIGKILL `after` its start unless it ended
// first. True when the work ran to its end (the child returned from it); a throw counts as not.
bool RunInChildKilledAfter(const std::function<void()>& work, std::chrono::microseconds after);

// How long `work` takes in a forked child, the median of a few runs.
std::chrono::microseconds ChildRunTime(const std::function<void()>& work);

// Runs work in children killed at pseudo-random moments (a fixed seed, so a failure repeats)
// spread over the work's own run time; every fourth run is left to end, and its time keeps the
// spread in step with the machine's load. A random moment that comes too late narrows it.
class KillMoments {
 public:
  explicit KillMoments(std::chrono::microseconds typical) : typical_(typical) {}
  bool Run(const std::function<void()>& work);  // true when the work ran to its end

  // Counts the files in `dir` other than `kept` after a run: one that ended must have removed
  // every temporary (a failure names `when`), a killed one may leave some behind.
  void CheckLeftovers(const std::filesystem::path& dir, const std::vector<std::string>& kept, bool ended,
                      const std::string& when);
  // That the runs proved something: many were killed, some of them inside the work (they left
  // temporaries), and every fourth ran to its end.
  void ExpectKillsLandedInsideTheWork() const;

 private:
  std::chrono::microseconds typical_;
  int killed_ = 0;
  int whole_ = 0;
  int leftovers_ = 0;
  uint64_t state_ = 20261215;
  int runs_ = 0;
};

}  // namespace vidrune::testing
