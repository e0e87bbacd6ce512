/*
 * Returns the first non-empty of three locale variables read through the given getenv, or an empty
 * string.
 */
#include "app/locale.h"

namespace korvaz::app {

std::string systemLocale(const std::function<const char*(const char*)>& getenv) {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = getenv(name);
    if (v && *v) return v;
  }
  return "";
}

}  // namespace korvaz::app
