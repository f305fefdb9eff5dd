// The store: where the cache lives, its lock, and the read-modify-write of each operation.
#include "taskstore/taskstore.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <unordered_map>
#include <utility>

#include "output/output.hpp"
#include "output/terminal.hpp"
#include "platform/atomic_file.hpp"
#include "platform/error.hpp"
#include "task/types.hpp"
#include "taskstore/task_file.hpp"
#include "taskstore/timestamp.hpp"

namespace vidrune::taskstore {
namespace {

constexpr int kCleanupDays = 7;

// ---- errors -------------------------------------------------------------------------------

Error pathError(const char* op, const std::string& path, int e) {
  return LocalError(std::string(op) + " " + path + ": " + ErrnoText(e));
}

// ---- writing the file ----------------------------------------------------------------------

class FD {
 public:
  explicit FD(int fd = -1) : fd_(fd) {}
  ~FD() { reset(); }
  FD(const FD&) = delete;
  FD& operator=(const FD&) = delete;
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

std::string parentOf(const std::string& path) { return std::filesystem::path(path).parent_path().string(); }

// Creates the folder and any missing parents with mode 0700.
// Holds an exclusive advisory lock on the cache's lock file for one read-modify-write. Taking
// it is best effort: when the lock file cannot be made the change goes ahead unguarded, and
// save reports whatever keeps the folder from being written.
// The wait for it is bounded: a process that hangs while holding it must not keep a paid task's
// id from being printed.
class Lock {
 public:
  Lock(const Context& ctx, const std::string& path) {
    if (platform::MakeDirs(parentOf(path))) return;
    fd_.reset(::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd_.get() < 0) return;
    const TimePoint deadline = ctx.now() + kLockWait;
    while (::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR) return;  // no locking here: go ahead unguarded
      if (ctx.now() >= deadline) throw LockTimeout();
      ctx.sleep(std::chrono::milliseconds(20));
    }
  }

 private:
  FD fd_;  // closing it releases the lock
};

std::string readFile(const std::string& path, bool& missing) {
  missing = false;
  FD fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) {
      missing = true;
      return {};
    }
    throw pathError("open", path, errno);
  }
  std::string data;
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw pathError("read", path, errno);
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  return data;
}

std::string storePath(const Context& ctx) {
  return (std::filesystem::path(ctx.Home()) / ".vidrune" / "tasks.json").lexically_normal().string();
}

// What the file holds: its records, and whether it had content that could not be read as records.
struct Loaded {
  std::vector<Task> tasks;
  bool damaged = false;
};

Loaded read(const std::string& path, size_t limit = SIZE_MAX) {
  bool missing = false;
  const std::string data = readFile(path, missing);
  if (missing) return {};
  auto decoded = decode(data, limit);
  if (!decoded) return {{}, !data.empty()};  // a damaged cache counts as empty
  Loaded loaded;
  loaded.tasks.reserve(decoded->size());
  for (Task& t : *decoded) {
    if (t.Type == "project") {  // records of older releases carried one type for all videos
      const task::Type* type = task::ByCommand(t.Command);
      if (!type || type->result != task::Result::Videos) continue;
      t.Type = type->name;
    }
    loaded.tasks.push_back(std::move(t));
  }
  return loaded;
}

// A damaged file is replaced at the next write, but what it held may be a paid task's only
// trace: it moves aside to tasks.json.bad (replacing an older one) and a line says where.
void keepDamaged(const Context& ctx, const std::string& path) {
  const std::string bad = path + ".bad";
  if (::chmod(path.c_str(), 0600) != 0) throw pathError("chmod", path, errno);
  if (::rename(path.c_str(), bad.c_str()) != 0) throw pathError("rename", path, errno);
  if (!ctx.err) return;
  const std::string text = "Warning: " + path + " could not be read; kept as " + bad;
  *ctx.err << (ctx.JSONErrors() ? output::NoticeLine(text) : output::TerminalSafe(text)) << '\n';
}

// One read-modify-write under the lock. The file is replaced whole: readers never see half a
// file, and a crash leaves the previous one.
template <class Edit>
void change(const Context& ctx, Edit edit) {
  const std::string path = storePath(ctx);
  const Lock lock(ctx, path);
  Loaded loaded = read(path);
  if (loaded.damaged) keepDamaged(ctx, path);
  const std::vector<Task> tasks = edit(std::move(loaded.tasks));
  if (auto e = platform::WriteFileAtomic(path, encode(tasks))) throw LocalError(e->Text());
}

std::vector<Task> cleanup(std::vector<Task> tasks, TimePoint now) {
  const Timestamp cutoff = LocalDaysBefore(now, kCleanupDays);
  std::vector<Task> kept;
  for (Task& t : tasks) {
    if (kept.size() >= kMaxRecords) break;
    const bool finished = t.Status == "completed" || t.Status == "failed";
    if (finished && t.CreatedAt.Before(cutoff)) continue;
    kept.push_back(std::move(t));
  }
  return kept;
}

}  // namespace

std::vector<Task> load(const Context& ctx, size_t limit) { return read(storePath(ctx), limit).tasks; }

void Add(const Context& ctx, int64_t taskId, const std::string& type, const std::string& command,
         const std::string& status, TimePoint createdAt, const Args& args) {
  Task t;
  t.TaskID = taskId;
  t.Type = type;
  t.Command = command;
  t.Status = status;
  t.CreatedAt = Timestamp::Local(createdAt);
  t.Args = args;
  change(ctx, [&](std::vector<Task> tasks) {
    tasks.insert(tasks.begin(), std::move(t));
    return cleanup(std::move(tasks), ctx.now());
  });
}

void UpdateStatus(const Context& ctx, int64_t taskId, const std::string& status) {
  change(ctx, [&](std::vector<Task> tasks) {
    auto it = std::find_if(tasks.begin(), tasks.end(), [&](const Task& t) { return t.TaskID == taskId; });
    if (it != tasks.end()) it->Status = status;
    return tasks;
  });
}

std::optional<Task> GetLatest(const Context& ctx) {
  // No lock: the file is only ever replaced whole, so a read sees one complete version.
  std::vector<Task> tasks = load(ctx);
  if (tasks.empty()) return std::nullopt;
  return std::move(tasks.front());
}

void SyncFromServer(const Context& ctx, const std::vector<Task>& given) {
  change(ctx, [&](std::vector<Task> tasks) {
    std::unordered_map<int64_t, size_t> index;  // where an id repeats, the oldest record wins
    for (size_t i = 0; i < tasks.size(); ++i) index[tasks[i].TaskID] = i;
    for (const Task& g : given) {
      auto it = index.find(g.TaskID);
      if (it != index.end()) tasks[it->second].Status = g.Status;
    }
    return tasks;
  });
}

void TryUpdateStatus(const Context& ctx, int64_t taskId, const std::string& status) noexcept {
  try {
    UpdateStatus(ctx, taskId, status);
  } catch (const std::exception&) {
    // Dropped: to these callers the cache is best effort.
  }
}

void TrySyncFromServer(const Context& ctx, const std::vector<Task>& tasks) noexcept {
  try {
    SyncFromServer(ctx, tasks);
  } catch (const std::exception&) {
    // Dropped: to these callers the cache is best effort.
  }
}

}  // namespace vidrune::taskstore
