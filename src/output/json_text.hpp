#pragma once
// Pieces of the JSON text format shared by the decoder's printer and the fast printer of large
// payloads (src/fastprint), so both write the same bytes.
#include <string>
#include <string_view>

namespace vidrune::output::detail {

// `s` as a quoted JSON string in our format (see Encode).
void AppendString(std::string& out, std::string_view s, bool escapeHTML);

// True when the payload is a JSON document the decoder reads as it stands: nothing to mend
// (broken UTF-8, lone surrogates), no number beyond double and 64-bit integers, no byte order
// mark, not empty, not nested too deeply.
bool PrintsAsParsed(std::string_view payload);

}  // namespace vidrune::output::detail
