// The main window: its size, colour and state, and the window-level hooks.
#include "platform/gtk/window.h"

#include "common/guard.h"
#include "platform/gtk/app.h"
#include "platform/gtk/handles.h"

namespace korvaz::platform::gtk {
namespace {

// Yields an empty state until the widget is realized and has a GdkWindow, so IsMinimised and
// IsFullscreen read false then instead of querying a null window.
GdkWindowState windowState(GtkWidget* w) {
  GdkWindow* gdk = gtk_widget_get_window(w);
  return gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
}

}  // namespace

// The steps run in order: the window, then the view with its own content manager and the bridge on
// that manager, then settings, colours, signals and policies, and the first load comes last, after
// everything that should see it is in place.
GtkWindowImpl::GtkWindowImpl(GtkApp& app, WebKitWebContext* context, const WindowOptions& options)
    : app_(app), options_(options) {
  window_ = gtk_application_window_new(app.native());
  gtk_window_set_title(GTK_WINDOW(window_), options.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), options.width, options.height);
  GdkGeometry geometry{};
  geometry.min_width = options.minWidth;
  geometry.min_height = options.minHeight;
  // Only GDK_HINT_MIN_SIZE is passed, so only min_width and min_height are read; the other zeroed
  // fields are ignored.
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &geometry, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);

  GObjectPtr<WebKitUserContentManager> ucm(webkit_user_content_manager_new());
  view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", ucm.get(), nullptr));
  installBridge(ucm.get());

  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);

  // The options hold 0–255 channels while GdkRGBA wants 0–1; for example, r=255 gives 1.0 and
  // a=128 gives about 0.502.
  GdkRGBA bg{options.background.r / 255.0, options.background.g / 255.0, options.background.b / 255.0,
             options.background.a / 255.0};
  webkit_web_view_set_background_color(view_, &bg);
  // The window itself shows the theme colour before the view paints.
  GObjectPtr<GtkCssProvider> css(gtk_css_provider_new());
  // The longest possible text, with every channel at 255 and alpha printed as 1.000, is 53
  // characters, so 96 bytes is enough; g_snprintf would truncate rather than overrun.
  char cssText[96];
  g_snprintf(cssText, sizeof cssText, "window { background-color: rgba(%d,%d,%d,%.3f); }", options.background.r,
             options.background.g, options.background.b, options.background.a / 255.0);
  // Parse errors are not collected; the text comes only from the fixed format above.
  gtk_css_provider_load_from_data(css.get(), cssText, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  // Each handler gets the raw this and none is disconnected, so this object has to outlive the
  // window and view signals.
  g_signal_connect(window_, "delete-event", G_CALLBACK(onDelete), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(onFocusIn), this);
  g_signal_connect(window_, "show", G_CALLBACK(onShow), this);
  g_signal_connect(window_, "notify::is-active", G_CALLBACK(onActiveChanged), this);
  g_signal_connect(view_, "notify::title", G_CALLBACK(onTitleChanged), this);
  // The navigation policy and the drop handling are installed before load_uri, so the first
  // navigation already goes through them.
  installNavigationPolicy();
  if (options.nativeFileDrop) installNativeDrop();
  gtk_widget_show(GTK_WIDGET(view_));

  std::string url = options.url;
  if (url.starts_with("/")) url = app.pageAccess().appOrigin() + url;
  webkit_web_view_load_uri(view_, url.c_str());
}

GtkWindowImpl::~GtkWindowImpl() = default;

// Before the first load the view has no URI, which counts as not showing the app.
bool GtkWindowImpl::showsApp() const {
  const char* uri = webkit_web_view_get_uri(view_);
  return uri && app_.pageAccess().admits(uri);
}

Json GtkWindowImpl::state() const {
  int w = 0, h = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
  const char* uri = webkit_web_view_get_uri(view_);
  GdkDisplay* display = gtk_widget_get_display(window_);
  // By type name: the X11 header's macros clash with ours.
  const std::string type = G_OBJECT_TYPE_NAME(display);
  // The display class is compared by its type name; any backend other than Wayland or X11 reports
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

// gtk_widget_show maps a hidden window, and present then raises it and asks for focus.
void GtkWindowImpl::Show() {
  gtk_widget_show(window_);
  gtk_window_present(GTK_WINDOW(window_));
}
void GtkWindowImpl::Hide() { gtk_widget_hide(window_); }
void GtkWindowImpl::Minimise() { gtk_window_iconify(GTK_WINDOW(window_)); }
void GtkWindowImpl::Restore() { gtk_window_deiconify(GTK_WINDOW(window_)); }
// After presenting, keyboard focus moves to the web view so keys reach the page rather than the
// window.
void GtkWindowImpl::Focus() {
  gtk_window_present_with_time(GTK_WINDOW(window_), GDK_CURRENT_TIME);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

bool GtkWindowImpl::IsMinimised() const { return windowState(window_) & GDK_WINDOW_STATE_ICONIFIED; }
bool GtkWindowImpl::IsFullscreen() const { return windowState(window_) & GDK_WINDOW_STATE_FULLSCREEN; }
bool GtkWindowImpl::IsFocused() const { return gtk_window_is_active(GTK_WINDOW(window_)); }
void GtkWindowImpl::SetUrgencyHint(bool on) { gtk_window_set_urgency_hint(GTK_WINDOW(window_), on); }

// The closing hook may Cancel; otherwise the whole application quits. If the hook throws, guarded
// stops before Quit, so the window stays open.
gboolean GtkWindowImpl::onDelete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<GtkWindowImpl*>(self);
  guarded("window close", [w] {
    ClosingEvent e;
    if (w->closing_) w->closing_(e);
    if (!e.cancelled) w->app_.Quit();
  });
  return TRUE;  // the window is destroyed by Quit, never by the default handler
}

gboolean GtkWindowImpl::onFocusIn(GtkWidget*, GdkEvent*, gpointer self) {
  // The urgency hint has done its job once the user is here.
  static_cast<GtkWindowImpl*>(self)->SetUrgencyHint(false);
  // FALSE lets the focus event go on to the default handlers.
  return FALSE;
}

// An unset hook is skipped, and an exception from the hook is contained by guarded.
void GtkWindowImpl::onShow(GtkWidget*, gpointer self) {
  auto* w = static_cast<GtkWindowImpl*>(self);
  if (w->shown_) guarded("window shown", w->shown_);
}

// The app's page title carries the unread counts; the taskbar shows the window's.
void GtkWindowImpl::onTitleChanged(GObject*, GParamSpec*, gpointer self) {
  // The window falls back to its configured title when the view shows another origin or the title
  // is empty or not valid UTF-8, so a foreign page's title never reaches the taskbar.
  auto* w = static_cast<GtkWindowImpl*>(self);
  guarded("window title", [w] {
    const char* title = webkit_web_view_get_title(w->view_);
    const bool usable = w->showsApp() && title && *title && g_utf8_validate(title, -1, nullptr);
    gtk_window_set_title(GTK_WINDOW(w->window_), usable ? title : w->options_.title.c_str());
  });
}

void GtkWindowImpl::onActiveChanged(GObject*, GParamSpec*, gpointer self) {
  auto* w = static_cast<GtkWindowImpl*>(self);
  // is-active changes both on gaining and on losing focus; only gaining it runs the activated
  // hook.
  if (w->IsFocused() && w->activated_) guarded("window activated", w->activated_);
}

}  // namespace korvaz::platform::gtk
