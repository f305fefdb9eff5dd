#include "platform/error.hpp"

#include <cstring>

#include "platform/utf8.hpp"

namespace vidrune {

namespace {

constexpr std::size_t kErrorTextMax = 2048;

// `text` cut to at most `most` bytes, never inside a UTF-8 character.
void cutTo(std::string& text, std::size_t most) { text.resize(utf8::CutPoint(text, most)); }

std::string clip(std::string text) {
  if (text.size() <= kErrorTextMax) return text;
  const std::size_t whole = text.size();
  cutTo(text, kErrorTextMax);
  return text + "... (" + std::to_string(whole) + " bytes)";
}

}  // namespace

std::string TextWithBody(std::string_view prefix, std::string_view body) {
  std::string text(prefix);
  text.append(body.substr(0, kErrorTextMax));
  if (prefix.size() + body.size() <= kErrorTextMax) return text;
  // Cut so that the whole stays within the limit: ErrorText must not cut it a second time.
  const std::string suffix = "... (" + std::to_string(body.size()) + " bytes)";
  cutTo(text, kErrorTextMax - suffix.size());
  return text + suffix;
}

std::string ErrorText(const std::exception& e) {
  if (const auto* ours = dynamic_cast<const Error*>(&e)) return clip(ours->Text());
  if (dynamic_cast<const std::bad_alloc*>(&e)) return "out of memory";
  return clip(e.what());
}

std::string ErrnoText(int err) {
  // strerror_r, not strerror: calls of the MCP server run on several threads at once.
  char buf[128];
  std::string text = ::strerror_r(err, buf, sizeof buf);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

}  // namespace vidrune
