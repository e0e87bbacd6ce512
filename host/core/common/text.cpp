/*
 * Case mapping touches only A–Z and a–z, so UTF-8 multi-byte sequences pass through unchanged.
 * White space means the six ASCII characters in kSpace.
 */
#include "common/text.h"

namespace korvaz {
namespace {

constexpr std::string_view kSpace = " \t\r\n\v\f";

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
char upperAscii(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

}  // namespace

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = lowerAscii(c);
  return out;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = upperAscii(c);
  return out;
}

std::string trim(std::string_view s) {
  auto a = s.find_first_not_of(kSpace);
  // Empty input, or input that is all white space, gives an empty string.
  if (a == std::string_view::npos) return "";
  auto z = s.find_last_not_of(kSpace);
  return std::string(s.substr(a, z - a + 1));
}

bool isBlank(std::string_view s) { return s.find_first_not_of(kSpace) == std::string_view::npos; }

// endsWithNoCase("Index.HTML", ".html") is true; an empty suffix always matches.
bool endsWithNoCase(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i)
    if (lowerAscii(s[s.size() - suffix.size() + i]) != lowerAscii(suffix[i])) return false;
  return true;
}

}  // namespace korvaz
