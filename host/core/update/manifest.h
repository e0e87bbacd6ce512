#pragma once
// The release manifest: request address, decoding, the newer-version rule and
// the choice of the artifact for the running platform. Errors are the
// provider's own texts, without its name (the updater prefixes "endpoint: ").
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "update/release.h"

namespace korvaz::update {

// What a check asks for.
struct Target {
  std::string platform;  // "linux", "windows", "darwin", ...
  std::string arch;      // "amd64", "arm64", "386", ...
  std::string version;   // the running version
  std::string channel;   // empty: none configured
};

// The names of the system this program was built for.
std::string runningPlatform();
std::string runningArch();

// Case-insensitive; an empty artifact value matches anything; known aliases
// ("win64", "x86_64", "aarch64", ...) match their running name.
bool platformMatches(std::string_view running, std::string_view artifact);
bool archMatches(std::string_view running, std::string_view artifact);

// "{{platform}}", "{{arch}}", "{{version}}" and "{{channel}}" are replaced by
// the path-escaped value; a value without placeholder becomes a query
// parameter ("channel" only when configured), the query re-encoded sorted.
Result<std::string> manifestRequestURL(const std::string& configured, const Target& t);

// Resolves `ref` against `base`; only http and https results are accepted.
Result<std::string> resolveURL(const std::string& base, const std::string& ref);

// Decodes a manifest body fetched from requestUrl. No value: no update
// (another channel, not newer).
Result<std::optional<Release>> parseManifest(std::string_view body, const std::string& requestUrl, const Target& t,
                                             const std::string& provider);

bool validRfc3339(std::string_view s);

}  // namespace korvaz::update
