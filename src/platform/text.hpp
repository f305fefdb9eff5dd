#pragma once
// Small text helpers shared across folders, each in one place.
#include <string>
#include <string_view>
#include <vector>

namespace vidrune::text {

// ASCII letters lowered; every other byte kept.
std::string AsciiLower(std::string_view s);
// Equal when ASCII letter case is ignored (header names, URL schemes).
bool AsciiEqualFold(std::string_view a, std::string_view b);
// Leading and trailing white space removed: ASCII and the Unicode spaces in UTF-8.
std::string TrimSpace(std::string_view s);
// The value of a hexadecimal digit of either case, or -1 for any other byte.
int HexValue(char c);
// `v` as `digits` lower-case hexadecimal digits: AppendHex(out, 0xE9, 4) appends "00e9".
void AppendHex(std::string& out, char32_t v, int digits);
// The items with `sep` between them.
std::string Join(const std::vector<std::string>& items, std::string_view sep);

}  // namespace vidrune::text
