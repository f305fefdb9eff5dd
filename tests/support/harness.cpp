/*
 * Runs code for tests in three ways: in-process through cmd::Execute with string streams, as a
 * subprocess over pipes, and as a forked child that may be killed part-way. Run copies RunOptions
 * into a Context and hands back the captured text and status, while the forking helpers build
 * their result from waitpid. KillMoments sits on RunInChildKilledAfter and keeps tallies across
 * many runs: call its Run, pass the result to CheckLeftovers, and check the totals once at the
 * end. TempHome and TimeZone change outside state in their constructors and undo it in their
 * destructors.
 */
#include "support/harness.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "cmd/root.hpp"

namespace vidrune::testing {

namespace fs = std::filesystem;

TempHome::TempHome() {
  std::string tmpl = (fs::temp_directory_path() / "vidrune-home-XXXXXX").string();
  // mkdtemp replaces the X's inside the string itself, so the path is only valid to copy after
  // this call.
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempHome::~TempHome() {
  // The error_code overloads keep filesystem failures from throwing out of the destructor.
  std::error_code ec;
  // Tests may leave read-only folders behind; make everything removable first.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // The iterator enters a folder on the next increment, so rights added here are in place before
    // its contents are listed.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

void TempHome::Write(const std::string& relative, const std::string& content, int mode) const {
  fs::path p = path_ / relative;
  fs::create_directories(p.parent_path());
  {
    // The block closes the stream, which flushes the content before the mode is set; a read-only
    // mode therefore cannot get in the way of this write.
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << content;
  }
  ::chmod(p.c_str(), static_cast<mode_t>(mode));
}

std::string TempHome::Read(const std::string& relative) const {
  std::ifstream f(path_ / relative, std::ios::binary);
  if (!f) return "";
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

TimeZone::TimeZone(const std::string& tz) {
  // The value is copied because setenv may invalidate the pointer. An empty TZ is kept as an empty
  // string, distinct from an unset one.
  if (const char* old = std::getenv("TZ")) old_ = old;
  ::setenv("TZ", tz.c_str(), 1);
  ::tzset();
}

TimeZone::~TimeZone() {
  if (old_) {
    ::setenv("TZ", old_->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

FakeClock::FakeClock() {
  // 2026-01-02T03:04:05.123456789Z
  now = TimePoint(std::chrono::duration_cast<TimePoint::duration>(
      std::chrono::seconds(1767323045) + std::chrono::nanoseconds(123456789)));
}

RunResult Run(const std::vector<std::string>& args, const RunOptions& opts) {
  std::ostringstream out, err;
  Context ctx;
  ctx.out = &out;
  ctx.err = opts.onTerminal ? &out : &err;
  ctx.stderrTerminal = opts.onTerminal;
  std::istringstream in(opts.stdinText);
  ctx.in = &in;
  ctx.env = opts.env;
  ctx.outTerminal = opts.terminal;
  ctx.inTerminal = opts.inTerminal;
  // Presence is what counts, so a HOME given as an empty string is passed on unchanged.
  if (!ctx.env.count("HOME") && opts.home) ctx.env["HOME"] = opts.home->str();
  if (!ctx.env.count("VIDRUNE_NO_UPDATE_CHECK")) ctx.env["VIDRUNE_NO_UPDATE_CHECK"] = "1";
  if (opts.clock) {
    FakeClock* clock = opts.clock;
    // The lambda holds a bare pointer, so the FakeClock must outlive every use of this context.
    ctx.now = [clock] {
      std::lock_guard lock(clock->mu);
      return clock->now;
    };
    ctx.sleep = [clock](std::chrono::milliseconds d) {
      std::lock_guard lock(clock->mu);
      // Recording and advancing share one lock, so no reader sees one without the other. A 2 s
      // sleep at 03:04:05 returns at once and leaves the clock at 03:04:07.
      clock->sleeps.push_back(d);
      clock->now += d;
    };
  }
  RunResult r;
  r.status = cmd::Execute(args, ctx);
  r.out = out.str();
  r.err = err.str();
  return r;
}

RunResult RunBinary(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                    const std::string& stdinText) {
  return RunBinaryAt(VIDRUNE_BINARY, args, env, stdinText);
}

RunResult RunBinaryAt(const std::string& program, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env, const std::string& stdinText) {
  int inPipe[2], outPipe[2], errPipe[2];
  if (::pipe(inPipe) || ::pipe(outPipe) || ::pipe(errPipe)) throw std::runtime_error("pipe failed");
  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<std::string> envStrings;
  for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
  // These arrays point into the strings' own buffers, so both string vectors must be complete
  // first: growing one could move its strings.
  std::vector<char*> argv, envp;
  for (auto& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);

  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(inPipe[0], 0);
    ::dup2(outPipe[1], 1);
    ::dup2(errPipe[1], 2);
    // The child must drop its copy of the input pipe's write end, or its standard input would
    // never reach end of file.
    for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) ::close(fd);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(inPipe[0]);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  if (!stdinText.empty()) {
    ssize_t ignored = ::write(inPipe[1], stdinText.data(), stdinText.size());
    (void)ignored;
  }
  ::close(inPipe[1]);

  RunResult r;
  // Both pipes are watched together; draining one to its end first could leave the child blocked
  // on the other once that was full.
  struct pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  int open = 2;
  char buf[65536];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      // A hangup may come without POLLIN, and only a read then shows the end of the stream.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        ::close(fds[i].fd);
        // poll skips negative descriptors, so a finished stream no longer wakes the loop.
        fds[i].fd = -1;
        --open;
      } else {
        (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
      }
    }
  }
  int st = 0;
  ::waitpid(pid, &st, 0);
  // Death by signal is reported as a shell does it: SIGKILL, signal 9, gives 137.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return r;
}

namespace {

// The child leaves through _exit, so it neither runs the parent's exit handlers nor flushes its
// copy of the parent's buffered output. A throw becomes status 1.
pid_t forkWork(const std::function<void()>& work) {
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int rc = 0;
    try {
      work();
    } catch (...) {
      rc = 1;
    }
    ::_exit(rc);
  }
  return pid;
}

bool ranToEnd(pid_t pid) {
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

}  // namespace

bool RunInChildKilledAfter(const std::function<void()>& work, std::chrono::microseconds after) {
  const pid_t pid = forkWork(work);
  const auto deadline = std::chrono::steady_clock::now() + after;
  int st = 0;
  // Polls, so a child that ends early costs no more than its own run.
  while (std::chrono::steady_clock::now() < deadline) {
    const pid_t done = ::waitpid(pid, &st, WNOHANG);
    // The child has been reaped here, so its status must be read now and not waited for again.
    if (done == pid) return WIFEXITED(st) && WEXITSTATUS(st) == 0;
    ::usleep(20);
  }
  ::kill(pid, SIGKILL);
  // The child may have ended just before the kill. It is unreaped until this wait, so its pid
  // cannot have been reused, and a normal end still returns true.
  return ranToEnd(pid);
}

std::chrono::microseconds ChildRunTime(const std::function<void()>& work) {
  std::vector<std::chrono::microseconds> times;
  for (int i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    ranToEnd(forkWork(work));
    times.push_back(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start));
  }
  std::sort(times.begin(), times.end());
  // Index 2 of five sorted times, so one or two slow runs do not shift the result much.
  return times[times.size() / 2];
}

bool KillMoments::Run(const std::function<void()>& work) {
  bool ended;
  // Runs 4, 8, 12 and so on get a minute instead of a random moment. The new time weighs one
  // quarter: 1000 µs typical and 2000 µs taken give 1250.
  if (++runs_ % 4 == 0) {
    const auto start = std::chrono::steady_clock::now();
    ended = RunInChildKilledAfter(work, std::chrono::seconds(60));
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    typical_ = (typical_ * 3 + took) / 4;
  } else {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;  // a plain LCG is spread enough
    // At least 1, since the span is a divisor below. A span of 1000 gives kill moments from 0 to
    // 999 µs.
    const auto span = static_cast<uint64_t>(std::max<int64_t>(typical_.count(), 1));
    ended = RunInChildKilledAfter(work, std::chrono::microseconds((state_ >> 33) % span));
    // A kill that came after the work had ended: the timed runs overstate the work on this
    // machine now (a busy one wakes the waiting parent late), so the spread narrows.
    if (ended) typical_ = typical_ * 9 / 10;
  }
  (ended ? whole_ : killed_)++;
  return ended;
}

void KillMoments::CheckLeftovers(const std::filesystem::path& dir, const std::vector<std::string>& kept, bool ended,
                                 const std::string& when) {
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (std::find(kept.begin(), kept.end(), name) != kept.end()) continue;
    EXPECT_FALSE(ended) << name << " left after " << when;
    // Counted for the final check that some kills left a file behind.
    ++leftovers_;
  }
}

void KillMoments::ExpectKillsLandedInsideTheWork() const {
  // With 200 runs, the fourth ones alone supply the 50 whole runs; random kills that came too late
  // add to that count, not to this one.
  EXPECT_GT(killed_, 40);    // or the test proved nothing
  EXPECT_GT(leftovers_, 0);  // some kills landed inside the write
  EXPECT_GE(whole_, 50);     // every fourth run is left to end
}

}  // namespace vidrune::testing
