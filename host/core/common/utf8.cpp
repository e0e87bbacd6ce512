#include "common/utf8.h"

#include <string_view>

namespace korvaz {
namespace {

// Length of the valid UTF-8 sequence at s[i], 0 when it is not one.
std::size_t utf8Len(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return 1;
  // Lead bytes 0x80–0xc1 give 0: they are continuation bytes, or the start of a two-byte form that
  // would be overlong. A sequence cut off at the end also gives 0.
  std::size_t n = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 ? 2 : 0;
  if (n == 0 || c > 0xf4 || i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k)
    if ((b(i + k) & 0xc0) != 0x80) return 0;
  if (c == 0xe0 && b(i + 1) < 0xa0) return 0;  // overlong
  if (c == 0xed && b(i + 1) > 0x9f) return 0;  // surrogate
  if (c == 0xf0 && b(i + 1) < 0x90) return 0;  // overlong
  if (c == 0xf4 && b(i + 1) > 0x8f) return 0;  // above U+10FFFF
  return n;
}

// The code unit of a "\uXXXX" escape starting at s[i], or -1.
int escapeUnit(std::string_view s, std::size_t i) {
  if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return -1;
  int v = 0;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    char c = s[k];
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

bool isHigh(int u) { return u >= 0xd800 && u <= 0xdbff; }
bool isLow(int u) { return u >= 0xdc00 && u <= 0xdfff; }

}  // namespace

std::string repairJsonSurrogates(std::string json) {
  std::string_view s = json;
  std::string out;
  std::size_t copied = 0;  // s[copied..] is not in out yet
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') continue;
    int u = escapeUnit(s, i);
    if (u < 0) {
      ++i;  // any other escape, "\\" included, is two characters
      continue;
    }
    // At the end of the text escapeUnit answers -1, which is never a low half, so a trailing high
    // half counts as lone.
    if (isHigh(u) && isLow(escapeUnit(s, i + 6))) {
      i += 11;
      continue;
    }
    if (isHigh(u) || isLow(u)) {
      out.append(s, copied, i - copied);
      out += "\\ufffd";
      copied = i + 6;
    }
    i += 5;
  }
  // copied is at least 6 after any replacement, so 0 means none happened and the input is returned
  // as it came.
  if (copied == 0) return json;
  out.append(s, copied, s.size() - copied);
  return out;
}

std::string validUtf8(std::string s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t n = utf8Len(s, i);
    if (!n) break;
    i += n;
  }
  if (i == s.size()) return s;
  std::string out = s.substr(0, i);
  while (i < s.size()) {
    std::size_t n = utf8Len(s, i);
    if (n) {
      out.append(s, i, n);
      i += n;
    } else {
      // Each rejected byte gets its own U+FFFD. "\xE0\x80\x80" becomes three of them, because each
      // following byte is checked again from its own position.
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

}  // namespace korvaz
