/*
 * Turns web-view requests into responses served from a FileTree. requestFor builds a Request with
 * a decoded path and lower-cased header names. The handler from assetServer cleans that path and
 * maps folders and extensionless names to HTML files. It then applies the method check, ETag
 * conditionals and a single byte range, in that order. sniff, etagFor, etagListMatches and
 * parseRange are its helpers; cleanPath and contentType are also used on their own, cleanPath by
 * the route fallback.
 */
#include "spa/server.h"

#include "common/mime.h"
#include "common/text.h"
#include "common/url.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace korvaz::spa {
namespace {

// Guesses a type from content in three steps. Fixed magic prefixes are tried first. Next comes an
// HTML opening after leading whitespace, compared on the first 14 lower-cased bytes. Otherwise the
// content is text unless the first 512 bytes hold a control byte other than newline, return, tab,
// form feed or escape.
std::string sniff(Bytes b) {
  auto starts = [&](std::string_view sig) {
    return b.size() >= sig.size() && std::memcmp(b.data(), sig.data(), sig.size()) == 0;
  };
  if (starts("\x89PNG\r\n\x1a\n")) return "image/png";
  if (starts("\xff\xd8\xff")) return "image/jpeg";
  if (starts("GIF87a") || starts("GIF89a")) return "image/gif";
  if (starts("wOF2")) return "font/woff2";
  if (starts("wOFF")) return "font/woff";
  if (starts("%PDF-")) return "application/pdf";
  if (starts(std::string_view("\x00\x00\x01\x00", 4))) return "image/x-icon";
  std::size_t i = 0;
  while (i < b.size() && (b[i] == ' ' || b[i] == '\t' || b[i] == '\n' || b[i] == '\r')) ++i;
  std::string head;
  for (std::size_t j = i; j < b.size() && head.size() < 14; ++j) head += char(std::tolower(b[j]));
  if (head.starts_with("<!doctype html") || head.starts_with("<html") || head.starts_with("<head"))
    return "text/html; charset=utf-8";
  for (std::size_t j = 0; j < std::min<std::size_t>(b.size(), 512); ++j) {
    auto c = b[j];
    if (c < 0x20 && c != '\n' && c != '\r' && c != '\t' && c != '\f' && c != 0x1b) return "application/octet-stream";
  }
  return "text/plain; charset=utf-8";
}

// Hashes every byte by xor then multiply into 64 bits and writes the result as 16 hex digits in
// quotes, so equal content always gets the same ETag.
std::string etagFor(Bytes b) {
  std::uint64_t h = 1469598103934665603ull;
  for (auto c : b) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char buf[40];
  std::snprintf(buf, sizeof buf, "\"%016llx\"", static_cast<unsigned long long>(h));
  return buf;
}

// True when any comma-separated item, trimmed of spaces and tabs and stripped of a W/ prefix,
// equals etag; a "*" anywhere in the header matches. Example: W/"ab", "cd" against "cd" is true.
bool etagListMatches(const std::string& header, const std::string& etag) {
  if (header.find('*') != std::string::npos) return true;
  std::size_t pos = 0;
  while (pos < header.size()) {
    auto comma = header.find(',', pos);
    std::string item = header.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    auto a = item.find_first_not_of(" \t");
    auto z = item.find_last_not_of(" \t");
    if (a != std::string::npos) {
      item = item.substr(a, z - a + 1);
      if (item.starts_with("W/")) item.erase(0, 2);  // weak comparison for GET
      if (item == etag) return true;
    }
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  return false;
}

// Parses a single "bytes=a-b" range. Multi-range requests get the whole file,
// which is allowed and keeps the server simple. Any page script can send a
// Range header, so numbers are parsed without exceptions: one past 64 bits
// is as unsatisfiable as one past the file.
enum class RangeResult { None, Ok, Unsatisfiable };
// With size 100, "bytes=-30" gives 70-99, "bytes=-300" gives 0-99, "bytes=50-" gives 50-99 and
// "bytes=90-200" gives 90-99. "bytes=100-" and "bytes=-0" are unsatisfiable. "bytes=20-10" or any
// malformed header is None, which serves the whole file.
RangeResult parseRange(std::string_view h, std::size_t size, std::size_t& first, std::size_t& last) {
  if (!h.starts_with("bytes=") || h.find(',') != std::string_view::npos) return RangeResult::None;
  std::string_view range = h.substr(6);
  auto dash = range.find('-');
  if (dash == std::string_view::npos) return RangeResult::None;
  std::string_view a = range.substr(0, dash), b = range.substr(dash + 1);
  auto digits = [](std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
  };
  // Digits only, so the one possible failure is overflow.
  auto number = [](std::string_view s, std::uint64_t& out) {
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
  };
  std::uint64_t n = 0;
  if (a.empty()) {  // suffix range: last N bytes
    if (!digits(b)) return RangeResult::None;
    if (!number(b, n) || n == 0 || size == 0) return RangeResult::Unsatisfiable;
    // A suffix longer than the file selects all of it.
    first = n >= size ? 0 : size - std::size_t(n);
    last = size - 1;
    return RangeResult::Ok;
  }
  if (!digits(a) || (!b.empty() && !digits(b))) return RangeResult::None;
  if (!number(a, n) || n >= size) return RangeResult::Unsatisfiable;
  first = std::size_t(n);
  if (b.empty()) {
    last = size - 1;
  } else {
    if (!number(b, n)) return RangeResult::Unsatisfiable;
    // An end past the file is clamped to its last byte.
    last = std::size_t(std::min<std::uint64_t>(n, size - 1));
  }
  if (last < first) return RangeResult::None;
  return RangeResult::Ok;
}

// Names must be lower case, matching how requestFor stores them.
std::string header(const Request& r, const std::string& name) {
  auto it = r.headers.find(name);
  return it == r.headers.end() ? std::string() : it->second;
}

}  // namespace

// Splits on every '/', so the empty segments from "//" vanish, and ".." pops only when a segment
// is there. Example: "/a/./b/../../../c//" gives "/c". The loop runs up to i == size so the last
// segment is seen.
std::string cleanPath(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i <= path.size()) {
    auto j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    auto seg = path.substr(i, j - i);
    if (seg == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!seg.empty() && seg != ".") {
      parts.push_back(seg);
    }
    i = j + 1;
  }
  std::string out;
  for (auto s : parts) {
    out += "/";
    out += s;
  }
  if (out.empty()) out = "/";
  return out;
}

std::string contentType(std::string_view path, Bytes content) {
  auto slash = path.rfind('/');
  auto dot = path.rfind('.');
  // A dot only counts in the last segment: "v1.2/app" has no extension and is sniffed.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    if (auto type = mimeTypeByExtension(path.substr(dot)); !type.empty()) return type;
  }
  return sniff(content);
}

Request requestFor(std::string_view method, std::string_view uri,
                   const std::vector<std::pair<std::string, std::string>>& headers) {
  Request req;
  req.method = method.empty() ? "GET" : std::string(method);
  auto authority = uri.find("://");
  auto pathStart = uri.find('/', authority == std::string_view::npos ? 0 : authority + 3);
  std::string_view raw = pathStart == std::string_view::npos ? std::string_view("/") : uri.substr(pathStart);
  raw = raw.substr(0, raw.find_first_of("?#"));
  auto decoded = percentDecode(raw);
  if (decoded && decoded->find('\0') == std::string::npos) {
    req.path = std::move(*decoded);
    // rawPath stays empty unless decoding changed something; "/a%20b.js" keeps its escaped text
    // here.
    if (raw != req.path) req.rawPath = std::string(raw);
  } else {
    req.path = std::string(raw);
  }
  // A header name repeated after lower-casing keeps the last value.
  for (const auto& [name, value] : headers) req.headers[lower(name)] = value;
  return req;
}

Handler assetServer(FileTree tree) {
  return [tree = std::move(tree)](const Request& r) {
    Response res;
    // Relative form of the cleaned path: "/" becomes "", which isDir treats as the root.
    std::string rel = cleanPath(r.path).substr(1);
    // Folders answer with their index page. The pre-rendered route folders
    // are also reached without the trailing slash ("/link"), so that form is
    // served the same way rather than redirected. A trailing slash asks for a
    // folder, so a file under that name is not found.
    const bool folderWanted = r.path.size() > 1 && r.path.back() == '/';
    const Bytes* body = nullptr;
    if (tree.isDir(rel)) {
      // A folder without index.html leaves body null, which ends in 404.
      rel = rel.empty() ? "index.html" : rel + "/index.html";
      body = tree.file(rel);
    } else if (!folderWanted) {
      body = tree.file(rel);
    }
    // Extensionless names try a sibling HTML file: "/link" serves "link.html", and Content-Type
    // then comes from the .html name.
    if (!body && !folderWanted) {
      auto slash = rel.rfind('/');
      auto last = slash == std::string::npos ? rel : rel.substr(slash + 1);
      if (last.find('.') == std::string::npos) {
        if (const Bytes* html = tree.file(rel + ".html")) {
          body = html;
          rel += ".html";
        }
      }
    }
    if (!body) {
      res.status = 404;  // whatever the method: nothing is here
      return res;
    }
    if (r.method != "GET" && r.method != "HEAD") {
      res.status = 405;
      res.headers["Allow"] = "GET, HEAD";
      return res;
    }
    // The ETag covers the whole file, also for range replies.
    std::string etag = etagFor(*body);
    res.headers["Content-Type"] = contentType(rel, *body);
    res.headers["ETag"] = etag;
    res.headers["Accept-Ranges"] = "bytes";
    // Conditional requests as for static files.
    std::string inm = header(r, "if-none-match");
    if (!inm.empty() && etagListMatches(inm, etag)) {
      res.status = 304;
      // A 304 keeps ETag and Accept-Ranges but has no body, Content-Type or Content-Length.
      res.headers.erase("Content-Type");
      return res;
    }
    std::string ifMatch = header(r, "if-match");
    if (!ifMatch.empty() && !etagListMatches(ifMatch, etag)) {
      res.status = 412;
      return res;
    }
    res.body = *body;
    std::string range = header(r, "range");
    std::string ifRange = header(r, "if-range");
    // If-Range must equal the ETag exactly; any other value ignores the range and sends the full
    // file.
    if (!range.empty() && (ifRange.empty() || ifRange == etag)) {
      std::size_t first = 0, last = 0;
      switch (parseRange(range, body->size(), first, last)) {
        case RangeResult::Ok:
          res.status = 206;
          // last is at most size - 1 and not below first, so the subspan stays inside the file.
          res.body = body->subspan(first, last - first + 1);
          res.headers["Content-Range"] =
              "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(body->size());
          break;
        case RangeResult::Unsatisfiable:
          res.status = 416;
          res.body = {};
          res.headers["Content-Range"] = "bytes */" + std::to_string(body->size());
          break;
        case RangeResult::None:
          break;
      }
    }
    // Length is taken before HEAD drops the body, so HEAD reports the size a GET would send.
    res.headers["Content-Length"] = std::to_string(res.body.size());
    if (r.method == "HEAD") res.body = {};
    return res;
  };
}

}  // namespace korvaz::spa
