#pragma once
// Numbers as a person reads them down a table's column: thousands separators, decimals lined
// up (rounded to at most kMostDecimals digits after the point), rates as percentages.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vidrune::output {

// Money has two decimals, and more than that in a table is noise: the JSON keeps every digit.
inline constexpr size_t kMostDecimals = 2;

// "1234567.5" -> "1,234,567.5"; exponent forms stay as they are.
std::string Grouped(std::string s);
// The digits after the point of a number's plain text ("12.50" -> 2, "7" -> 0); nullopt for an
// exponent form.
std::optional<size_t> DecimalsOf(std::string_view s);
// A number's plain text rounded half away from zero to at most `places` digits after the point:
// "2.675" -> "2.68", "-9.996" -> "-10.00", "0.5" stays; never "-0".
std::string Rounded(std::string s, size_t places);
// Plain text with `have` digits after the point padded with zeros to `want`: "7", 0, 2 -> "7.00".
std::string Padded(std::string s, size_t have, size_t want);
// A fraction of one as a percentage with one decimal: "0.1477" -> "14.8%", "1" -> "100.0%".
std::string Percent(std::string_view fraction);

}  // namespace vidrune::output
