#pragma once
// The one error type of the program: its text is exactly what the user sees after "Error: ".
#include <stdexcept>
#include <string>

namespace vidrune {

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& text) : std::runtime_error(text) {}
  // Adds a lower-case context prefix: Wrap("request failed", cause) -> "request failed: <cause>".
  static Error Wrap(const std::string& prefix, const std::string& cause) {
    return Error(prefix + ": " + cause);
  }
};

}  // namespace vidrune

namespace vidrune {

// The system's text for an errno value, starting in lower case ("no such file or directory"),
// as our messages quote it after "<op> <path>: ".
std::string ErrnoText(int err);

}  // namespace vidrune
