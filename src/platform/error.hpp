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

// What a program reading the error needs besides its text (VIDRUNE_ERROR_FORMAT=json): set
// where the cause is known (the client, the flag parser, the refusal rewriting); empty fields
// are inferred from the text.
struct ErrorInfo {
  std::string kind;     // usage, auth, credits_mismatch, model_unavailable, insufficient_credits, rate_limited, ...
  long httpStatus = 0;  // 0 when no HTTP answer was involved
  std::optional<int64_t> serviceCode;              // the envelope's code
  std::string data;                                // the service's data as JSON text ("" when none)
  std::string summary;                             // a one-line form when the text holds a whole page
  std::optional<std::chrono::seconds> retryAfter;  // the service's Retry-After, when it sent one
  std::string hint;                                // in place of the kind's hint, when the cause is known closer
};

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& text) : std::runtime_error(text), text_(text) {}
  // Adds a lower-case context prefix: Wrap("request failed", cause) -> "request failed: <cause>".
  static Error Wrap(const std::string& prefix, const std::string& cause) { return Error(prefix + ": " + cause); }
  // The whole text; what() stops at the first NUL byte that a service message may hold.
  const std::string& Text() const { return text_; }

  ErrorInfo info;
  Error& WithKind(std::string kind, long httpStatus = 0) {
    info.kind = std::move(kind);
    info.httpStatus = httpStatus;
    return *this;
  }

 private:
  std::string text_;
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
