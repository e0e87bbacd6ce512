// The desktop host's entry: wires the embedded client, the bound services, the
// application, the main window, the tray and the window hooks, in this order.
#include <atomic>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>

#include "app/lifecycle.h"
#include "bridge/bridge.h"
#include "common/log.h"
#include "platform/gtk/gtk_app.h"
#include "spa/server.h"
#include "spa/tree.h"

extern "C" {
extern const unsigned char korvaz_frontend_blob[];
extern const unsigned char korvaz_frontend_blob_end[];
extern const char korvaz_version_text[];
extern const char korvaz_version_text_end[];
}

using namespace korvaz;
namespace pg = korvaz::platform::gtk;

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string trim(std::string s) {
  auto a = s.find_first_not_of(" \t\r\n");
  auto z = s.find_last_not_of(" \t\r\n");
  return a == std::string::npos ? "" : s.substr(a, z - a + 1);
}

}  // namespace

int main() {
  // 1. The embedded client tree.
  auto archive = std::span<const std::uint8_t>(korvaz_frontend_blob,
                                               std::size_t(korvaz_frontend_blob_end - korvaz_frontend_blob));
  auto whole = spa::FileTree::fromTar(archive);
  if (!whole) log::fatal("embedded client tree", {{"error", whole.error()}});
  auto tree = whole->sub("frontend-dist");
  if (!tree) log::fatal("embedded client tree", {{"error", tree.error()}});

  // 2. Development mode serves the client from a dev server, without fallback.
  const std::string devUrl = env("FRONTEND_DEVSERVER_URL");
  const bool devMode = !devUrl.empty();
  spa::Handler assets = spa::assetServer(*tree);
  if (!devMode) assets = spa::Fallback(*tree, assets);

  // 3-4. Host adapter; the native shell and its platform services plug in here.
  app::HostAdapter host({.os = std::string(app::runningOS()), .desktop = env("XDG_CURRENT_DESKTOP"), .runTask = {}});

  // 5. Version.
  const std::string version = trim(std::string(korvaz_version_text, korvaz_version_text_end));

  // 6. Quitting flag.
  std::atomic<bool> quitting{false};

  // 7. Application with its bound services and the single-instance lock.
  bridge::Registry services;
  pg::AppConfig config{
      .id = "com.korvaz.desktop",
      .name = "Korvaz",
      .description = "Korvaz team chat",
      .scheme = "korvaz",
      .devServerUrl = devUrl,
      .assets = assets,
      .services = &services,
      .onSecondLaunch = [&host] { host.FocusMainWindow(); },
      .onShutdown = [] {},
  };
  pg::GtkApp application(config);
  if (!application.registerInstance()) return 0;  // the running instance comes forward

  // 8. The updater is initialised here outside development mode.

  // 9. Main window.
  platform::WindowOptions windowOptions{
      .title = "Korvaz",
      .width = 1280,
      .height = 800,
      .minWidth = 900,
      .minHeight = 600,
      .url = devMode ? devUrl : "/",
      .background = {0x11, 0x1a, 0x4f, 0xff},
      .nativeFileDrop = env("KORVAZ_NATIVE_FILE_DROP") == "1",
  };
  platform::Window* window = application.createWindow(windowOptions);
  host.attach(&application, window);

  // 10. Window hooks.
  std::vector<std::string> droppedPaths;  // replaced by the native shell's store
  window->OnFilesDropped([&](const platform::Json& ctx) {
    app::relayFilesDropped(ctx, [&](std::vector<std::string> paths) { droppedPaths = std::move(paths); },
                           application);
  });
  window->OnClosing([&](platform::ClosingEvent& e) {
    app::closeToTray(e, quitting, app::runningOS(), *window, application);
  });

  // 11. Tray.
  auto labels = app::TrayLabels(app::systemLocale([](const char* n) { return std::getenv(n); }));
  pg::GtkTray tray("korvaz");
  tray.SetTemplateIcon(pg::drawTrayIcon(false));
  tray.SetTooltip("Korvaz");
  tray.SetMenu({
      {labels.open, [&host] { host.FocusMainWindow(); }},
      {"", {}},
      {labels.quit,
       [&] {
         quitting = true;
         application.Quit();
       }},
  });
  tray.OnClick([&host] { host.FocusMainWindow(); });

  pg::exportTestControl(application);
  log::info("started", {{"version", version}, {"mode", devMode ? "development" : "embedded"}});

  // 12. Run until quit.
  int rc = application.run();
  if (rc != 0) log::fatal("application ended with an error", {{"status", std::to_string(rc)}});
  return 0;
}
