/*
 * Turns exceptions and errno values into message text, bounding the length of exception texts.
 */
#include "platform/error.hpp"

#include <cstring>

namespace vidrune {

namespace {

constexpr std::size_t kErrorTextMax = 2048;

std::string clip(std::string text) {
  if (text.size() <= kErrorTextMax) return text;
  // text[cut] is the first byte dropped; while it is a continuation byte the cut moves back. A
  // three-byte character starting at 2047 is dropped whole, leaving 2047 bytes.
  std::size_t cut = kErrorTextMax;
  // Never half a UTF-8 character.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  const std::size_t whole = text.size();
  text.resize(cut);
  return text + "... (" + std::to_string(whole) + " bytes)";
}

}  // namespace

std::string ErrorText(const std::exception& e) {
  if (const auto* ours = dynamic_cast<const Error*>(&e)) return clip(ours->Text());
  if (dynamic_cast<const std::bad_alloc*>(&e)) return "out of memory";
  return clip(e.what());
}

std::string ErrnoText(int err) {
  // Copied at once, since strerror may reuse its buffer.
  std::string text = std::strerror(err);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

}  // namespace vidrune
