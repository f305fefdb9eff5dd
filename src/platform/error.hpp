#pragma once
// The one error type of the program: its text is exactly what the user sees after "Error: ".
#include <new>
#include <stdexcept>
#include <string>

namespace vidrune {

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& text) : std::runtime_error(text), text_(text) {}
  // Adds a lower-case context prefix: Wrap("request failed", cause) -> "request failed: <cause>".
  static Error Wrap(const std::string& prefix, const std::string& cause) {
    return Error(prefix + ": " + cause);
  }
  // The whole text; what() stops at the first NUL byte that a service message may hold.
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

// The text to show for any exception: the whole text of ours, what() of the others.
inline std::string ErrorText(const std::exception& e) {
  if (const auto* ours = dynamic_cast<const Error*>(&e)) return ours->Text();
  if (dynamic_cast<const std::bad_alloc*>(&e)) return "out of memory";
  return e.what();
}

}  // namespace vidrune
