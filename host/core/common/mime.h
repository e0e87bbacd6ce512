#pragma once
#include <string>
#include <string_view>

namespace korvaz {

// The media type for a file extension (".png"), from a small built-in table
// of common web types and then the system's tables; exact case first, then
// lower case. Empty when unknown. The answer may carry parameters.
std::string mimeTypeByExtension(std::string_view ext);

}  // namespace korvaz
