#include "platform/atomic_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <random>
#include <string_view>

#include "platform/error.hpp"

namespace vidrune::platform {
namespace {

// Our folder holds a key: a group- or world-readable one (made by hand, or by an old release) is
// made private again. Only a folder we own, and never HOME itself (the folder of our files is).
void tightenFolder(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077)) {
    ::chmod(dir.c_str(), st.st_mode & 0700);
  }
}

// Temporary files "<prefix><pid>.XXXXXX" whose writer no longer runs were left by a save that was
// killed; they may hold an old key, so they go. A live writer's file is never touched.
void removeLeftovers(const std::string& dir, const std::string& prefix) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return;
  while (const dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (!name.starts_with(prefix)) continue;
    std::string_view rest = name.substr(prefix.size());
    const auto dot = rest.find('.');
    if (dot == std::string_view::npos || dot == 0 || rest.size() - dot != 7) continue;
    long pid = 0;
    if (std::from_chars(rest.data(), rest.data() + dot, pid).ptr != rest.data() + dot || pid <= 0) continue;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    ::unlinkat(::dirfd(d), e->d_name, 0);
  }
  ::closedir(d);
}

std::string parentOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return "";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void setTimes(int fd, TimePoint t) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(ns / 1'000'000'000);
  times[0].tv_nsec = times[1].tv_nsec = static_cast<long>(ns % 1'000'000'000);
  if (times[0].tv_nsec < 0) {
    times[0].tv_nsec = times[1].tv_nsec = times[0].tv_nsec + 1'000'000'000;
    times[0].tv_sec = times[1].tv_sec = times[0].tv_sec - 1;
  }
  ::futimens(fd, times);
}

// The rename is only durable once the folder's entry is on disk; a folder that can't be
// flushed (some file systems refuse) still holds the complete new file.
void syncFolder(const std::string& dir) {
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// mkostemp for a file others may read: the same "XXXXXX" name, but created with mode 0666 so that
// the kernel applies the umask (and a folder's default ACL) as for any file the user makes.
int openShared(std::string& tmp) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    for (std::size_t i = tmp.size() - 6; i < tmp.size(); ++i) tmp[i] = kLetters[random() % (sizeof kLetters - 1)];
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

std::string FileError::Text() const { return op + " " + path + ": " + ErrnoText(err); }

std::optional<FileError> MakeDirs(const std::string& dir, Access access) {
  if (dir.empty()) return std::nullopt;
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return std::nullopt;
    return FileError{"mkdir", dir, ENOTDIR};
  }
  const std::string parent = parentOf(dir);
  if (!parent.empty() && parent != dir) {
    if (auto e = MakeDirs(parent, access)) return e;
  }
  const mode_t mode = access == Access::Private ? 0700 : 0777;
  if (::mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) return FileError{"mkdir", dir, errno};
  return std::nullopt;
}

std::optional<FileError> WriteFileAtomic(const std::string& path, std::string_view data, std::optional<TimePoint> mtime,
                                         Access access) {
  const std::string dir = parentOf(path);
  if (auto e = MakeDirs(dir, access)) return e;
  if (access == Access::Private) tightenFolder(dir);

  // A hidden temporary beside the file, named after the writing process: the rename then never
  // crosses file systems, and a later save can tell the leftovers of a killed writer.
  const auto slash = path.find_last_of('/');
  const std::size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
  const std::string prefix = "." + path.substr(nameAt) + ".";
  removeLeftovers(dir, prefix);
  std::string tmp = path.substr(0, nameAt) + prefix + std::to_string(::getpid()) + ".XXXXXX";
  int fd = access == Access::Private ? ::mkostemp(tmp.data(), O_CLOEXEC) : openShared(tmp);
  if (fd < 0) return FileError{"open", path, errno};
  const auto fail = [&](const char* op, int err) {
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    return FileError{op, path, err};
  };
  if (access == Access::Private && ::fchmod(fd, 0600) != 0) return fail("chmod", errno);
  if (!writeAll(fd, data)) return fail("write", errno);
  if (mtime) setTimes(fd, *mtime);
  if (::fsync(fd) != 0) return fail("sync", errno);
  const int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return fail("close", errno);
  if (::rename(tmp.c_str(), path.c_str()) != 0) return fail("rename", errno);
  syncFolder(dir);
  return std::nullopt;
}

}  // namespace vidrune::platform
