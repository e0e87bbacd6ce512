// The desktop host's entry: wires the embedded client, the bound services, the
// application, the main window, the tray and the window hooks, in this order.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>

#include "app/cli.h"
#include "app/close_to_tray.h"
#include "app/files_dropped.h"
#include "app/host_adapter.h"
#include "app/locale.h"
#include "app/os.h"
#include "app/tray.h"
#include "bridge/bridge.h"
#include "common/log.h"
#include "common/task_pool.h"
#include "common/text.h"
#include "platform/backend.h"
#include "shell/badge.h"
#include "shell/http.h"
#include "shell/shell.h"
#include "spa/server.h"
#include "spa/tree.h"
#include "update/helper.h"
#include "update/service.h"
#include "update/updater.h"

// The assembler's symbols for the blob (frontend_blob.S.in).
// NOLINTBEGIN(readability-identifier-naming)
extern "C" {
extern const unsigned char korvaz_frontend_blob[];
extern const unsigned char korvaz_frontend_blob_end[];
extern const char korvaz_version_text[];
extern const char korvaz_version_text_end[];
}
// NOLINTEND(readability-identifier-naming)

// A program may carry its own release endpoint and signing key (the update
// test's program pair does); otherwise the build settings apply.
#ifndef KORVAZ_APP_RELEASE_ENDPOINT
#define KORVAZ_APP_RELEASE_ENDPOINT KORVAZ_RELEASE_ENDPOINT
#endif
#ifndef KORVAZ_APP_UPDATE_PUBLIC_KEY
#define KORVAZ_APP_UPDATE_PUBLIC_KEY KORVAZ_UPDATE_PUBLIC_KEY
#endif

using namespace korvaz;

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

// Bridge calls and other work off the main thread share this many workers.
constexpr std::size_t kTaskWorkers = 8;

int main(int argc, char** argv) {
  // The command line comes first: --version and --help answer without a
  // window, a session bus or the running instance (the updater asks a staged
  // program for its version this way).
  const std::string version = trim(std::string(korvaz_version_text, korvaz_version_text_end));
  const auto cli = app::parseCommandLine(argc, argv);
  const std::string program = argc > 0 && argv[0] && *argv[0] ? std::string(argv[0]) : "korvaz";
  const std::string programName = program.substr(program.find_last_of('/') + 1);
  switch (cli.action) {
    case app::CommandLine::Action::version:
      std::printf("%s\n", version.c_str());
      return 0;
    case app::CommandLine::Action::help:
      std::fputs(app::helpText(programName).c_str(), stdout);
      return 0;
    case app::CommandLine::Action::usageError:
      std::fputs(app::usageErrorText(programName, cli.error).c_str(), stderr);
      return app::kUsageExit;
    case app::CommandLine::Action::run:
      break;
  }

  // Helper mode is decided before anything else exists: no window, no service.
  if (auto code = update::runHelperIfRequested()) return *code;
  // An update swap cut short may have left our backup beside us.
  if (auto self = update::selfExecutable(); self && update::recoverInterruptedSwap(*self))
    log::warn("restored the program from the backup of an interrupted update");

  TaskPool tasks(kTaskWorkers);
  auto runTask = [&tasks](std::function<void()> fn) { return tasks.post(std::move(fn)); };

  // 1. The embedded client tree.
  auto archive =
      std::span<const std::uint8_t>(korvaz_frontend_blob, std::size_t(korvaz_frontend_blob_end - korvaz_frontend_blob));
  auto whole = spa::FileTree::fromTar(archive);
  if (!whole) log::fatal("embedded client tree", {{"error", whole.error()}});
  auto tree = whole->sub("frontend-dist");
  if (!tree) log::fatal("embedded client tree", {{"error", tree.error()}});

  // 2. Development mode serves the client from a dev server, without fallback.
  const std::string devUrl = env("FRONTEND_DEVSERVER_URL");
  const bool devMode = !devUrl.empty();
  spa::Handler assets = spa::assetServer(*tree);
  if (!devMode) assets = spa::withFallback(*tree, assets);

  // 3. The host adapter and the desktop backend: the application with the
  //    bound services (registered below, before any page can call), and the
  //    platform services it owns.
  app::HostAdapter host({.os = std::string(app::runningOS()),
                         .desktop = env("XDG_CURRENT_DESKTOP"),
                         .runTask = [runTask](std::function<void()> fn) { (void)runTask(std::move(fn)); }});
  bridge::Registry services;
  auto backend = platform::createBackend({
      .id = "com.korvaz.desktop",
      .name = "Korvaz",
      .description = "Korvaz team chat",
      .scheme = "korvaz",
      .devServerUrl = devUrl,
      .assets = assets,
      .services = &services,
      .runTask = runTask,
      .onSecondLaunch = [&host] { host.FocusMainWindow(); },
      .startHidden = cli.hidden,
  });
  platform::Application& application = backend->application();

  // 4. The badge adapter over the dock service (on Linux the dock draws
  //    nothing: the launcher count and the tray dot carry the badge), and the
  //    native shell with its platform services.
  shell::CurrentWindowBadger badger(&backend->dock(), [&host] { return host.hasCurrentWindow(); });
  shell::CurlHttpClient httpClient(shell::CurlHttpClient::Options{.timeout = std::chrono::seconds(10)});
  shell::NativeShell nativeShell({
      .notifier = &backend->notifier(),
      .badger = &badger,
      .host = &host,
      .httpClient = &httpClient,
      .clipboardImage = backend->clipboardImageReader(),
      .clipboardURIs = backend->clipboardURIReader(),
      .launcher = backend->launcher(),
      .attention = &host,
  });
  // Bound services start once the application runs, on the main thread.
  application.DispatchMain([&nativeShell] { (void)nativeShell.ServiceStartup(); });

  // 5. Version: read above, before the command line.

  // 6. Quitting flag, the lazy updater and the update service. The restart
  //    hook lets the window really close and hands back an undo for a failed
  //    restart.
  std::atomic<bool> quitting{false};
  auto lazy = std::make_shared<update::LazyUpdater>();
  update::Service updateService{
      .version = version,
      .enabled = !devMode,
      .engine = lazy,
      .beforeRestart =
          [&quitting] {
            quitting = true;
            return std::function<void()>([&quitting] { quitting = false; });
          },
      .managed = false,
      .executable = update::selfExecutable,
  };

  // 7. The bound services and the single-instance lock.
  shell::registerNativeShell(services, nativeShell);
  update::registerUpdateService(services, updateService);
  if (!backend->registerInstance()) return 0;  // the running instance comes forward

  // 8. The updater, outside development mode. Without a release endpoint or
  //    signing key it stays uninitialised and checks answer that error.
  std::shared_ptr<update::Updater> updater;
  if (!devMode) {
    std::vector<std::shared_ptr<update::Provider>> providers;
    if (const std::string base = KORVAZ_APP_RELEASE_ENDPOINT; !base.empty()) {
      auto provider = update::newEndpointProvider(update::releaseManifestURL(base));
      if (!provider) log::fatal("release-manifest provider", {{"error", provider.error()}});
      providers.push_back(*provider);
    }
    updater = std::make_shared<update::Updater>(
        [&application](const std::string& name, const nlohmann::json& data) { application.EmitEvent(name, data); },
        update::UpdaterHooks{.quit = [&application] { application.Quit(); }});
    Status init = updater->Init(
        {.currentVersion = version, .providers = std::move(providers), .publicKey = KORVAZ_APP_UPDATE_PUBLIC_KEY});
    if (!init) log::error("updater: " + init.error());
    lazy->setTarget(updater);
  }

  // 9. Main window.
  platform::WindowOptions windowOptions{
      .title = "Korvaz",
      .width = 1280,
      .height = 800,
      .minWidth = 900,
      .minHeight = 600,
      .url = devMode ? devUrl : "/",
      .background = {0x11, 0x1a, 0x4f, 0xff},
      // WebKitGTK hands a page no files from a desktop drag (only the address list), so the
      // host's relay carries drops here; KORVAZ_NATIVE_FILE_DROP=0 leaves them to the view.
      .nativeFileDrop = env("KORVAZ_NATIVE_FILE_DROP") != "0",
  };
  platform::Window* window = backend->createWindow(windowOptions);
  host.attach(&application, window);

  // 10. Window hooks.
  window->OnFilesDropped([&](const platform::Json& ctx) {
    app::relayFilesDropped(
        ctx, [&nativeShell](std::vector<std::string> paths) { nativeShell.SetDroppedFiles(std::move(paths)); },
        application);
  });
  window->OnClosing(
      [&](platform::ClosingEvent& e) { app::closeToTray(e, quitting, app::runningOS(), *window, application); });
  // The badge hooks. On Linux they also pick up a label that could not be
  // applied earlier; re-applying an applied label only repeats the tray icon
  // and the launcher count, so they do no harm there.
  window->OnShown([&nativeShell, &host, &backend, runTask] {
    host.currentWindowChanged();
    backend->afterDelay(std::chrono::milliseconds(500),
                        [&nativeShell, runTask] { runTask([&nativeShell] { nativeShell.ReapplyBadge(); }); });
  });
  window->OnActivated([&nativeShell, &host, runTask] {
    host.currentWindowChanged();
    runTask([&nativeShell] { nativeShell.RetryBadge(); });
  });

  // 11. Tray.
  auto labels = app::trayLabels(app::systemLocale([](const char* n) { return std::getenv(n); }));
  auto trayIcon = backend->createTray("korvaz");
  platform::TrayIcon& tray = *trayIcon;
  const auto trayIconPlain = backend->trayIconImage(false);
  const auto trayIconDot = backend->trayIconImage(true);
  tray.SetTemplateIcon(trayIconPlain);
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
  app::MainThreadTray shellTray(application, tray, trayIconPlain);
  nativeShell.AttachTray(&shellTray, trayIconPlain, trayIconDot);

#ifdef KORVAZ_WITH_TEST_CONTROL
  platform::exportTestControl(*backend);
#endif
  log::info("started", {{"version", version}, {"mode", devMode ? "development" : "embedded"}});

  // 12. Run until quit. Calls still running hold references to the services
  // above: they finish (and queued ones are dropped) before anything is torn down.
  int rc = backend->run();
  tasks.shutdown();
  if (rc != 0) log::fatal("application ended with an error", {{"status", std::to_string(rc)}});
  return 0;
}
