#pragma once
// Text that reaches the page must be valid UTF-8: server bytes, file names and
// error texts are repaired on the way, never trusted.
#include <string>

namespace korvaz {

// Replaces every byte that is not part of valid UTF-8 with U+FFFD.
std::string validUtf8(std::string s);

}  // namespace korvaz
