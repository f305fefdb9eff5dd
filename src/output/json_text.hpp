#pragma once
// Pieces of the JSON text format shared by the decoder's printer and the fast printer of large
// payloads (src/fastprint), so both write the same bytes.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vidrune::output::detail {

// `s` as a quoted JSON string in our format (see Encode).
void AppendString(std::string& out, std::string_view s, bool escapeHTML);

// A line break and the indentation of `depth` levels, unless the text is compact. Inline: the
// printers call it for every value.
inline void BreakLine(std::string& out, bool compact, std::size_t depth) {
  if (compact) return;
  out += '\n';
  out.append(2 * depth, ' ');
}
// What follows a member's key.
inline void AppendKeySeparator(std::string& out, bool compact) { out += compact ? ":" : ": "; }

// A number literal that no double or 64-bit integer holds (1e400, a 30-digit integer), which
// the decoder keeps as its text: a 0 stands in its place in the mended text.
struct RawNumber {
  std::size_t index;      // among all the document's numbers, in order
  std::size_t at;         // where its 0 is in the mended text
  std::string_view text;  // in the payload
};

// A payload as the decoder parses it: what nlohmann would refuse (broken UTF-8 and lone
// surrogates in strings, numbers beyond double and 64-bit integers) mended in a copy.
struct Mended {
  bool changed = false;  // else `text` is empty and the payload is read as it stands
  std::string text;
  std::vector<RawNumber> raws;  // in document order
};
// False, for a payload the decoder reads as null: empty, not JSON, nested too deeply, or with a
// byte order mark.
bool Mend(std::string_view payload, Mended& out);

}  // namespace vidrune::output::detail
