// NativeShell's cross-origin fetch, used by the client's server discovery.
#include "shell/shell.h"
#include "shell/url.h"

namespace korvaz::shell {

Result<std::string> NativeShell::FetchAnnouncement(const std::string& url) {
  auto u = parseUrl(url);
  // Only http and https addresses with a non-empty host are fetched.
  if (!u || (u->scheme != "http" && u->scheme != "https") || u->host.empty())
    return fail("announcement url must be http or https");
  if (!d_.httpClient) return fail("no HTTP client");
  auto res = d_.httpClient->Get(u->str(), {{"Accept", kAnnouncementAccept}}, kAnnouncementLimit);
  if (!res) return res.errorValue();
  // Any status outside 200–299, 304 included, fails with the status text appended.
  if (res->status < 200 || res->status > 299) return fail("announcement request failed: " + res->statusText);
  std::string body = std::move(res->body);
  // The body is cut to kAnnouncementLimit here, whatever Get returned.
  if (body.size() > kAnnouncementLimit) body.resize(kAnnouncementLimit);
  return body;
}

}  // namespace korvaz::shell
