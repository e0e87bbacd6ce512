#pragma once
// The asset server that answers the web view from the embedded tree, and the
// route fallback middleware that sends history routes to the index page.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "spa/tree.h"

namespace korvaz::spa {

struct Request {
  std::string method = "GET";
  std::string path;                            // decoded path, "/..."
  std::string rawPath;                         // escaped form when it differs from path, else empty
  std::map<std::string, std::string> headers;  // lower-case names
};

struct Response {
  int status = 200;
  std::map<std::string, std::string> headers;
  Bytes body;
};

using Handler = std::function<Response(const Request&)>;

// The request for an address the web view asks the scheme handler for
// ("korvaz://app/a%20b.js?v=1"): the path without query and fragment, its
// escapes decoded (kept as written when an escape is malformed or decodes to
// NUL), and the header names lower-cased. The asset server cleans the path.
Request requestFor(std::string_view method, std::string_view uri,
                   const std::vector<std::pair<std::string, std::string>>& headers = {});

// Lexical clean as for URL paths: collapses "//", resolves "." and "..",
// never climbs above the root; the result starts with "/".
std::string cleanPath(std::string_view path);

// Content type for a served file: fixed table, then the system's type table,
// then sniffing of the first bytes.
std::string contentType(std::string_view path, Bytes content);

Handler assetServer(FileTree tree);

bool shouldFallback(const FileTree& tree, std::string_view path);
// Middleware: GET requests for paths that are no entry of the tree and have no
// extension are answered with /index.html.
Handler withFallback(FileTree tree, Handler next);

}  // namespace korvaz::spa
