#pragma once
// Release version ordering: semantic-version precedence on "v"-prefixed
// texts, with the short forms 1 and 1.2 read as 1.0.0 and 1.2.0 and build
// metadata ignored. An invalid text ranks below every valid one.
#include <string_view>

namespace korvaz::update {

bool validSemver(std::string_view v);  // expects the leading "v"
// <0, 0, >0 like strcmp; two invalid texts compare equal.
int compareSemver(std::string_view a, std::string_view b);
// Whether the manifest's version should replace the running one. The
// manifest's text gets a "v" prefixed as is, so "v0.3.0" becomes "vv0.3.0",
// is invalid and is never newer.
bool isNewer(std::string_view manifestVersion, std::string_view running);

}  // namespace korvaz::update
