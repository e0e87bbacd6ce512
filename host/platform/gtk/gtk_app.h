#pragma once
// GTK 3 + WebKitGTK backend of the platform interfaces.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bridge/bridge.h"
#include "platform/platform.h"
#include "spa/server.h"

namespace korvaz::platform::gtk {

// Runs fn on the GTK main thread without waiting.
void dispatchMain(std::function<void()> fn);

struct AppConfig {
  std::string id;           // single-instance identifier
  std::string name;         // application name
  std::string description;
  std::string scheme = "korvaz";  // app origin korvaz://app
  std::string devServerUrl;       // development mode: serve the client from here
  spa::Handler assets;            // asset server with its middleware
  const bridge::Registry* services = nullptr;
  // Runs a bound call off the main thread; false when it cannot be taken now.
  std::function<bool(std::function<void()>)> runTask;
  std::function<void()> onSecondLaunch;
  bool startHidden = false;  // the first start leaves the window hidden (tray only)
  std::function<void()> onShutdown;
};

class GtkWindowImpl;

class GtkApp : public Application {
 public:
  explicit GtkApp(AppConfig config);
  ~GtkApp() override;

  // Registers the single-instance lock. Answers false when another instance
  // owns it: that instance has then been told to come forward.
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

  GtkApplication* native() const { return app_; }
  GtkWindowImpl* mainWindow() const { return window_.get(); }
  const AppConfig& config() const { return config_; }
  std::string appOrigin() const;

 private:
  AppConfig config_;
  GtkApplication* app_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  std::unique_ptr<GtkWindowImpl> window_;
  bool activatedOnce_ = false;
  friend class GtkWindowImpl;
  static void onActivate(GApplication*, gpointer self);
  static void onShutdown(GApplication*, gpointer self);
  void setUpWebContext();
  void serveAsset(WebKitURISchemeRequest* request);
};

class GtkWindowImpl : public Window {
 public:
  GtkWindowImpl(GtkApp& app, WebKitWebContext* context, const WindowOptions& options);
  ~GtkWindowImpl() override;

  void Show() override;
  void Hide() override;
  void Minimise() override;
  void Restore() override;
  void Focus() override;
  bool IsMinimised() const override;
  bool IsFullscreen() const override;
  bool IsFocused() const override;
  void SetUrgencyHint(bool on) override;
  void ExecJS(const std::string& script) override;
  void OnClosing(std::function<void(ClosingEvent&)> hook) override { closing_ = std::move(hook); }
  void OnFilesDropped(std::function<void(const Json&)> hook) override { filesDropped_ = std::move(hook); }
  void OnShown(std::function<void()> hook) override { shown_ = std::move(hook); }
  void OnActivated(std::function<void()> hook) override { activated_ = std::move(hook); }

  // Host-to-client event, delivered only while the app origin is shown.
  void emitEvent(const std::string& name, const Json& data);
  // Evaluates a script and answers its JSON-serialised value (test control).
  void evaluate(const std::string& script, std::function<void(bool ok, std::string)> done);
  Json state() const;

  GtkWindow* gtkWindow() const { return GTK_WINDOW(window_); }
  WebKitWebView* view() const { return view_; }

 private:
  bool allowedOrigin(const std::string& uri) const;
  void installBridge(WebKitUserContentManager* ucm);
  void installNativeDrop();
  static void finishEvaluate(GObject* source, GAsyncResult* res, const std::function<void(bool, std::string)>& done);
  void openOutside(const std::string& uri);
  static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*, gpointer self);
  static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean onFocusIn(GtkWidget*, GdkEvent*, gpointer self);
  static void onShow(GtkWidget*, gpointer self);
  static void onActiveChanged(GObject*, GParamSpec*, gpointer self);
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
  static gboolean onBridgeMessage(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer self);
  static void sendAnswer(WebKitScriptMessageReply* reply, JSCContext* ctx, bridge::PageAnswer answer);
  static gboolean onWebProcessCrash(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);

  GtkApp& app_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WindowOptions options_;
  std::function<void(ClosingEvent&)> closing_;
  std::function<void(const Json&)> filesDropped_;
  std::function<void()> shown_;
  std::function<void()> activated_;
};

// The tray icon: a StatusNotifier item with a D-Bus menu (falls back to the
// legacy tray by itself when no StatusNotifier host runs).
class GtkTray : public TrayIcon {
 public:
  explicit GtkTray(std::string id);
  ~GtkTray() override;
  void SetIcon(const std::vector<std::uint8_t>& png) override;
  void SetTemplateIcon(const std::vector<std::uint8_t>& png) override;
  void SetTooltip(const std::string& text) override;
  void SetMenu(std::vector<MenuItem> items) override;
  void OnClick(std::function<void()> fn) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::function<void()> click_;
  std::vector<MenuItem> items_;
};

// 44x44 monochrome template icons drawn at start (plain and with the dot).
std::vector<std::uint8_t> drawTrayIcon(bool dot);

// Private, per-user folders (0700).
std::string privateDataDir(const std::string& leaf);
std::string privateRuntimeDir();

// Exports the test-control interface when KORVAZ_TEST_CONTROL=1.
void exportTestControl(GtkApp& app);

}  // namespace korvaz::platform::gtk
