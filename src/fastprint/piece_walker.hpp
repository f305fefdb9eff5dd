#pragma once
// Printing a large document piece by piece, so memory stays near the document's own size.
#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

#include "output/json_text.hpp"

namespace vidrune::fastprint {

// The document `text` (mended: see output::detail::Mend, which gave `raws`) printed in pieces
// of about `piece` bytes, then a newline. False, having handed over nothing, when it cannot be
// printed this way; throws StoppedPartWay when printing fails after text was handed over.
bool PrintInPieces(std::string_view text, const std::vector<output::detail::RawNumber>& raws, bool compact,
                   const std::function<void(std::string_view)>& sink, std::size_t piece);

}  // namespace vidrune::fastprint
