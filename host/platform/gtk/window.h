#pragma once
// The main window and its web view. Its concerns live in one file each:
// window.cpp (the window and its state), bridge_transport.cpp (calls from the
// page and host events to it), navigation.cpp (what the view may show),
// file_drop.cpp (native file drops).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>

#include "bridge/bridge.h"
#include "platform/platform.h"

namespace korvaz::platform::gtk {

class GtkApp;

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
  // Whether the view shows the app now.
  bool showsApp() const;
  // bridge_transport.cpp
  void installBridge(WebKitUserContentManager* ucm);
  static gboolean onBridgeMessage(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer self);
  static void sendAnswer(WebKitScriptMessageReply* reply, JSCContext* ctx, bridge::PageAnswer answer);
  static void finishEvaluate(GObject* source, GAsyncResult* res, const std::function<void(bool, std::string)>& done);
  // navigation.cpp
  void installNavigationPolicy();
  void openOutside(const std::string& uri);
  gboolean decide(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
  static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*, gpointer self);
  static gboolean onWebProcessCrash(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  // file_drop.cpp
  void installNativeDrop();
  void announceDrop();
  // window.cpp
  static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean onFocusIn(GtkWidget*, GdkEvent*, gpointer self);
  static void onShow(GtkWidget*, gpointer self);
  static void onActiveChanged(GObject*, GParamSpec*, gpointer self);
  static void onTitleChanged(GObject*, GParamSpec*, gpointer self);

  GtkApp& app_;
  GtkWidget* window_ = nullptr;    // owned by GTK: destroyed when the application quits
  WebKitWebView* view_ = nullptr;  // owned by the window
  WindowOptions options_;
  std::function<void(ClosingEvent&)> closing_;
  std::function<void(const Json&)> filesDropped_;
  // One native drag over the view: the view asks for its data while the pointer moves, long
  // before (or without) a drop, so the files and the drop point are kept until both are known.
  struct NativeDrag {
    GdkDragContext* context = nullptr;  // identity only, never dereferenced
    std::optional<Json> files;
    std::optional<std::pair<gint, gint>> dropAt;
  } drag_;
  std::function<void()> shown_;
  std::function<void()> activated_;
};

}  // namespace korvaz::platform::gtk
