#pragma once
// The operating system the program was built for, as the rules name it.
#include <string_view>

namespace korvaz::app {

// "windows", "darwin", "linux"
constexpr std::string_view runningOS() {
#if defined(_WIN32)
  return "windows";
#elif defined(__APPLE__)
  return "darwin";
#else
  return "linux";
#endif
}

}  // namespace korvaz::app
