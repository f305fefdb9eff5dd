#pragma once
// A reply that holds part of a list says so out loud: an assistant reading ten rows of thirty
// takes them for the whole otherwise. Decided from the reply's top-level members in one pass
// of a scanner that builds nothing, so a reply of megabytes costs one scan.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "mcp/tools.hpp"

namespace vidrune::mcp {

// What to tell of a reply (the call's JSON text) that holds part of its list ("10 of 30 rows;
// for the rest ask page 2, or page_size / max_pages"), naming the paging arguments the tool
// has and the next page or token the reply carries; "" when the reply holds the whole list, an
// empty one, or none. A reply's `has_more` decides when it has one; otherwise a `total` above
// the rows given and the rows before them.
std::string PartialListNote(const Tool& tool, const nlohmann::json& arguments, std::string_view reply);

}  // namespace vidrune::mcp
