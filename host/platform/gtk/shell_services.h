#pragma once
// The Linux services behind NativeShell's interfaces: notifications on
// libnotify, the launcher-entry count on the session bus, the dock service
// and the clipboard readers.
#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "shell/interfaces.h"

namespace korvaz::platform::gtk {

// Desktop notifications through the notification daemon. Start it on the
// main thread: activations come back through that thread's main loop.
class LibnotifyNotifier : public shell::Notifier {
 public:
  LibnotifyNotifier(std::string appName, std::string desktopEntry);
  ~LibnotifyNotifier() override;
  Status ServiceStartup() override;
  void OnNotificationResponse(std::function<void(const shell::NotificationResponse&)> cb) override;
  // Linux has no per-application permission: a running daemon shows them.
  Result<bool> RequestNotificationAuthorization() override { return true; }
  // Any thread; the daemon call runs on the main thread.
  Status SendNotification(const shell::NotificationOptions& options) override;

  struct State;

 private:
  std::shared_ptr<State> s_;
};

// The unread count on launchers and docks that follow the launcher-entry
// protocol: an "Update" signal on the session bus, plus the "Query" method
// docks call when they start after us.
class UnityLauncher : public shell::Launcher {
 public:
  // Null when there is no session bus.
  static std::unique_ptr<UnityLauncher> create(std::string appUri);
  ~UnityLauncher() override;
  Status SetCount(std::int64_t count, bool visible) override;  // any thread
  // Count 0, hidden, and the signal on the wire before the process ends.
  void clear();

 private:
  UnityLauncher(GDBusConnection* bus, std::string appUri);
  GVariant* properties() const;
  static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                     GDBusMethodInvocation*, gpointer self);
  GDBusConnection* bus_;
  std::string appUri_;
  guint registration_ = 0;
  std::atomic<std::int64_t> count_{0};
  std::atomic<bool> visible_{false};
};

// The dock service on Linux. There is no taskbar overlay: the launcher entry
// and the tray dot, both driven by NativeShell, carry the badge. It only
// remembers the label the shell last applied.
class LinuxDock : public shell::Badger {
 public:
  Status SetBadge(const std::string& label) override;
  Status RemoveBadge() override;
  std::string label() const;

 private:
  mutable std::mutex mu_;
  std::string label_;
};

// The clipboard readers. Each posts its request to the main thread and waits
// there until the context's deadline, so a clipboard owner that never answers
// costs the bridge task at most that long and never blocks the main loop.
shell::ClipboardImageReader clipboardImageReader();
shell::ClipboardURIReader clipboardURIReader();

// Parses "x-special/gnome-copied-files" content: "copy" or "cut", then one
// URI per line.
std::vector<std::string> parseCopiedFiles(const std::string& text);

}  // namespace korvaz::platform::gtk
