#pragma once
// A small URL parser for the shell's link and file checks. It follows the
// generic syntax (scheme, opaque part or authority, path, query, fragment),
// lower-cases the scheme, and rejects control characters, bad escapes, bad
// ports and hosts with characters a host cannot hold.
#include <optional>
#include <string>
#include <string_view>

namespace korvaz::shell {

struct Url {
  std::string scheme;         // lower-cased; empty for a relative reference
  std::string opaque;         // "mailto:a@b" -> "a@b"
  bool hasAuthority = false;  // "//" followed
  bool hasUser = false;
  std::string userinfo;  // as written
  std::string host;      // as written, with the port
  std::string path;      // unescaped
  std::string rawPath;   // as written
  bool forceQuery = false;
  std::string rawQuery;
  bool hasFragment = false;
  std::string rawFragment;

  // The host without port or IPv6 brackets.
  std::string hostname() const;
  // Re-serialised from the parsed parts.
  std::string str() const;
};

std::optional<Url> parseUrl(std::string_view raw);

// "file://" plus the path escaped as a URL path: /tmp/a b -> file:///tmp/a%20b
std::string fileUri(std::string_view absolutePath);

}  // namespace korvaz::shell
