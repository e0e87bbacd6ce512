// NativeShell's external links: only web and mail addresses leave the app.
#include "shell/shell.h"
#include "shell/url.h"

namespace korvaz::shell {

Status NativeShell::OpenExternal(const std::string& url) {
  auto u = parseUrl(url);
  bool web = u && (u->scheme == "http" || u->scheme == "https") && !u->host.empty();
  // mailto must carry its address right after the colon; "mailto://..." is refused.
  bool mail = u && u->scheme == "mailto" && !u->opaque.empty();
  if (!web && !mail) return fail("only http, https and mailto links open externally");
  if (!d_.host) return fail("no browser available");
  return d_.host->OpenURL(u->str());
}

}  // namespace korvaz::shell
