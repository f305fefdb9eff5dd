/*
 * Creates a file under a random name, fills it through one descriptor and unlinks it on
 * destruction, with fd_ set to -1 after closing so that the destructor does not close it again.
 */
#include "platform/temp_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/error.hpp"

namespace vidrune::platform {

TempFile::TempFile(std::string dir, const std::string& pattern) {
  if (dir.empty()) dir = "/tmp";
  auto star = pattern.rfind('*');
  std::string prefix = pattern.substr(0, star), suffix = pattern.substr(star + 1);
  std::string tmpl = dir + "/" + prefix + "XXXXXX" + suffix;
  // The suffix length tells mkostemps where the six X's end: for "clip-*.mp4" it is 4. The X's are
  // replaced inside tmpl, which then holds the real name.
  fd_ = ::mkostemps(tmpl.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  if (fd_ < 0) {
    int e = errno;
    throw LocalError("failed to create temp file", "open " + dir + "/" + pattern + ": " + ErrnoText(e));
  }
  path_ = tmpl;
}

TempFile::~TempFile() {
  if (fd_ >= 0) ::close(fd_);
  ::unlink(path_.c_str());
}

void TempFile::Write(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno, so EIO stands in.
      int e = n < 0 ? errno : EIO;
      ::close(fd_);
      fd_ = -1;
      throw LocalError("write " + path_ + ": " + ErrnoText(e));
    }
    done += static_cast<std::size_t>(n);
  }
}

void TempFile::Close() {
  int rc = ::close(fd_);
  int e = errno;
  fd_ = -1;
  if (rc != 0 && e != EINTR) throw LocalError("close " + path_ + ": " + ErrnoText(e));
}

}  // namespace vidrune::platform
