// The web context and the app scheme's handler: each request for
// korvaz://app/... is answered by the asset server from the embedded tree.
#include "common/guard.h"
#include "platform/gtk/app.h"

namespace korvaz::platform::gtk {
namespace {

void serveAsset(WebKitURISchemeRequest* request, const spa::Handler& assets) {
  std::vector<std::pair<std::string, std::string>> headers;
  if (SoupMessageHeaders* in = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter it;
    soup_message_headers_iter_init(&it, in);
    const char *name, *value;
    while (soup_message_headers_iter_next(&it, &name, &value)) headers.emplace_back(name, value);
  }
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  spa::Request req = spa::requestFor(method ? method : "GET", webkit_uri_scheme_request_get_uri(request), headers);
  spa::Response res = assets ? assets(req) : spa::Response{404, {}, {}};

  // The body points into the embedded tree, which outlives every request.
  GObjectPtr<GInputStream> stream(
      g_memory_input_stream_new_from_data(res.body.data(), gssize(res.body.size()), nullptr));
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), gint64(res.body.size())));
  webkit_uri_scheme_response_set_status(response.get(), guint(res.status), nullptr);
  SoupMessageHeaders* out = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [k, v] : res.headers) soup_message_headers_replace(out, k.c_str(), v.c_str());
  if (auto ct = res.headers.find("Content-Type"); ct != res.headers.end())
    webkit_uri_scheme_response_set_content_type(response.get(), ct->second.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), out);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

GObjectPtr<WebKitWebContext> newWebContext(const std::string& scheme, const spa::Handler* assets) {
  std::string data = privateDataDir("webview");
  std::string cache = std::string(g_get_user_cache_dir()) + "/korvaz/webview";
  g_mkdir_with_parents(cache.c_str(), 0700);
  GObjectPtr<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  GObjectPtr<WebKitWebContext> context(webkit_web_context_new_with_website_data_manager(manager.get()));

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  webkit_web_context_register_uri_scheme(
      context.get(), scheme.c_str(),
      [](WebKitURISchemeRequest* request, gpointer handler) {
        // Whatever a page asks for, a failure answers this one request.
        if (guarded("asset request", [&] { serveAsset(request, *static_cast<const spa::Handler*>(handler)); })) return;
        GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "asset request failed");
        webkit_uri_scheme_request_finish_error(request, err);
        g_error_free(err);
      },
      const_cast<spa::Handler*>(assets), nullptr);
  return context;
}

}  // namespace korvaz::platform::gtk
