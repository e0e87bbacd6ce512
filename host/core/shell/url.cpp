/*
 * Parses URL strings into Url parts and writes them back out. parseUrl rejects control characters,
 * then splits off the fragment, scheme, query, optional authority and path in that order. Any
 * scheme'd text not starting with '/' becomes the opaque part, as in "mailto:a@b". Hosts, ports
 * and userinfo are checked character by character, and the path is kept both raw and
 * percent-decoded. str() rebuilds the text from the parts and re-escapes the path and fragment,
 * while fileUri builds file URIs from absolute paths.
 */
#include "shell/url.h"

#include <cctype>

#include "common/text.h"
#include "common/url.h"

namespace korvaz::shell {
namespace {

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool isAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
bool isUnreserved(char c) { return isAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

// Keeps escapes and characters a path or fragment may hold; escapes the rest
// (spaces, quotes, non-ASCII bytes, ...).
std::string reescape(std::string_view raw, bool fragment) {
  std::string out;
  for (char c : raw) {
    // Existing '%' escapes pass through untouched. '?' is kept only in a fragment, since in a path
    // it would start a query.
    bool keep = c == '%' || isUnreserved(c) || std::string_view("!$&'()*+,;=:@/").find(c) != std::string_view::npos ||
                (fragment && c == '?');
    if (keep)
      out += c;
    else
      appendPercentEscape(out, static_cast<unsigned char>(c));
  }
  return out;
}

bool validPort(std::string_view port) {  // after the colon; empty is allowed
  for (char c : port)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// Characters that never appear literally in a host.
bool badHostChar(char c) {
  // Bytes of 0x80 and above are allowed, so UTF-8 host names pass.
  if (static_cast<unsigned char>(c) >= 0x80) return false;
  if (isUnreserved(c)) return false;
  return std::string_view("!$&'()*+,;=:[]<>\"").find(c) == std::string_view::npos;
}

bool validHost(std::string_view host) {
  if (!host.empty() && host.front() == '[') {
    auto close = host.find(']');
    if (close == std::string_view::npos) return false;
    auto rest = host.substr(close + 1);
    // After the closing ']', only nothing or ":port" may follow; for example, "[::1]:8080" passes
    // and "[::1]x" fails.
    if (!rest.empty() && (rest.front() != ':' || !validPort(rest.substr(1)))) return false;
    for (char c : host.substr(1, close - 1))
      if (!isHex(c) && c != ':' && c != '.' && c != '%') return false;
    return true;
  }
  // The last colon splits off the port, so "a:b:80" checks "80" as the port and then "a:b" as the
  // host, where ':' is an allowed character.
  auto colon = host.rfind(':');
  if (colon != std::string_view::npos) {
    if (!validPort(host.substr(colon + 1))) return false;
    host = host.substr(0, colon);
  }
  for (std::size_t i = 0; i < host.size(); ++i) {
    if (host[i] == '%') {
      // An escape needs two hex digits after '%'. For example, "%4" fails, while "%41" passes and
      // skips both digits.
      if (i + 2 >= host.size() || !isHex(host[i + 1]) || !isHex(host[i + 2])) return false;
      i += 2;
      continue;
    }
    if (badHostChar(host[i])) return false;
  }
  return true;
}

bool validUserinfo(std::string_view s) {
  for (char c : s)
    if (!isUnreserved(c) && std::string_view("!$&'()*+,;=%:@").find(c) == std::string_view::npos) return false;
  return true;
}

}  // namespace

std::string Url::hostname() const {
  std::string_view h = host;
  if (!h.empty() && h.front() == '[') {
    auto close = h.find(']');
    return std::string(h.substr(1, close - 1));
  }
  auto colon = h.rfind(':');
  return std::string(colon == std::string_view::npos ? h : h.substr(0, colon));
}

std::string Url::str() const {
  std::string out;
  // A URL without a scheme is written without the "scheme:" prefix.
  if (!scheme.empty()) out += scheme + ":";
  // An opaque part is written in place of the authority and path.
  if (!opaque.empty()) {
    out += opaque;
  } else {
    if (hasAuthority) {
      out += "//";
      if (hasUser) out += userinfo + "@";
      out += host;
    }
    std::string p = reescape(rawPath, false);
    // A relative path after a host gets a leading '/', so that host "h" and path "p" give "//h/p".
    if (!p.empty() && p.front() != '/' && !host.empty()) out += '/';
    out += p;
  }
  // forceQuery keeps a trailing "?" that had no query text.
  if (forceQuery || !rawQuery.empty()) out += "?" + rawQuery;
  if (hasFragment && !rawFragment.empty()) out += "#" + reescape(rawFragment, true);
  return out;
}

std::optional<Url> parseUrl(std::string_view raw) {
  for (char c : raw)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
  Url u;
  std::string_view rest = raw;
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    u.hasFragment = true;
    u.rawFragment = std::string(rest.substr(hash + 1));
    // A fragment that percentDecode rejects fails the whole parse.
    if (!percentDecode(u.rawFragment)) return std::nullopt;
    rest = rest.substr(0, hash);
  }

  // Scheme: a letter, then letters, digits, "+", "-" or ".", up to ":".
  for (std::size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    if (std::isalpha(static_cast<unsigned char>(c))) continue;
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.') {
      // A digit, '+', '-' or '.' in the first position means there is no scheme.
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      // A leading ':' as in ":x" is rejected outright.
      if (i == 0) return std::nullopt;  // missing scheme
      u.scheme = std::string(rest.substr(0, i));
      u.scheme = lower(u.scheme);
      rest = rest.substr(i + 1);
    }
    break;
  }

  if (rest.ends_with('?') && rest.find('?') == rest.size() - 1) {
    u.forceQuery = true;
    rest.remove_suffix(1);
  } else if (auto q = rest.find('?'); q != std::string_view::npos) {
    u.rawQuery = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }

  if (!rest.starts_with('/')) {
    if (!u.scheme.empty()) {
      u.opaque = std::string(rest);
      return u;
    }
    // A relative path whose first segment holds a colon would read as a scheme.
    auto colon = rest.find(':');
    // For example, "1a:b" has no scheme, and its colon before any '/' makes it fail.
    if (colon != std::string_view::npos && colon < rest.find('/')) return std::nullopt;
  }

  // Without a scheme, "//h/p" still has an authority, but "///p" is read as a path.
  if (rest.starts_with("//") && (!u.scheme.empty() || !rest.starts_with("///"))) {
    u.hasAuthority = true;
    auto authority = rest.substr(2);
    auto slash = authority.find('/');
    rest = slash == std::string_view::npos ? std::string_view() : authority.substr(slash);
    authority = authority.substr(0, slash);
    // The last '@' ends the userinfo, so "a@b@h" gives userinfo "a@b" and host "h".
    auto at = authority.rfind('@');
    if (at != std::string_view::npos) {
      u.hasUser = true;
      u.userinfo = std::string(authority.substr(0, at));
      if (!validUserinfo(u.userinfo) || !percentDecode(u.userinfo)) return std::nullopt;
      authority = authority.substr(at + 1);
    }
    if (!validHost(authority)) return std::nullopt;
    u.host = std::string(authority);
  }

  auto path = percentDecode(rest);
  if (!path) return std::nullopt;
  // The raw path is kept for str() to re-escape, and the decoded copy goes in path.
  u.rawPath = std::string(rest);
  u.path = std::move(*path);
  return u;
}

std::string fileUri(std::string_view absolutePath) {
  return "file://" + percentEscapeExcept(absolutePath, "$&+,/:;=@");
}

}  // namespace korvaz::shell
