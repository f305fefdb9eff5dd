#pragma once
// Printing a large payload straight from a fast parse, without building the decoder's tree.
// Built into its own module (module.cpp), which the program loads only for payloads that need
// it; tests and fuzzers link it directly.
#include <cstddef>
#include <functional>
#include <string_view>

namespace vidrune::fastprint {

// Encode(DecodePayload(payload)) (EncodeCompact when `compact`) and a newline, handed to `sink`
// in pieces without building the tree: for large replies. A payload with something to mend is
// printed from a mended copy, so memory stays within about twice its size. Returns false, having
// handed over nothing, for a payload the decoder reads as null or with a number kept as text
// nested too deeply to walk down to (the caller then uses the decoder).
// `readableAfter` is how many bytes past the payload's end may be read (never written): with
// kPayloadPadding of them the payload is parsed where it lies instead of in a padded copy.
bool WritePayloadFast(std::string_view payload, bool compact, const std::function<void(std::string_view)>& sink,
                      std::size_t readableAfter = 0);
// The same for a large payload, which WritePayloadFast hands over to it: containers larger than
// `piece` bytes are walked member by member and the rest is parsed about `piece` bytes at a
// time, so memory stays near the payload's own size. Prints nothing unless all of it is valid.
// Both throw StoppedPartWay if printing fails after text was handed over, which valid text
// never makes it do.
struct StoppedPartWay {};
bool WritePayloadInPieces(std::string_view payload, bool compact, const std::function<void(std::string_view)>& sink,
                          std::size_t piece);

}  // namespace vidrune::fastprint
