/*
 * Splits the desktop list on colons and turns the urgency hint off when any part names KDE, GNOME
 * or Unity.
 */
#include "app/attention.h"

#include "common/text.h"

namespace korvaz::app {

bool wantsUrgencyHint(std::string_view desktop) {
  std::size_t pos = 0;
  // A trailing colon leaves an empty last part, which matches nothing; an empty list returns true.
  while (pos <= desktop.size()) {
    auto colon = desktop.find(':', pos);
    auto part = desktop.substr(pos, colon == std::string_view::npos ? std::string_view::npos : colon - pos);
    const std::string p = upper(trim(part));
    if (p == "KDE" || p == "GNOME" || p == "UNITY") return false;
    if (colon == std::string_view::npos) break;
    pos = colon + 1;
  }
  return true;
}

}  // namespace korvaz::app
