/*
 * Decides when a GET for a client-side route is rewritten to /index.html before it reaches the
 * next handler.
 */
#include "spa/server.h"

namespace korvaz::spa {

bool shouldFallback(const FileTree& tree, std::string_view path) {
  // The path is cleaned and made relative, so "/" and "" both become "" and are never rewritten.
  std::string p = cleanPath("/" + std::string(path)).substr(1);
  if (p.empty() || p == "index.html") return false;
  auto slash = p.rfind('/');
  std::string_view last = slash == std::string::npos ? std::string_view(p) : std::string_view(p).substr(slash + 1);
  if (last.find('.') != std::string_view::npos) return false;  // a missing asset stays a 404
  return !tree.has(p);
}

Handler withFallback(FileTree tree, Handler next) {
  return [tree = std::move(tree), next = std::move(next)](const Request& r) {
    if (r.method != "GET" || !shouldFallback(tree, r.path)) return next(r);
    Request copy = r;
    copy.path = "/index.html";
    // The escaped form belonged to the old path.
    copy.rawPath.clear();
    return next(copy);
  };
}

}  // namespace korvaz::spa
