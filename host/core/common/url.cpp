/*
 * Parsing goes through curl's URL handle; everything else works on the text by hand: slicing out
 * the origin and scheme, percent and form decoding, and escaping with upper-case hex.
 */
#include "common/url.h"

#include "common/text.h"

namespace korvaz {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool unreserved(char ch) {
  auto c = static_cast<unsigned char>(ch);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}

}  // namespace

std::string CurlUrl::get(CURLUPart part, unsigned flags) const {
  char* v = nullptr;
  std::string out;
  // curl allocates the text it returns. It is copied out and then released with curl_free, which
  // also accepts the null left on failure.
  if (curl_url_get(h_, part, &v, flags) == CURLUE_OK && v) out = v;
  curl_free(v);
  return out;
}

UrlParts urlParts(const std::string& url) {
  CurlUrl u;
  // A failed handle allocation and an unparsable URL both give an empty scheme and host.
  if (!u.native() || u.set(CURLUPART_URL, url) != CURLUE_OK) return {};
  return {lower(u.get(CURLUPART_SCHEME)), lower(u.get(CURLUPART_HOST))};
}

std::string originOf(std::string_view uri) {
  auto scheme = uri.find("://");
  if (scheme == std::string_view::npos) return "";
  auto end = uri.find_first_of("/?#", scheme + 3);
  return std::string(uri.substr(0, end));
}

std::string schemeOf(std::string_view uri) {
  auto colon = uri.find(':');
  if (colon == std::string_view::npos) return "";
  return lower(uri.substr(0, colon));
}

std::optional<std::string> percentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // An escape needs two more characters, so "%4" at the end, or "%G1", answers nullopt rather
    // than passing through.
    if (i + 2 >= s.size()) return std::nullopt;
    int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += char(hi * 16 + lo);
    i += 2;
  }
  return out;
}

std::string formDecode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Unlike percentDecode, a malformed escape is kept literally: "a+b%20c%zz" becomes "a b c%zz".
    if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
      out += char(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i] == '+' ? ' ' : s[i];
    }
  }
  return out;
}

std::string formEscape(std::string_view s) {
  std::string out;
  for (char c : s) {
    // formEscape("a b/c") gives "a+b%2Fc".
    if (unreserved(c))
      out += c;
    else if (c == ' ')
      out += '+';
    else
      appendPercentEscape(out, static_cast<unsigned char>(c));
  }
  return out;
}

std::string percentEscapeExcept(std::string_view s, std::string_view keep) {
  std::string out;
  for (char c : s) {
    if (unreserved(c) || keep.find(c) != std::string_view::npos)
      out += c;
    else
      appendPercentEscape(out, static_cast<unsigned char>(c));
  }
  return out;
}

// Here a space becomes %20, never +.
std::string pathSegmentEscape(std::string_view s) { return percentEscapeExcept(s, "$&+:=@"); }

void appendPercentEscape(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  // 0x2F gives "%2F": high nibble first, then low.
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

}  // namespace korvaz
