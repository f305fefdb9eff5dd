#pragma once
// One client's connection as the HTTP library reads and writes it. Bytes taken from the socket
// ahead of the library (while its headers were awaited, or past the end of the previous request)
// are read first; after them each read or write waits at most its time-out.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <httplib.h>

namespace vidrune::sandbox {

class Connection final : public httplib::Stream {
 public:
  // Bytes held ahead of the library: also the most a request's headers may take.
  static constexpr std::size_t kBuffer = 64 * 1024;

  struct Timeouts {
    std::chrono::microseconds read;
    std::chrono::microseconds write;
  };

  // Owns `fd`: the destructor shuts it down and closes it.
  Connection(int fd, Timeouts timeouts);
  ~Connection() override;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Takes what the socket holds now, without waiting, until the buffer is full. False once
  // nothing more will come: the peer has hung up or the socket failed.
  bool TakeAvailable();
  // What has been taken from the socket and not read yet.
  std::string_view Buffered() const { return {buf_.data() + begin_, end_ - begin_}; }
  // Drops what has been taken.
  void Discard() { begin_ = end_ = 0; }
  // Sends `reply` as far as the socket takes it at once: a last word before closing.
  void SendNow(std::string_view reply);
  // Tells the peer nothing more will come.
  void EndOutput();
  // Counts one more request on this connection and returns the count.
  std::size_t CountRequest() { return ++requests_; }

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, std::size_t size) override;
  ssize_t write(const char* ptr, std::size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return fd_; }

 private:
  bool wait(short events, std::chrono::microseconds timeout) const;
  ssize_t receive(char* ptr, std::size_t size, int flags) const;

  int fd_;
  Timeouts timeouts_;
  std::vector<char> buf_;  // [begin_, end_) is taken and not read yet
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::size_t requests_ = 0;
};

}  // namespace vidrune::sandbox
