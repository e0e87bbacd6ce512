/*
 * Prepares notification titles and bodies for the desktop service. Both are forced to valid UTF-8,
 * and a body is markup-escaped unless the capability list showed it is displayed as plain text.
 */
#include "shell/notification_text.h"

#include <glib.h>

#include <algorithm>

#include "common/utf8.h"

namespace korvaz::shell {

BodyMarkup bodyMarkupOf(const std::vector<std::string>& capabilities) {
  // Any list without "body-markup" gives plain, so this never returns unknown.
  return std::find(capabilities.begin(), capabilities.end(), "body-markup") != capabilities.end() ? BodyMarkup::rendered
                                                                                                  : BodyMarkup::plain;
}

std::string notificationBody(std::string_view body, BodyMarkup markup) {
  std::string text = validUtf8(std::string(body));
  // Only plain skips escaping; both rendered and unknown are escaped.
  if (markup == BodyMarkup::plain) return text;
  gchar* escaped = g_markup_escape_text(text.c_str(), gssize(text.size()));
  // The GLib buffer is copied before g_free releases it.
  std::string out(escaped);
  g_free(escaped);
  return out;
}

std::string notificationTitle(std::string_view title) { return validUtf8(std::string(title)); }

}  // namespace korvaz::shell
