#pragma once
// The user's language as the environment gives it.
#include <functional>
#include <string>

namespace korvaz::app {

// First non-empty of LC_ALL, LC_MESSAGES, LANG; `getenv` is injectable.
std::string systemLocale(const std::function<const char*(const char*)>& getenv);

}  // namespace korvaz::app
