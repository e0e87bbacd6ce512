#pragma once
// What a desktop backend hands the host's start-up: the application and its
// main window, the tray, and the services behind the native shell. The start-up
// uses only this header; the backend linked into the program defines
// createBackend (platform/gtk on Linux).
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bridge/bridge.h"
#include "platform/platform.h"
#include "shell/interfaces.h"
#include "spa/server.h"

namespace korvaz::platform {

struct AppConfig {
  std::string id;    // application id: single instance, desktop entry, icon
  std::string name;  // application name
  std::string description;
  std::string scheme = "korvaz";  // app origin korvaz://app
  std::string devServerUrl;       // development mode: serve the client from here
  spa::Handler assets;            // asset server with its middleware
  const bridge::Registry* services = nullptr;
  // Runs a bound call off the main thread; false when it cannot be taken now.
  std::function<bool(std::function<void()>)> runTask;
  std::function<void()> onSecondLaunch;
  bool startHidden = false;  // the first start leaves the window hidden (tray only)
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Takes the single-instance lock. False when another instance holds it:
  // that one has then been told to come forward.
  virtual bool registerInstance() = 0;
  virtual Application& application() = 0;
  virtual Window* createWindow(const WindowOptions& options) = 0;
  // Runs the main loop until the application quits.
  virtual int run() = 0;
  // Runs fn on the main thread after the delay; dropped if the loop ends first.
  virtual void afterDelay(std::chrono::milliseconds delay, std::function<void()> fn) = 0;

  virtual std::unique_ptr<TrayIcon> createTray(const std::string& id) = 0;
  // The tray's monochrome template icon, plain or with the unread dot (PNG).
  virtual std::vector<std::uint8_t> trayIconImage(bool dot) = 0;

  // The native shell's services, owned by the backend for the whole run.
  virtual shell::Notifier& notifier() = 0;
  virtual shell::Badger& dock() = 0;
  virtual shell::Launcher* launcher() = 0;  // null when the desktop has none
  virtual shell::ClipboardImageReader clipboardImageReader() = 0;
  virtual shell::ClipboardURIReader clipboardURIReader() = 0;
};

std::unique_ptr<Backend> createBackend(AppConfig config);

// Test programs only: exports the test-control interface when the
// environment asks for it (KORVAZ_TEST_CONTROL=1).
void exportTestControl(Backend& backend);

}  // namespace korvaz::platform
