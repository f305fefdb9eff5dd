#pragma once
// The printed text of both of the fast printer's walks. Defined in the header, so that their
// loops keep these calls inlined.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "output/json_text.hpp"

namespace vidrune::fastprint {

inline constexpr std::size_t kChunk = 1 << 20;  // printed text handed to the sink at a time

// Printed text collected and handed to the sink in pieces of about kChunk.
class Printer {
 public:
  Printer(bool compact, const std::function<void(std::string_view)>& sink) : compact(compact), sink_(sink) {}

  void newline(std::size_t depth) { output::detail::BreakLine(out, compact, depth); }
  void maybeFlush() {
    if (out.size() >= kChunk) flush();
  }
  void flush() {
    handedOver_ |= !out.empty();
    sink_(out);
    out.clear();
  }
  // Whether the sink has had any text.
  bool handedOver() const { return handedOver_; }

  const bool compact;
  std::string out;

 private:
  bool handedOver_ = false;
  const std::function<void(std::string_view)>& sink_;
};

}  // namespace vidrune::fastprint
