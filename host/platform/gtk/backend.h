#pragma once
// The Linux backend: the GTK application with the notifier, launcher count
// and dock it owns for the whole run.
#include <memory>

#include "platform/backend.h"
#include "platform/gtk/app.h"
#include "platform/gtk/shell_services.h"

namespace korvaz::platform::gtk {

class GtkBackend : public Backend {
 public:
  explicit GtkBackend(AppConfig config);
  ~GtkBackend() override;

  bool registerInstance() override;
  Application& application() override;
  Window* createWindow(const WindowOptions& options) override;
  int run() override;
  void afterDelay(std::chrono::milliseconds delay, std::function<void()> fn) override;
  std::unique_ptr<TrayIcon> createTray(const std::string& id) override;
  std::vector<std::uint8_t> trayIconImage(bool dot) override;
  shell::Notifier& notifier() override;
  shell::Badger& dock() override;
  shell::Launcher* launcher() override;
  shell::ClipboardImageReader clipboardImageReader() override;
  shell::ClipboardURIReader clipboardURIReader() override;

  GtkApp& app() { return app_; }

 private:
  // Declared in the order they are made: the application's shutdown clears
  // the launcher, so the launcher outlives it.
  LibnotifyNotifier notifier_;
  std::unique_ptr<UnityLauncher> launcher_;
  LinuxDock dock_;
  GtkApp app_;
};

}  // namespace korvaz::platform::gtk
