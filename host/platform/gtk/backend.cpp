// The Linux backend as the start-up sees it (platform/backend.h): the GTK
// application and the services it owns for the whole run.
#include "platform/backend.h"

#include "platform/gtk/app.h"
#include "platform/gtk/backend.h"
#include "platform/gtk/shell_services.h"
#include "platform/gtk/tray.h"

namespace korvaz::platform::gtk {

GtkBackend::GtkBackend(AppConfig config)
    : notifier_(config.name, config.id),
      // The launcher entry is the desktop file named after the application id.
      launcher_(UnityLauncher::create("application://" + config.id + ".desktop")),
      app_(std::move(config), [this] {
        // The count leaves with the program.
        if (launcher_) launcher_->clear();
      }) {}

GtkBackend::~GtkBackend() = default;

bool GtkBackend::registerInstance() { return app_.registerInstance(); }
Application& GtkBackend::application() { return app_; }
Window* GtkBackend::createWindow(const WindowOptions& options) { return app_.createWindow(options); }
int GtkBackend::run() { return app_.run(); }
void GtkBackend::afterDelay(std::chrono::milliseconds delay, std::function<void()> fn) {
  gtk::afterDelay(delay, std::move(fn));
}
std::unique_ptr<TrayIcon> GtkBackend::createTray(const std::string& id) { return std::make_unique<GtkTray>(id); }
std::vector<std::uint8_t> GtkBackend::trayIconImage(bool dot) { return drawTrayIcon(dot); }
shell::Notifier& GtkBackend::notifier() { return notifier_; }
shell::Badger& GtkBackend::dock() { return dock_; }
shell::Launcher* GtkBackend::launcher() { return launcher_.get(); }
shell::ClipboardImageReader GtkBackend::clipboardImageReader() { return gtk::clipboardImageReader(); }
shell::ClipboardURIReader GtkBackend::clipboardURIReader() { return gtk::clipboardURIReader(); }

}  // namespace korvaz::platform::gtk

namespace korvaz::platform {

std::unique_ptr<Backend> createBackend(AppConfig config) {
  return std::make_unique<gtk::GtkBackend>(std::move(config));
}

}  // namespace korvaz::platform
