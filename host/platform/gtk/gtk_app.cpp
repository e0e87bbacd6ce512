/*
 * Implements the GTK 3 and WebKitGTK host: a GtkApplication that keeps one window at a time, whose
 * WebKit view loads the app either from a custom URI scheme answered by the configured asset
 * handler or from a development server. The expected order is the constructor, then
 * registerInstance, then createWindow, then run. The first "activate" from run shows the window,
 * and later activations report a second launch. Page calls travel from the relay script in an
 * isolated world to onBridgeMessage, then to a pool task via runTask, and back to the main thread
 * through dispatchMain to sendAnswer. Navigation policy keeps the view on the app origin and hands
 * other addresses to the system handler.
 */
#include "platform/gtk/gtk_app.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include <cstdlib>

#include "common/guard.h"
#include "common/log.h"
#include "common/utf8.h"

namespace korvaz::platform::gtk {
namespace {

// Takes back ownership of the heap function queued by dispatchMain, so it is deleted after the
// call even if the guarded call reports a failure. Returning G_SOURCE_REMOVE makes each queued
// function run once.
gboolean runDispatched(gpointer data) {
  std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(data));
  guarded("main-thread call", *fn);
  return G_SOURCE_REMOVE;
}

std::string originOf(const std::string& uri) {
  auto scheme = uri.find("://");
  if (scheme == std::string::npos) return "";
  auto end = uri.find_first_of("/?#", scheme + 3);
  return uri.substr(0, end);
}

// Lowercases the text before the first colon, so "MailTo:a@b" gives "mailto". Text without a colon
// gives "".
std::string schemeOf(const std::string& uri) {
  auto colon = uri.find(':');
  if (colon == std::string::npos) return "";
  std::string s = uri.substr(0, colon);
  for (auto& c : s) c = char(std::tolower(c));
  return s;
}

// The relay runs in an isolated script world in the top frame only, and only
// the app origin gets one. A call is a MessageEvent on the window carrying the
// caller's own MessagePort: the relay listens first (it is installed before
// any page script) and stops the event there, so no page script sees a call
// or its call id, and each answer goes only through the caller's port.
const char* kRelayScript = R"JS((function () {
  var allowed = __ALLOWED__;
  var origin = location.protocol + '//' + location.host;
  if (window.top !== window || allowed.indexOf(origin) < 0) return;
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.korvaz;
  if (!handler) return;
  window.addEventListener('korvaz-bridge:call', function (ev) {
    ev.stopImmediatePropagation();
    var port = ev.ports && ev.ports[0];
    if (!port) return;
    var msg;
    try { msg = JSON.parse(ev.data); } catch (e) { msg = null; }
    if (!msg || typeof msg.call !== 'string') { port.close(); return; }
    function answer(r) { r.call = msg.call; port.postMessage(r); port.close(); }
    handler.postMessage(JSON.stringify({ id: msg.id, args: msg.args || [] })).then(function (result) {
      answer({ ok: true, result: result });
    }, function (err) {
      answer({ ok: false, error: String(err && err.message !== undefined ? err.message : err) });
    });
  }, true);
  function mark() { document.documentElement && document.documentElement.setAttribute('data-korvaz-bridge', '1'); }
  mark();
  document.addEventListener('DOMContentLoaded', mark);
})();)JS";

// Name of the isolated script world. The user script and the message handler are both registered
// under it, so the handler is reachable from the relay and not from the page's own world.
const char* kBridgeWorld = "korvaz-bridge";

// Takes ownership of err and frees it after logging. A null error is logged as "unknown".
void logGError(const char* msg, GError* err) {
  log::warn(msg, {{"error", err ? err->message : "unknown"}});
  if (err) g_error_free(err);
}

}  // namespace

// The copy lives on the heap until runDispatched deletes it. GLib allows g_idle_add from any
// thread. Default priority puts the call ahead of lower-priority idle work.
void dispatchMain(std::function<void()> fn) {
  g_idle_add_full(G_PRIORITY_DEFAULT, runDispatched, new std::function<void()>(std::move(fn)), nullptr);
}

std::string privateDataDir(const std::string& leaf) {
  std::string dir = std::string(g_get_user_data_dir()) + "/korvaz/" + leaf;
  // The mode given here applies only to folders this call creates, and the umask can still narrow
  // it. Folders that already exist keep whatever mode they had.
  g_mkdir_with_parents(dir.c_str(), 0700);
  // The web view follows the umask; the data holds the user's sessions.
  chmod((std::string(g_get_user_data_dir()) + "/korvaz").c_str(), 0700);
  // Tightening both the app folder and the leaf means a folder left open by an earlier start is
  // closed too.
  chmod(dir.c_str(), 0700);
  return dir;
}

// Same treatment as privateDataDir, for the per-session runtime folder, with no leaf.
std::string privateRuntimeDir() {
  std::string dir = std::string(g_get_user_runtime_dir()) + "/korvaz";
  g_mkdir_with_parents(dir.c_str(), 0700);
  chmod(dir.c_str(), 0700);
  return dir;
}

// ---------------------------------------------------------------- GtkApp

GtkApp::GtkApp(AppConfig config) : config_(std::move(config)) {
  // The program name is the application id, so the window's class (X11) and
  // app id (Wayland) name the desktop entry, and the launcher ties the window
  // to it. The window icon comes from the icon theme by the same name.
  g_set_prgname(config_.id.c_str());
  // With default flags the id is the single-instance key on the session bus. Registration happens
  // later, in registerInstance or in run.
  app_ = gtk_application_new(config_.id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  g_set_application_name(config_.name.c_str());
  // `this` is the signal user data, so the GtkApp must outlive app_. The destructor releases app_
  // last.
  g_signal_connect(app_, "activate", G_CALLBACK(onActivate), this);
  g_signal_connect(app_, "shutdown", G_CALLBACK(onShutdown), this);
}

// Teardown runs in the reverse of the order things were built: the window (whose view uses
// context_), then the web context, then the application.
GtkApp::~GtkApp() {
  window_.reset();
  if (context_) g_object_unref(context_);
  g_object_unref(app_);
}

// true means this process carries on as the primary instance, and false means it should exit.
bool GtkApp::registerInstance() {
  GError* err = nullptr;
  if (!g_application_register(G_APPLICATION(app_), nullptr, &err)) {
    // Without a session bus there is no lock to take; run as the only instance.
    logGError("single-instance lock unavailable", err);
    return true;
  }
  // Remote means another process already owns the id.
  if (g_application_get_is_remote(G_APPLICATION(app_))) {
    // A hidden start (at login) leaves a running instance as it is.
    if (config_.startHidden) return false;
    // In the primary, this arrives as a second "activate", which onActivate turns into
    // onSecondLaunch.
    g_application_activate(G_APPLICATION(app_));
    // Flushes the bus so the activation leaves before this process returns false and exits.
    g_dbus_connection_flush_sync(g_application_get_dbus_connection(G_APPLICATION(app_)), nullptr, nullptr);
    return false;
  }
  return true;
}

std::string GtkApp::appOrigin() const {
  if (!config_.devServerUrl.empty()) return originOf(config_.devServerUrl);
  return config_.scheme + "://app";
}

// Called once, lazily, by the first createWindow. Site data goes to the chmod'ed private folder;
// the cache folder is only created with mode 0700.
void GtkApp::setUpWebContext() {
  std::string data = privateDataDir("webview");
  std::string cache = std::string(g_get_user_cache_dir()) + "/korvaz/webview";
  g_mkdir_with_parents(cache.c_str(), 0700);
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(manager);
  // The context holds its own reference to the manager, so this one is dropped.
  g_object_unref(manager);

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  // Pages from the app scheme count as a secure context, like https, and its resources can be
  // fetched with CORS.
  webkit_security_manager_register_uri_scheme_as_secure(security, config_.scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, config_.scheme.c_str());

  webkit_web_context_register_uri_scheme(
      context_, config_.scheme.c_str(),
      [](WebKitURISchemeRequest* request, gpointer self) {
        // Whatever a page asks for, a failure answers this one request.
        if (guarded("asset request", [&] { static_cast<GtkApp*>(self)->serveAsset(request); })) return;
        // guarded answered false, so serveAsset failed part-way. The request still gets an answer,
        // as an error.
        GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "asset request failed");
        webkit_uri_scheme_request_finish_error(request, err);
        g_error_free(err);
      },
      this, nullptr);
}

void GtkApp::serveAsset(WebKitURISchemeRequest* request) {
  {
        auto* app = this;
        spa::Request req;
        const char* method = webkit_uri_scheme_request_get_http_method(request);
        req.method = method ? method : "GET";
        std::string uri = webkit_uri_scheme_request_get_uri(request);
        // The path starts at the first '/' after the authority. A URI with none is served as "/".
        auto pathStart = uri.find('/', uri.find("://") + 3);
        std::string raw = pathStart == std::string::npos ? "/" : uri.substr(pathStart);
        // Query and fragment are dropped before decoding, so an encoded "%3F" stays part of the
        // path.
        raw = raw.substr(0, raw.find_first_of("?#"));
        char* decoded = g_uri_unescape_string(raw.c_str(), nullptr);
        // If unescaping returns null, the raw path is used as it is.
        req.path = decoded ? decoded : raw;
        g_free(decoded);
        // rawPath is set only when decoding changed the text, so the handler can tell the two
        // forms apart.
        if (raw != req.path) req.rawPath = raw;
        if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
          SoupMessageHeadersIter it;
          soup_message_headers_iter_init(&it, headers);
          const char *name, *value;
          while (soup_message_headers_iter_next(&it, &name, &value)) {
            std::string n = name;
            // Names are lowercased, so the handler looks headers up in lowercase. A repeated
            // header keeps its last value.
            for (auto& c : n) c = char(std::tolower(c));
            req.headers[n] = value;
          }
        }
        // Without an asset handler, every request gets an empty 404.
        spa::Response res = app->config_.assets ? app->config_.assets(req) : spa::Response{404, {}, {}};
        GInputStream* stream = g_memory_input_stream_new_from_data(res.body.data(), gssize(res.body.size()), nullptr);
        WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(res.body.size()));
        g_object_unref(stream);
        webkit_uri_scheme_response_set_status(response, guint(res.status), nullptr);
        SoupMessageHeaders* out = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        // replace rather than append, so each header name appears once in the response.
        for (const auto& [k, v] : res.headers) soup_message_headers_replace(out, k.c_str(), v.c_str());
        // The lookup is case-sensitive: only a header spelled exactly "Content-Type" also sets the
        // response's content type.
        if (auto ct = res.headers.find("Content-Type"); ct != res.headers.end())
          webkit_uri_scheme_response_set_content_type(response, ct->second.c_str());
        webkit_uri_scheme_response_set_http_headers(response, out);
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
  }
}

// Each call replaces window_, and the unique_ptr destroys any earlier window.
Window* GtkApp::createWindow(const WindowOptions& options) {
  if (!context_) setUpWebContext();
  window_ = std::make_unique<GtkWindowImpl>(*this, context_, options);
  gtk_window_set_icon_name(window_->gtkWindow(), config_.id.c_str());
  // Adding the window to the application ties it to app_, so HasCurrentWindow can see it.
  gtk_application_add_window(app_, window_->gtkWindow());
  return window_.get();
}

int GtkApp::run() {
  // The program keeps running with no window shown (close-to-tray).
  g_application_hold(G_APPLICATION(app_));
  // No command-line arguments are passed, so GApplication parses none. The hold is released in
  // Quit.
  return g_application_run(G_APPLICATION(app_), 0, nullptr);
}

// The first activation comes from run in the primary instance. Any later one is a second launch
// forwarded by registerInstance in another process.
void GtkApp::onActivate(GApplication*, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  if (!app->activatedOnce_) {
    app->activatedOnce_ = true;
    // A window created before run is shown here unless the start is hidden. Without a window, the
    // first activation shows nothing.
    if (app->window_ && !app->config_.startHidden) app->window_->Show();
    return;
  }
  if (app->config_.onSecondLaunch) app->config_.onSecondLaunch();
}

void GtkApp::onShutdown(GApplication*, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  if (app->config_.onShutdown) app->config_.onShutdown();
}

void GtkApp::Show() {
  // GTK has no application-wide hide; showing the main window is the undo.
}

void GtkApp::Hide() {
  // Only the window hides; the application and its hold stay, so the process keeps running.
  if (window_) window_->Hide();
}

// The work is queued, so Quit may be called from any thread and returns before the application
// stops.
void GtkApp::Quit() {
  dispatchMain([this] {
    if (window_) gtk_widget_destroy(GTK_WIDGET(window_->gtkWindow()));
    // Balances the hold taken in run; without this release, g_application_quit would be the only
    // thing ending the loop.
    g_application_release(G_APPLICATION(app_));
    g_application_quit(G_APPLICATION(app_));
  });
}

// Asks GtkApplication for its active window, which is the most recently focused of its windows. It
// is null when it has none.
bool GtkApp::HasCurrentWindow() const { return gtk_application_get_active_window(app_) != nullptr; }

void GtkApp::EmitEvent(const std::string& name, const Json& data) {
  // name and data are copied into the closure, so the caller's objects need not outlive the call.
  // The event is dropped if no window exists by then.
  dispatchMain([this, name, data] {
    if (window_) window_->emitEvent(name, data);
  });
}

// Opens the URI with the desktop's default handler. A failure without an error object is reported
// as "no browser".
Status GtkApp::OpenURL(const std::string& url) {
  GError* err = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &err)) {
    std::string text = err ? err->message : "no browser";
    if (err) g_error_free(err);
    return fail(text);
  }
  return {};
}

// ---------------------------------------------------------------- window

GtkWindowImpl::GtkWindowImpl(GtkApp& app, WebKitWebContext* context, const WindowOptions& options)
    : app_(app), options_(options) {
  window_ = gtk_application_window_new(app.native());
  gtk_window_set_title(GTK_WINDOW(window_), options.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), options.width, options.height);
  GdkGeometry geometry{};
  geometry.min_width = options.minWidth;
  geometry.min_height = options.minHeight;
  // Only the minimum-size hint is set; other geometry fields are ignored.
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &geometry, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", ucm,
                                       nullptr));
  // The view keeps its own reference to the content manager, so ucm stays valid for installBridge
  // after this unref.
  g_object_unref(ucm);
  installBridge(ucm);

  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  // Developer tools stay off, so the page cannot be inspected from the view.
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);

  // Channels are 0 to 255 and are scaled to 0 to 1; for example, r = 255 gives 1.0 and a = 128
  // gives about 0.502.
  GdkRGBA bg{options.background.r / 255.0, options.background.g / 255.0, options.background.b / 255.0,
             options.background.a / 255.0};
  webkit_web_view_set_background_color(view_, &bg);
  // The window itself shows the theme colour before the view paints.
  GtkCssProvider* css = gtk_css_provider_new();
  // The longest text, with every channel at 255 and alpha "1.000", is 53 characters, so 96 bytes
  // hold it.
  char cssText[96];
  g_snprintf(cssText, sizeof cssText, "window { background-color: rgba(%d,%d,%d,%.3f); }", options.background.r,
             options.background.g, options.background.b, options.background.a / 255.0);
  gtk_css_provider_load_from_data(css, cssText, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);

  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(onDelete), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(onFocusIn), this);
  g_signal_connect(window_, "show", G_CALLBACK(onShow), this);
  g_signal_connect(window_, "notify::is-active", G_CALLBACK(onActiveChanged), this);
  // decide-policy and load-failed together keep the view on the app origin; see onDecidePolicy.
  g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(onLoadFailed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(onWebProcessCrash), this);
  if (options.nativeFileDrop) installNativeDrop();
  gtk_widget_show(GTK_WIDGET(view_));

  std::string url = options.url;
  // A relative start URL such as "/index.html" is placed under appOrigin(). Anything else loads as
  // given.
  if (url.starts_with("/")) url = app.appOrigin() + url;
  webkit_web_view_load_uri(view_, url.c_str());
}

GtkWindowImpl::~GtkWindowImpl() = default;

// Exact match of computed origins, so scheme, host and port must all agree. A URI without "://"
// yields "".
bool GtkWindowImpl::allowedOrigin(const std::string& uri) const { return originOf(uri) == app_.appOrigin(); }

void GtkWindowImpl::installBridge(WebKitUserContentManager* ucm) {
  std::string allowed = Json::array({app_.appOrigin()}).dump();
  std::string source = kRelayScript;
  // 11 is the length of "__ALLOWED__". The placeholder becomes a JavaScript array literal.
  source.replace(source.find("__ALLOWED__"), 11, allowed);
  WebKitUserScript* script =
      webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
  // The handler lives only in the bridge world. A reply object lets each call be answered later,
  // after the pool task finishes.
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "korvaz", kBridgeWorld);
  g_signal_connect(ucm, "script-message-with-reply-received::korvaz", G_CALLBACK(onBridgeMessage), this);
}

gboolean GtkWindowImpl::onBridgeMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                        gpointer self) {
  auto* w = static_cast<GtkWindowImpl*>(self);
  bool handed = false;
  guarded("bridge call", [&] {
    const char* uri = webkit_web_view_get_uri(w->view_);
    // The origin is checked again here against the view's current URI, not only in the relay.
    if (!uri || !w->allowedOrigin(uri)) {
      webkit_script_message_reply_return_error_message(reply, "bridge: origin not allowed");
      handed = true;
      return;
    }
    // A message that is not a string is treated as empty text and left for the registry to reject.
    char* raw = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
    std::string text = raw ? raw : "";
    g_free(raw);
    const bridge::Registry* services = w->app_.config().services;
    const auto& runTask = w->app_.config().runTask;
    JSCContext* ctx = jsc_value_get_context(value);
    // Both references are held across the pool round trip. sendAnswer releases them, including on
    // the refusal path below.
    webkit_script_message_reply_ref(reply);
    g_object_ref(ctx);
    // Decoding, the call and encoding the answer all run on a pool task; the
    // main thread only hands the finished text back.
    auto task = [services, text = std::move(text), reply, ctx] {
      bridge::PageAnswer answer =
          services ? services->answer(text) : bridge::PageAnswer{false, "bridge: no bound services"};
      dispatchMain([answer = std::move(answer), reply, ctx]() mutable { sendAnswer(reply, ctx, std::move(answer)); });
    };
    // A missing runTask is treated the same as a refused task: the call is answered at once with
    // an error.
    if (!runTask || !runTask(task)) {
      sendAnswer(reply, ctx, {false, "bridge: too many calls at once"});
    }
    handed = true;
  });
  if (!handed) webkit_script_message_reply_return_error_message(reply, "bridge: internal error");
  return TRUE;
}

// Releases the references taken for the call.
void GtkWindowImpl::sendAnswer(WebKitScriptMessageReply* reply, JSCContext* ctx, bridge::PageAnswer answer) {
  // The unrefs sit outside the guarded block, so the references are released even if building the
  // answer fails.
  guarded("bridge answer", [&] {
    if (answer.ok) {
      // The answer is already JSON text: handed over as one string, not escaped again.
      GBytes* bytes = g_bytes_new_static(answer.text.data(), answer.text.size());
      JSCValue* v = jsc_value_new_string_from_bytes(ctx, bytes);
      g_bytes_unref(bytes);
      std::string().swap(answer.text);  // the script engine holds its own copy now
      webkit_script_message_reply_return_value(reply, v);
      g_object_unref(v);
    } else {
      webkit_script_message_reply_return_error_message(reply, answer.text.c_str());
    }
  });
  webkit_script_message_reply_unref(reply);
  g_object_unref(ctx);
}

void GtkWindowImpl::emitEvent(const std::string& name, const Json& data) {
  const char* uri = webkit_web_view_get_uri(view_);
  // Events are dropped while the view shows any other origin or has no URI yet.
  if (!uri || !allowedOrigin(uri)) return;
  ExecJS(bridge::eventScript(name, data));
}

void GtkWindowImpl::ExecJS(const std::string& script) {
  // Runs on the main thread with no callback, so the script's result and errors are discarded.
  dispatchMain([this, script] {
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  });
}

// The body runs as an async function in the page's own world, so it can `return` a value, which
// the drop handler below relies on. The callback is kept on the heap until the completion lambda
// takes it back and deletes it.
void GtkWindowImpl::evaluate(const std::string& body, std::function<void(bool, std::string)> done) {
  auto* cb = new std::function<void(bool, std::string)>(std::move(done));
  webkit_web_view_call_async_javascript_function(
      view_, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        std::unique_ptr<std::function<void(bool, std::string)>> done(
            static_cast<std::function<void(bool, std::string)>*>(data));
        guarded("script result", [&] { finishEvaluate(source, res, *done); });
      },
      cb);
}

void GtkWindowImpl::finishEvaluate(GObject* source, GAsyncResult* res,
                                   const std::function<void(bool, std::string)>& done) {
  GError* err = nullptr;
  JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res, &err);
  if (!v) {
    // The error text is passed through validUtf8 before it reaches the callback.
    std::string why = err ? validUtf8(err->message) : "script failed";
    if (err) g_error_free(err);
    done(false, why);
    return;
  }
  // undefined and a value with no JSON form both become "null". An object such as {id:"x"} becomes
  // {"id":"x"} with no indentation.
  char* json = jsc_value_is_undefined(v) ? nullptr : jsc_value_to_json(v, 0);
  std::string text = json ? json : "null";
  g_free(json);
  g_object_unref(v);
  done(true, text);
}

Json GtkWindowImpl::state() const {
  int w = 0, h = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
  const char* uri = webkit_web_view_get_uri(view_);
  GdkDisplay* display = gtk_widget_get_display(window_);
  // By type name: the X11 header's macros clash with ours.
  const std::string type = G_OBJECT_TYPE_NAME(display);
  // For example, a GdkWaylandDisplay gives "wayland"; any type other than the two checked gives
  // "other".
  const char* displayKind = type == "GdkWaylandDisplay" ? "wayland" : type == "GdkX11Display" ? "x11" : "other";
  return {{"visible", bool(gtk_widget_get_visible(window_))},
          {"display", displayKind},
          {"focused", IsFocused()},
          {"minimised", IsMinimised()},
          {"fullscreen", IsFullscreen()},
          {"urgent", bool(gtk_window_get_urgency_hint(GTK_WINDOW(window_)))},
          {"width", w},
          {"height", h},
          {"title", gtk_window_get_title(GTK_WINDOW(window_)) ?: ""},
          {"uri", uri ? uri : ""}};
}

void GtkWindowImpl::Show() {
  gtk_widget_show(window_);
  // show maps the window, and present also raises it and asks for focus.
  gtk_window_present(GTK_WINDOW(window_));
}
void GtkWindowImpl::Hide() { gtk_widget_hide(window_); }
void GtkWindowImpl::Minimise() { gtk_window_iconify(GTK_WINDOW(window_)); }
void GtkWindowImpl::Restore() { gtk_window_deiconify(GTK_WINDOW(window_)); }
void GtkWindowImpl::Focus() {
  gtk_window_present_with_time(GTK_WINDOW(window_), GDK_CURRENT_TIME);
  // Puts keyboard focus inside the web view rather than on the window frame.
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

static GdkWindowState windowState(GtkWidget* w) {
  GdkWindow* gdk = gtk_widget_get_window(w);
  // Before the widget is realised it has no GdkWindow, so the state is 0 and every flag reads
  // false.
  return gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
}
bool GtkWindowImpl::IsMinimised() const { return windowState(window_) & GDK_WINDOW_STATE_ICONIFIED; }
bool GtkWindowImpl::IsFullscreen() const { return windowState(window_) & GDK_WINDOW_STATE_FULLSCREEN; }
bool GtkWindowImpl::IsFocused() const { return gtk_window_is_active(GTK_WINDOW(window_)); }
void GtkWindowImpl::SetUrgencyHint(bool on) { gtk_window_set_urgency_hint(GTK_WINDOW(window_), on); }

// The closing hook can set cancelled, for example to hide to the tray instead. If it does not,
// closing the window quits the whole application.
gboolean GtkWindowImpl::onDelete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<GtkWindowImpl*>(self);
  ClosingEvent e;
  if (w->closing_) w->closing_(e);
  if (!e.cancelled) w->app_.Quit();
  return TRUE;  // the window is destroyed by Quit, never by the default handler
}

gboolean GtkWindowImpl::onFocusIn(GtkWidget*, GdkEvent*, gpointer self) {
  // The urgency hint has done its job once the user is here.
  static_cast<GtkWindowImpl*>(self)->SetUrgencyHint(false);
  // FALSE lets the focus event continue to the default handlers.
  return FALSE;
}

void GtkWindowImpl::onShow(GtkWidget*, gpointer self) {
  auto* w = static_cast<GtkWindowImpl*>(self);
  if (w->shown_) w->shown_();
}

void GtkWindowImpl::onActiveChanged(GObject*, GParamSpec*, gpointer self) {
  auto* w = static_cast<GtkWindowImpl*>(self);
  // is-active changes both on gaining and on losing focus; the hook runs only on gaining it.
  if (w->IsFocused() && w->activated_) w->activated_();
}

// Returning TRUE means this handler has made the decision; FALSE leaves it to WebKit's default.
gboolean GtkWindowImpl::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                       gpointer self) {
  auto* w = static_cast<GtkWindowImpl*>(self);
  auto openOutside = [w](const std::string& uri) { w->openOutside(uri); };
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      // Every new-window request is refused in the view. Its URI may still open outside, if
      // openOutside accepts the scheme.
      webkit_policy_decision_ignore(decision);
      openOutside(uri);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      // Frames ask here too and must reach other origins (plugins), so the
      // top-level rule is applied to the response below; only schemes the
      // view cannot show go straight to the system.
      if (schemeOf(uri) != "mailto") return FALSE;
      webkit_policy_decision_ignore(decision);
      openOutside(uri);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* rd = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      // Only the top-level document is checked. Subresources and frames may load from any origin.
      if (!webkit_response_policy_decision_is_main_frame_main_resource(rd)) return FALSE;
      std::string uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(rd));
      if (w->allowedOrigin(uri)) return FALSE;
      // The window only ever shows the app; the page stays as it was.
      webkit_policy_decision_ignore(decision);
      openOutside(uri);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

void GtkWindowImpl::openOutside(const std::string& uri) {
  auto scheme = schemeOf(uri);
  if (scheme != "http" && scheme != "https" && scheme != "mailto") return;
  if (auto s = app_.OpenURL(uri); !s.ok()) log::warn("open external link failed", {{"error", s.error()}});
}

gboolean GtkWindowImpl::onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*, gpointer self) {
  // A top-level address elsewhere that could not be reached never got to the
  // response check: hand it to the browser too, and show no error page.
  auto* w = static_cast<GtkWindowImpl*>(self);
  // Returning TRUE suppresses WebKit's error page. Failures on the app origin, or without a URI,
  // keep the default behaviour.
  if (!uri || w->allowedOrigin(uri)) return FALSE;
  w->openOutside(uri);
  return TRUE;
}

gboolean GtkWindowImpl::onWebProcessCrash(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
  // The reason is logged as its numeric enum value, and the page is then reloaded.
  log::warn("web process ended", {{"reason", std::to_string(int(reason))}});
  webkit_web_view_reload(view);
  return FALSE;
}

void GtkWindowImpl::installNativeDrop() {
  // Native drops: take the file list before the view handles it, then ask the
  // page which element lies under the drop point.
  gtk_drag_dest_add_uri_targets(GTK_WIDGET(view_));
  g_signal_connect(view_, "drag-data-received",
                   G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gint x, gint y, GtkSelectionData* data, guint, guint,
                                  gpointer self) {
                     auto* w = static_cast<GtkWindowImpl*>(self);
                     gchar** uris = gtk_selection_data_get_uris(data);
                     // A drop that carries no URI list is ignored.
                     if (!uris) return;
                     Json files = Json::array();
                     for (gchar** u = uris; *u; ++u) {
                       // URIs that do not convert to local file names are skipped, so a drop of
                       // web links alone gives an empty list.
                       if (gchar* path = g_filename_from_uri(*u, nullptr, nullptr)) {
                         files.push_back(path);
                         g_free(path);
                       }
                     }
                     g_strfreev(uris);
                     // The script finds the element at the drop point, walks up to the nearest
                     // ancestor marked data-file-drop-target (or keeps the element itself), and
                     // returns all of that element's attributes.
                     std::string body =
                         "var el = document.elementFromPoint(" + std::to_string(x) + "," + std::to_string(y) +
                         "); if (!el) return null; var t = el.closest('[data-file-drop-target]') || el; var a = {};"
                         " for (var i = 0; i < t.attributes.length; i++) a[t.attributes[i].name] = t.attributes[i].value;"
                         " return {attributes: a};";
                     // w is captured as a raw pointer, and files is copied into the callback.
                     w->evaluate(body, [w, files](bool ok, std::string details) {
                       Json ctx = {{"droppedFiles", files}};
                       if (ok) {
                         // Parsing does not throw. A null or malformed result adds no
                         // dropTargetDetails, but droppedFiles is still passed to the hook.
                         Json d = Json::parse(details, nullptr, false);
                         if (d.is_object()) ctx["dropTargetDetails"] = d;
                       }
                       if (w->filesDropped_) w->filesDropped_(ctx);
                     });
                   }),
                   this);
}

}  // namespace korvaz::platform::gtk
