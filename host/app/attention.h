#pragma once
// When the window asks for the user's attention on a new message.
#include <string_view>

namespace korvaz::app {

// Whether the urgency hint is wanted on this desktop (XDG_CURRENT_DESKTOP):
// not on KDE, GNOME or Unity, which show the launcher count instead.
bool wantsUrgencyHint(std::string_view desktop);

}  // namespace korvaz::app
