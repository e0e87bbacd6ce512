/*
 * Provides the release-endpoint Provider. latest() fetches the JSON manifest for a target, capped
 * at kManifestLimit, and hands it to parseManifest. download() streams the artifact the manifest
 * named into the caller's DownloadSink. The configured headers go with both requests, except that
 * Authorization is dropped when the artifact is on another host or would move from https to http.
 */
#include "update/endpoint.h"

#include "common/text.h"

#include <cctype>

namespace korvaz::update {
namespace {

class Endpoint final : public Provider {
 public:
  Endpoint(std::string url, EndpointOptions options) : url_(std::move(url)), options_(std::move(options)) {}

  std::string name() const override { return "endpoint"; }

  Result<std::optional<Release>> latest(const Target& t) override {
    auto url = manifestRequestURL(url_, t);
    if (!url) return fail("fetch manifest: " + url.error());
    Headers headers = options_.headers;
    headers.emplace_back("Accept", "application/json");
    std::string body;
    bool tooLarge = false;
    // Returning false stops the transfer once the next chunk would pass kManifestLimit; tooLarge
    // is tested first so the size error wins over whatever httpGet reports for the stopped
    // transfer.
    auto resp = httpGet(*url, headers, options_.manifest, [&](const char* data, std::size_t n) {
      if (body.size() + n > kManifestLimit) {
        tooLarge = true;
        return false;
      }
      body.append(data, n);
      return true;
    });
    if (tooLarge) return fail("decode manifest: manifest is larger than " + std::to_string(kManifestLimit) + " bytes");
    if (!resp) return fail("fetch manifest: " + resp.error());
    // 204 and 404 both mean no release is offered: an empty optional, not an error.
    if (resp->status == 204 || resp->status == 404) return std::optional<Release>();
    if (resp->status < 200 || resp->status > 299)
      return fail("manifest request failed: HTTP " + std::to_string(resp->status));
    return parseManifest(body, *url, t, name());
  }

  Status download(const Release& r, const DownloadSink& sink) override {
    Headers headers;
    // Credentials meant for the release endpoint go only to its own host.
    auto manifestUrl = manifestRequestURL(url_, Target{});
    UrlParts from = urlParts(manifestUrl ? *manifestUrl : url_), to = urlParts(r.artifact.url);
    bool sameHost = from.host == to.host && !(from.scheme == "https" && to.scheme == "http");
    for (const auto& h : options_.headers)
      if (sameHost || lower(h.first) != "authorization") headers.push_back(h);
    headers.emplace_back("Accept", "application/octet-stream");
    auto resp = httpGet(r.artifact.url, headers, options_.download, sink.onData, [&](const HttpResponse& h) {
      // onStart fires only for a 2xx response, with the length the response announced.
      if (h.status >= 200 && h.status < 300 && sink.onStart) sink.onStart(h.contentLength);
    });
    if (!resp) return fail("download: " + resp.error());
    if (resp->status < 200 || resp->status > 299) return fail("download: HTTP " + std::to_string(resp->status));
    return {};
  }

 private:
  std::string url_;
  EndpointOptions options_;
};

}  // namespace

std::string releaseManifestURL(std::string_view endpointBase) {
  std::string base(endpointBase);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + std::string(kManifestPath);
}

Result<std::shared_ptr<Provider>> newEndpointProvider(const std::string& manifestUrl, EndpointOptions options) {
  // A sample target fills in the placeholders, so a malformed address fails here rather than at
  // the first update check.
  auto probe = manifestRequestURL(manifestUrl, Target{"linux", "amd64", "0.0.0", "stable"});
  if (!probe) return fail("endpoint: " + probe.error());
  return std::shared_ptr<Provider>(std::make_shared<Endpoint>(manifestUrl, std::move(options)));
}

}  // namespace korvaz::update
