/*
 * Performs the updater's GET requests. httpGet drives one CurlTransfer hop by hop, checks each
 * address with plainHttpRefused and decides at each hop, through authorizationSurvives, whether
 * the caller's Authorization header is still sent. Each hop gets what is left of the total time
 * limit. Its body callback passes on bytes only for a final 2xx answer. isLoopbackHost underlies
 * the plain-http rule, which lets http through only to this machine.
 */
#include "update/http.h"

#include <chrono>

#include "common/curl_transfer.h"
#include "common/text.h"

namespace korvaz::update {

bool isLoopbackHost(std::string_view host) {
  // A bracketed IPv6 literal such as "[::1]" is unwrapped first so it compares equal to "::1".
  if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
  if (host == "localhost" || host == "::1") return true;
  // Dotted IPv4 in 127.0.0.0/8: four numbers 0-255, the first 127.
  int parts = 0;
  std::size_t i = 0;
  // Splits on dots up to and including the end of the string. A leading, trailing or doubled dot
  // gives an empty part and a false answer, so "127.0.0.1." and "127..0.1" are refused.
  while (i <= host.size()) {
    std::size_t j = host.find('.', i);
    if (j == std::string_view::npos) j = host.size();
    std::string_view p = host.substr(i, j - i);
    // At most three decimal digits per part, so std::stoi below cannot throw or overflow.
    if (p.empty() || p.size() > 3 || p.find_first_not_of("0123456789") != std::string_view::npos) return false;
    int v = std::stoi(std::string(p));
    if (v > 255 || (parts == 0 && v != 127)) return false;
    ++parts;
    i = j + 1;
  }
  // Exactly four parts are needed: "127.1" and "127.0.0.1.5" both answer false.
  return parts == 4;
}

bool plainHttpRefused(const UrlParts& url) { return url.scheme == "http" && !isLoopbackHost(url.host); }

// The host is checked against the first request, not the previous hop, so leaving the host and
// later coming back does not bring the header back.
bool authorizationSurvives(const UrlParts& first, const UrlParts& from, const UrlParts& to) {
  return to.host == first.host && !(from.scheme == "https" && to.scheme == "http");
}

namespace {}  // namespace

Result<HttpResponse> httpGet(const std::string& url, const Headers& headers, const HttpOptions& options,
                             const std::function<bool(const char*, std::size_t)>& onBody,
                             const std::function<void(const HttpResponse&)>& onHeaders) {
  CurlTransfer transfer;
  if (!transfer.ok()) return fail("Get " + std::string("\"") + url + "\": cannot create an HTTP handle");

  const auto start = std::chrono::steady_clock::now();
  const UrlParts first = urlParts(url);
  bool keepAuthorization = true;
  std::string current = url;
  UrlParts previous = first;

  for (int hop = 0;; ++hop) {
    const UrlParts here = urlParts(current);
    if (here.scheme != "http" && here.scheme != "https")
      return fail("Get \"" + current + "\": unsupported protocol scheme \"" + here.scheme + "\"");
    if (plainHttpRefused(here)) return fail("Get \"" + current + "\": " + kPlainHttpRefused);
    // keepAuthorization is never set back to true, so once dropped the header stays off for every
    // later hop.
    if (hop > 0 && !authorizationSurvives(first, previous, here)) keepAuthorization = false;
    previous = here;

    // Redirects are followed here, one request a hop, so the header rule
    // above is ours rather than libcurl's.
    CurlGet request{.url = current,
                    .headerTimeout = options.headerTimeout,
                    .stallTimeout = options.stallTimeout,
                    .bufferSize = 64L * 1024};
    // Header names are compared lower-cased, so "Authorization" in any case is withheld.
    for (const auto& h : headers)
      if (keepAuthorization || lower(h.first) != "authorization") request.headers.push_back(h);
    // Example: a 30000 ms limit with 12000 ms spent on earlier hops gives this hop 18000 ms.
    if (options.totalTimeout.count() > 0) {
      auto left = options.totalTimeout -
                  std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      if (left.count() <= 0) return fail("Get \"" + current + "\": timeout exceeded");
      request.totalTimeout = left;
    }
    // The first body byte decides: a final 2xx answer's bytes go to onBody,
    // after its headers have been reported; anything else is dropped.
    bool decided = false, deliver = false;
    // decided and deliver start fresh at each hop, so a redirect's body never opens delivery for
    // the final answer.
    request.onBody = [&](const CurlBody& b) {
      if (!decided) {
        decided = true;
        deliver = b.status >= 200 && b.status < 300;
        if (!b.redirect && onHeaders) onHeaders(HttpResponse{b.status, current, b.contentLength});
      }
      if (!deliver || b.size == 0) return true;
      return onBody(b.data, b.size);
    };

    CurlOutcome out = transfer.get(request);
    if (out.stoppedByBody) return fail("aborted");
    if (out.headerTimedOut) return fail("Get \"" + current + "\": timeout awaiting response headers");
    if (out.code != CURLE_OK) return fail("Get \"" + current + "\": " + out.error);
    if (!out.redirectUrl.empty()) {
      // With maxRedirects 10, a redirect received at hop 10 would be the eleventh and is refused,
      // so ten are followed.
      if (hop + 1 > options.maxRedirects)
        return fail("Get \"" + out.redirectUrl + "\": stopped after " + std::to_string(options.maxRedirects) +
                    " redirects");
      current = out.redirectUrl;
      continue;
    }
    HttpResponse resp{out.status, current, out.contentLength};
    if (!decided && onHeaders) onHeaders(resp);  // empty body: report now
    return resp;
  }
}

}  // namespace korvaz::update
