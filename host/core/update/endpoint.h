#pragma once
// Release providers. The updater asks each provider for the newest release
// and lets the provider that found it download the artifact. The one
// provider of this program is the release endpoint, named "endpoint".
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "update/http.h"
#include "update/manifest.h"
#include "update/release.h"

namespace korvaz::update {

struct DownloadSink {
  std::function<void(std::int64_t contentLength)> onStart;      // -1: unknown
  std::function<bool(const char* data, std::size_t n)> onData;  // false: stop
};

// Errors are the provider's texts without its name.
class Provider {
 public:
  virtual ~Provider() = default;
  virtual std::string name() const = 0;
  virtual Result<std::optional<Release>> latest(const Target& t) = 0;
  virtual Status download(const Release& r, const DownloadSink& sink) = 0;
};

constexpr std::size_t kManifestLimit = 8 * 1024 * 1024;
constexpr std::string_view kManifestPath = "/desktop/latest.json";

// The release endpoint's base address plus "/desktop/latest.json".
std::string releaseManifestURL(std::string_view endpointBase);

struct EndpointOptions {
  Headers headers;  // sent with the manifest request (never logged)
  HttpOptions manifest{};
  // Downloads: 30 s until the response starts and a 30 s stall limit
  // instead of a total bound, so large artifacts on slow links complete.
  HttpOptions download{std::chrono::milliseconds{0}, std::chrono::milliseconds{30000}, std::chrono::milliseconds{30000},
                       10};
};

// Fails when the address (placeholders filled in) is not an http(s) URL.
Result<std::shared_ptr<Provider>> newEndpointProvider(const std::string& manifestUrl, EndpointOptions options = {});

}  // namespace korvaz::update
