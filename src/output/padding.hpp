#pragma once
#include <cstddef>

namespace vidrune::output {

// Spare bytes past a payload's end that let the JSON printer parse it where it lies; the
// transport reserves them behind a reply body whose length it knows.
inline constexpr std::size_t kPayloadPadding = 64;

}  // namespace vidrune::output
