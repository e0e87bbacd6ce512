// The web context and the app scheme's handler: each request for
// korvaz://app/... is answered by the asset server from the embedded tree,
// except the one-time resources of large bridge answers.
#include <memory>

#include "common/guard.h"
#include "platform/gtk/app.h"

namespace korvaz::platform::gtk {
namespace {

void finish(WebKitURISchemeRequest* request, GInputStream* body, gint64 length, guint status,
            const std::vector<std::pair<std::string, std::string>>& headers) {
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(body, length));
  webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
  SoupMessageHeaders* out = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [k, v] : headers) {
    soup_message_headers_replace(out, k.c_str(), v.c_str());
    if (k == "Content-Type") webkit_uri_scheme_response_set_content_type(response.get(), v.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), out);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// A large bridge answer, fetched once. Only a view showing the app gets it,
// only with GET, and only by the id the host handed out; whatever else the
// page asks for here is 404 and nothing is read from disk. Answers whether
// the request was for this path.
bool serveOnce(WebKitURISchemeRequest* request, const AppScheme& app) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const std::string path = spa::requestFor("GET", uri ? uri : "").path;
  if (!path.starts_with(bridge::OnceStore::kPath)) return false;
  std::shared_ptr<const std::string> text;
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const char* page = view ? webkit_web_view_get_uri(view) : nullptr;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (app.once && app.access && page && app.access->admits(page) && method && std::string_view(method) == "GET")
    text = app.once->take(std::string_view(path).substr(bridge::OnceStore::kPath.size()));
  if (!text) {
    GObjectPtr<GInputStream> none(g_memory_input_stream_new());
    finish(request, none.get(), 0, 404, {{"Content-Type", "text/plain; charset=utf-8"}, {"Cache-Control", "no-store"}});
    return true;
  }
  // The stream holds the text until the view has read it; then it is gone.
  auto* owner = new std::shared_ptr<const std::string>(std::move(text));
  GBytes* bytes =
      g_bytes_new_with_free_func((*owner)->data(), (*owner)->size(),
                                 [](gpointer p) { delete static_cast<std::shared_ptr<const std::string>*>(p); }, owner);
  GObjectPtr<GInputStream> body(g_memory_input_stream_new_from_bytes(bytes));
  const auto length = gint64(g_bytes_get_size(bytes));
  g_bytes_unref(bytes);
  finish(request, body.get(), length, 200,
         {{"Content-Type", "text/plain; charset=utf-8"}, {"Cache-Control", "no-store"}});
  return true;
}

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
  finish(request, stream.get(), gint64(res.body.size()), guint(res.status), {res.headers.begin(), res.headers.end()});
}

}  // namespace

GObjectPtr<WebKitWebContext> newWebContext(const std::string& scheme, const AppScheme* handlers) {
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
        const auto& app = *static_cast<const AppScheme*>(handler);
        if (guarded("asset request", [&] {
              if (!serveOnce(request, app)) serveAsset(request, *app.assets);
            }))
          return;
        GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "asset request failed");
        webkit_uri_scheme_request_finish_error(request, err);
        g_error_free(err);
      },
      const_cast<AppScheme*>(handlers), nullptr);
  return context;
}

}  // namespace korvaz::platform::gtk
