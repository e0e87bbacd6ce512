#pragma once
// The texts a notification carries to the desktop's notification service. The
// body is message text written by other people: a service that renders markup
// in bodies must get it escaped, or a message's <a> and <img> become a link
// and a picture in the notification.
#include <string>
#include <string_view>
#include <vector>

namespace korvaz::shell {

enum class BodyMarkup {
  unknown,   // the service did not say: escaped, so the text shows as text
  rendered,  // the service advertises "body-markup"
  plain,     // the service shows bodies as they are
};

// What the service's capability list says about markup in bodies.
BodyMarkup bodyMarkupOf(const std::vector<std::string>& capabilities);

// The body as sent: valid UTF-8 (bad bytes become U+FFFD, so the service
// does not refuse it), and escaped unless the service is known to show it
// as plain text.
std::string notificationBody(std::string_view body, BodyMarkup markup);

// The title is never markup; it only needs to be valid UTF-8.
std::string notificationTitle(std::string_view title);

}  // namespace korvaz::shell
