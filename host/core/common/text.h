#pragma once
// ASCII text helpers shared by every layer: names, schemes, header names and
// version lines are compared without regard to case and read without the
// white space around them. Bytes above 0x7f are left as they are.
#include <string>
#include <string_view>

namespace korvaz {

std::string lower(std::string_view s);
std::string upper(std::string_view s);
// Without leading and trailing white space (space, tab, CR, LF, VT, FF).
std::string trim(std::string_view s);
bool isBlank(std::string_view s);
bool endsWithNoCase(std::string_view s, std::string_view suffix);

}  // namespace korvaz
