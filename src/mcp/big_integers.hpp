#pragma once
// Integers past what a JavaScript number holds exactly, as strings of their digits: hosts parse
// a result's JSON into doubles, and a 19-digit id would otherwise name another product.
#include <string>

namespace vidrune::mcp {

// The JSON text with each integer outside +/-(2^53-1) quoted ("product_id":"1700032823212422141"),
// in one pass. A number with a fraction or an exponent stays a number, and digits inside a string
// are text. Text that is not one JSON value comes back as it is.
std::string BigIntegersAsStrings(std::string json);

}  // namespace vidrune::mcp
