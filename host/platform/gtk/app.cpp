#include "platform/gtk/app.h"

#include <sys/stat.h>

#include "common/guard.h"
#include "common/log.h"
#include "common/url.h"
#include "platform/gtk/window.h"

namespace korvaz::platform::gtk {
namespace {

gboolean runDispatched(gpointer data) {
  std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(data));
  guarded("main-thread call", *fn);
  return G_SOURCE_REMOVE;
}

std::string appOriginOf(const AppConfig& config) {
  if (!config.devServerUrl.empty()) return originOf(config.devServerUrl);
  return config.scheme + "://app";
}

// Smaller answers stay inside the reply: a fetch costs more than copying them.
constexpr std::size_t kLargeAnswer = 256 * 1024;

}  // namespace

void dispatchMain(std::function<void()> fn) {
  g_idle_add_full(G_PRIORITY_DEFAULT, runDispatched, new std::function<void()>(std::move(fn)), nullptr);
}

void afterDelay(std::chrono::milliseconds delay, std::function<void()> fn) {
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, guint(delay.count()),
      [](gpointer p) -> gboolean {
        guarded("delayed call", *static_cast<std::function<void()>*>(p));
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)), [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

std::string privateDataDir(const std::string& leaf) {
  std::string dir = std::string(g_get_user_data_dir()) + "/korvaz/" + leaf;
  g_mkdir_with_parents(dir.c_str(), 0700);
  // The web view follows the umask; the data holds the user's sessions.
  chmod((std::string(g_get_user_data_dir()) + "/korvaz").c_str(), 0700);
  chmod(dir.c_str(), 0700);
  return dir;
}

std::string privateRuntimeDir() {
  std::string dir = std::string(g_get_user_runtime_dir()) + "/korvaz";
  g_mkdir_with_parents(dir.c_str(), 0700);
  chmod(dir.c_str(), 0700);
  return dir;
}

GtkApp::GtkApp(AppConfig config, std::function<void()> shutdown)
    : config_(std::move(config)), access_(appOriginOf(config_)), shutdown_(std::move(shutdown)) {
  // The program name is the application id, so the window's class (X11) and
  // app id (Wayland) name the desktop entry, and the launcher ties the window
  // to it. The window icon comes from the icon theme by the same name.
  g_set_prgname(config_.id.c_str());
  app_.reset(gtk_application_new(config_.id.c_str(), G_APPLICATION_DEFAULT_FLAGS));
  g_set_application_name(config_.name.c_str());
  g_signal_connect(app_.get(), "activate", G_CALLBACK(onActivate), this);
  g_signal_connect(app_.get(), "shutdown", G_CALLBACK(onShutdown), this);
  // A development server's pages are not served by the host, so large answers
  // stay inside the reply there.
  if (config_.devServerUrl.empty()) {
    access_.keepLargeAnswers(&once_, kLargeAnswer);
    // What the page never fetched is dropped after the time-out.
    once_.onPut([this](std::chrono::milliseconds ttl) {
      afterDelay(ttl + std::chrono::seconds(1), [this] { once_.expire(); });
    });
  }
  schemeHandlers_ = {.assets = &config_.assets, .once = &once_, .access = &access_};
}

GtkApp::~GtkApp() {
  window_.reset();
  context_.reset();
}

bool GtkApp::registerInstance() {
  GApplication* app = G_APPLICATION(app_.get());
  GErrorHolder err;
  if (!g_application_register(app, nullptr, err.out())) {
    // Without a session bus there is no lock to take; run as the only instance.
    log::warn("single-instance lock unavailable", {{"error", err.message()}});
    return true;
  }
  if (g_application_get_is_remote(app)) {
    // A hidden start (at login) leaves a running instance as it is.
    if (config_.startHidden) return false;
    g_application_activate(app);
    g_dbus_connection_flush_sync(g_application_get_dbus_connection(app), nullptr, nullptr);
    return false;
  }
  return true;
}

Window* GtkApp::createWindow(const WindowOptions& options) {
  if (!context_) context_ = newWebContext(config_.scheme, &schemeHandlers_);
  window_ = std::make_unique<GtkWindowImpl>(*this, context_.get(), options);
  gtk_window_set_icon_name(window_->gtkWindow(), config_.id.c_str());
  gtk_application_add_window(app_.get(), window_->gtkWindow());
  return window_.get();
}

int GtkApp::run() {
  // The program keeps running with no window shown (close-to-tray).
  g_application_hold(G_APPLICATION(app_.get()));
  return g_application_run(G_APPLICATION(app_.get()), 0, nullptr);
}

void GtkApp::onActivate(GApplication*, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  guarded("activate", [app] {
    if (!app->activatedOnce_) {
      app->activatedOnce_ = true;
      if (app->window_ && !app->config_.startHidden) app->window_->Show();
      return;
    }
    if (app->config_.onSecondLaunch) app->config_.onSecondLaunch();
  });
}

void GtkApp::onShutdown(GApplication*, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  if (app->shutdown_) guarded("shutdown", app->shutdown_);
}

void GtkApp::Show() {
  // GTK has no application-wide hide; showing the main window is the undo.
}

void GtkApp::Hide() {
  if (window_) window_->Hide();
}

void GtkApp::Quit() {
  dispatchMain([this] {
    if (window_) gtk_widget_destroy(GTK_WIDGET(window_->gtkWindow()));
    g_application_release(G_APPLICATION(app_.get()));
    g_application_quit(G_APPLICATION(app_.get()));
  });
}

bool GtkApp::HasCurrentWindow() const { return gtk_application_get_active_window(app_.get()) != nullptr; }

void GtkApp::EmitEvent(const std::string& name, const Json& data) {
  dispatchMain([this, name, data] {
    if (window_) window_->emitEvent(name, data);
  });
}

Status GtkApp::OpenURL(const std::string& url) {
  GErrorHolder err;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, err.out())) return fail(err.message("no browser"));
  return {};
}

}  // namespace korvaz::platform::gtk
