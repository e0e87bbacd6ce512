#pragma once
// The GTK application: single instance, the web context the window shares,
// the main loop, and the application-wide operations of the platform.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "bridge/page_access.h"
#include "platform/backend.h"
#include "platform/gtk/handles.h"
#include "platform/platform.h"

namespace korvaz::platform::gtk {

// Runs fn on the GTK main thread without waiting.
void dispatchMain(std::function<void()> fn);
// Runs fn on the main thread after the delay; dropped if the loop ends first.
void afterDelay(std::chrono::milliseconds delay, std::function<void()> fn);

// Private, per-user folders (0700).
std::string privateDataDir(const std::string& leaf);
std::string privateRuntimeDir();

class GtkWindowImpl;

// What answers the app scheme: the asset server, and the one-time resources
// of large bridge answers for the app's own pages.
struct AppScheme {
  const spa::Handler* assets = nullptr;
  bridge::OnceStore* once = nullptr;
  const bridge::PageAccess* access = nullptr;
};

class GtkApp : public Application {
 public:
  // shutdown runs when the application shuts down, on the main thread.
  GtkApp(AppConfig config, std::function<void()> shutdown);
  ~GtkApp() override;

  bool registerInstance();
  Window* createWindow(const WindowOptions& options);
  int run();

  void Show() override;
  void Hide() override;
  void Quit() override;
  void DispatchMain(std::function<void()> fn) override { dispatchMain(std::move(fn)); }
  bool HasCurrentWindow() const override;
  void EmitEvent(const std::string& name, const Json& data) override;
  Status OpenURL(const std::string& url) override;

  GtkApplication* native() const { return app_.get(); }
  GtkWindowImpl* mainWindow() const { return window_.get(); }
  const AppConfig& config() const { return config_; }
  // Which pages are the app (the embedded origin, or the development server's).
  const bridge::PageAccess& pageAccess() const { return access_; }

 private:
  static void onActivate(GApplication*, gpointer self);
  static void onShutdown(GApplication*, gpointer self);

  AppConfig config_;
  bridge::OnceStore once_;  // large bridge answers, fetched once over the app scheme
  bridge::PageAccess access_;
  std::function<void()> shutdown_;
  GObjectPtr<GtkApplication> app_;
  GObjectPtr<WebKitWebContext> context_;
  std::unique_ptr<GtkWindowImpl> window_;
  bool activatedOnce_ = false;
  AppScheme schemeHandlers_;
};

// The web context the window's view runs in: private data folders, and the
// app scheme (secure, CORS-enabled). What `scheme` points to must outlive the
// context.
GObjectPtr<WebKitWebContext> newWebContext(const std::string& scheme, const AppScheme* handlers);

}  // namespace korvaz::platform::gtk
