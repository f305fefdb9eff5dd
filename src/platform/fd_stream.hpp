#pragma once
// The standard streams straight on their file descriptors. Output: a failed write keeps its
// reason (a full disk is reported, a closed pipe is not). Both ways, a descriptor its parent left
// non-blocking is waited on, instead of dropping what does not fit at once or taking "nothing
// yet" for the end of the input.
#include <array>
#include <istream>
#include <ostream>
#include <streambuf>

namespace vidrune::platform {

class FdStreamBuf : public std::streambuf {
 public:
  explicit FdStreamBuf(int fd) : fd_(fd) { setp(buffer_.data(), buffer_.data() + buffer_.size()); }
  ~FdStreamBuf() override { sync(); }
  FdStreamBuf(const FdStreamBuf&) = delete;
  FdStreamBuf& operator=(const FdStreamBuf&) = delete;

  // The errno of the first write that failed, 0 while every byte arrived. After a failure the
  // rest is discarded: the output is already incomplete.
  int Error() const { return error_; }

 protected:
  int_type overflow(int_type ch) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  bool writeAll(const char* p, std::size_t n);
  bool drain();

  int fd_;
  int error_ = 0;
  std::array<char, 64 * 1024> buffer_{};
};

// Reads a descriptor until its end of file; a read error ends the input too.
class FdInStreamBuf : public std::streambuf {
 public:
  explicit FdInStreamBuf(int fd) : fd_(fd) {}
  FdInStreamBuf(const FdInStreamBuf&) = delete;
  FdInStreamBuf& operator=(const FdInStreamBuf&) = delete;

 protected:
  int_type underflow() override;

 private:
  int fd_;
  std::array<char, 64 * 1024> buffer_;  // filled by each read before anything looks at it
};

// The process's own standard output, written through an FdStreamBuf.
std::ostream& ProcessStdout();
// The process's own standard input, read through an FdInStreamBuf.
std::istream& ProcessStdin();
// A standard output that was closed when the process started: every write fails with EBADF.
std::ostream& ClosedStdout();

// Opens /dev/null on each of descriptors 0-2 that is closed, so that no file or socket opened
// later takes its number (a request's socket as descriptor 1 would be written to, and waited on).
// Call it first thing in main. Returns whether standard output was one of them.
bool ReopenClosedStandardDescriptors();

// Why writing to `out` failed: the errno its FdStreamBuf recorded, or EIO for any other stream
// in a failed state; 0 when nothing failed.
int WriteError(std::ostream& out);

}  // namespace vidrune::platform
