#pragma once
// The one error type of the program: its text is exactly what the user sees after "Error: ".
#include <chrono>
#include <cstdint>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vidrune {

// What kind of failure an error is, set where it is thrown: it decides the exit status, the JSON
// kind and the hint of a report (VIDRUNE_ERROR_FORMAT=json), and how an MCP call fails.
enum class ErrorKind {
  Local,                // a file, the settings, the task cache, the machine
  Usage,                // the command line or the values given
  Auth,                 // no key, or the service refused it
  CreditsMismatch,      // the approved ceiling is below the cost
  ModelUnavailable,     // the plan cannot use the model
  RateLimited,          // too many requests
  Server,               // the service failed or answered garbage
  Network,              // the service was not reached, or the answer broke off
  InsufficientCredits,  // the balance does not cover the cost
};

// What a program reading the error needs besides its text and kind: set where the cause is
// known (the client, the refusal rewriting).
struct ErrorInfo {
  ErrorKind kind = ErrorKind::Local;
  long httpStatus = 0;                             // 0 when no HTTP answer was involved
  std::optional<int64_t> serviceCode;              // the envelope's code
  std::string data;                                // the service's data as JSON text ("" when none)
  std::string summary;                             // a one-line form when the text holds a whole page
  std::optional<std::chrono::seconds> retryAfter;  // the service's Retry-After, when it sent one
  std::string hint;                                // in place of the kind's hint, when the cause is known closer
};

// The one error type. Thrown through the kinds below (`throw UsageError("--url is required")`),
// so that no error goes without one.
class Error : public std::runtime_error {
 public:
  Error(ErrorKind kind, const std::string& text) : std::runtime_error(text), text_(text) { info.kind = kind; }
  // The whole text; what() stops at the first NUL byte that a service message may hold.
  const std::string& Text() const { return text_; }
  ErrorKind Kind() const { return info.kind; }

  ErrorInfo info;

 private:
  std::string text_;
};

// One constructor per kind of failure the program itself finds. The two-argument forms add a
// lower-case context prefix: LocalError("request failed", cause) -> "request failed: <cause>".
struct LocalError : Error {
  explicit LocalError(const std::string& text) : Error(ErrorKind::Local, text) {}
  LocalError(const std::string& prefix, const std::string& cause) : LocalError(prefix + ": " + cause) {}
};
struct UsageError : Error {
  explicit UsageError(const std::string& text) : Error(ErrorKind::Usage, text) {}
};
struct AuthError : Error {
  explicit AuthError(const std::string& text) : Error(ErrorKind::Auth, text) {}
};
struct NetworkError : Error {
  NetworkError(const std::string& prefix, const std::string& cause)
      : Error(ErrorKind::Network, prefix + ": " + cause) {}
};

// Ends a run with a status other than 0 after the command has printed all it had to say (a
// waited-for task that failed or ran out of time). Not an error: nothing more is printed.
class ExitStatus : public std::exception {
 public:
  explicit ExitStatus(int status) : status_(status) {}
  int Status() const { return status_; }
  const char* what() const noexcept override { return "exit status"; }

 private:
  int status_;
};

// The text to show for any exception: the text of ours, what() of the others. A text longer
// than 2 KB (a service answering with megabytes) is cut there and its whole size appended:
// "<first 2048 bytes>... (N bytes)".
std::string ErrorText(const std::exception& e);

// An error text that quotes a reply's body after `prefix`, cut like a long text but within the
// 2 KB itself, and the size appended is the body's own: "<prefix><start of body>... (N bytes)".
std::string TextWithBody(std::string_view prefix, std::string_view body);

}  // namespace vidrune

namespace vidrune {

// The system's text for an errno value, starting in lower case ("no such file or directory"),
// as our messages quote it after "<op> <path>: ".
std::string ErrnoText(int err);

}  // namespace vidrune
