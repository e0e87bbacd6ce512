#pragma once
// Addresses as the host reads them. Absolute web addresses are parsed by
// curl's URL API (one parser for the updater's and the shell's checks); the
// page-facing origin rule works on the address text the web view reports.
#include <curl/curl.h>

#include <optional>
#include <string>
#include <string_view>

namespace korvaz {

// Owns one curl URL handle.
class CurlUrl {
 public:
  CurlUrl() : h_(curl_url()) {}
  ~CurlUrl() { curl_url_cleanup(h_); }
  CurlUrl(const CurlUrl&) = delete;
  CurlUrl& operator=(const CurlUrl&) = delete;

  CURLUcode set(CURLUPart part, const std::string& value, unsigned flags = 0) {
    return curl_url_set(h_, part, value.c_str(), flags);
  }
  void clear(CURLUPart part) { curl_url_set(h_, part, nullptr, 0); }
  // The part's text; empty when it is absent.
  std::string get(CURLUPart part, unsigned flags = 0) const;
  CURLU* native() const { return h_; }

 private:
  CURLU* h_;
};

// Lower-cased scheme and host of an absolute URL; empty when unparsable.
struct UrlParts {
  std::string scheme, host;
};
UrlParts urlParts(const std::string& url);

// "scheme://authority" of an address that has an authority; empty for one
// without (about:blank, data:, mailto:). Compared as text: an origin check
// never treats two spellings as one.
std::string originOf(std::string_view uri);
// The lower-cased scheme; empty when there is none.
std::string schemeOf(std::string_view uri);

// Decodes %XX escapes; nullopt when one is malformed.
std::optional<std::string> percentDecode(std::string_view s);
// Decodes a query's key or value as forms write them: "+" is a space, and a
// malformed escape stays as written.
std::string formDecode(std::string_view s);
// Appends "%XX" (upper-case hex) for one byte.
void appendPercentEscape(std::string& out, unsigned char c);
// Letters, digits and "-_.~" stay; a space becomes "+"; the rest is escaped.
std::string formEscape(std::string_view s);
// Letters, digits, "-_.~" and the characters in keep stay; the rest is escaped.
std::string percentEscapeExcept(std::string_view s, std::string_view keep);
// For one path segment: also keeps "$&+:=@".
std::string pathSegmentEscape(std::string_view s);

}  // namespace korvaz
