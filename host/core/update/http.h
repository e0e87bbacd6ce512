#pragma once
// The updater's HTTP GET over libcurl. Redirects are followed here rather
// than by libcurl so the "Authorization" rule is exactly ours: it is dropped
// for good once a redirect leaves the first request's host or goes from
// https to http.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "common/url.h"

namespace korvaz::update {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpOptions {
  // Whole exchange, redirects and body included; 0: no limit.
  std::chrono::milliseconds totalTimeout{30000};
  // Until the response headers arrive, then only the stall limit applies
  // (used for downloads whose length has no bound); 0: not used.
  std::chrono::milliseconds headerTimeout{0};
  std::chrono::milliseconds stallTimeout{0};
  int maxRedirects = 10;
};

using korvaz::UrlParts;
using korvaz::urlParts;

// Loopback names and addresses: "localhost", 127.0.0.0/8 and ::1.
bool isLoopbackHost(std::string_view host);
// Plain http is refused except to this machine: whoever is on the path could
// answer an update check or an artifact otherwise.
inline constexpr const char* kPlainHttpRefused = "plain http is only allowed for loopback addresses";
bool plainHttpRefused(const UrlParts& url);

// Whether a request's "Authorization" header may follow a redirect from
// `from` to `to`, the exchange having started at `first`: only while the
// host stays the first one and never from https to http. Once dropped it
// stays dropped.
bool authorizationSurvives(const UrlParts& first, const UrlParts& from, const UrlParts& to);

struct HttpResponse {
  long status = 0;
  std::string url;                  // after redirects
  std::int64_t contentLength = -1;  // -1: unknown
};

// Body bytes of a final 2xx response go to onBody (a false answer aborts the
// transfer with the error "aborted"); other bodies are dropped. onHeaders is
// called once with the final response before any body byte. Transport
// failures answer `Get "<url>": <reason>`.
Result<HttpResponse> httpGet(const std::string& url, const Headers& headers, const HttpOptions& options,
                             const std::function<bool(const char* data, std::size_t n)>& onBody,
                             const std::function<void(const HttpResponse&)>& onHeaders = {});

}  // namespace korvaz::update
