#pragma once
// The host's lifecycle rules: locale labels, attention, close-to-tray, focus,
// the files-dropped relay and the host adapter. Everything here talks to the
// platform only through its interfaces.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/bridge.h"
#include "platform/platform.h"
#include "shell/interfaces.h"

namespace korvaz::app {

struct TrayLabelSet {
  std::string open;
  std::string quit;
};

// First non-empty of LC_ALL, LC_MESSAGES, LANG; `getenv` is injectable.
std::string systemLocale(const std::function<const char*(const char*)>& getenv);
TrayLabelSet TrayLabels(std::string_view locale);

bool wantsUrgencyHint(std::string_view desktop);

// "windows", "darwin", "linux", ...
std::string_view runningOS();

// Window-closing hook: with the quitting flag clear the close is cancelled and
// the window hidden (macOS: the app hidden when full screen, else minimised).
void closeToTray(platform::ClosingEvent& e, const std::atomic<bool>& quitting, std::string_view os,
                 platform::Window& window, platform::Application& app);

// The files-dropped relay: keeps the paths in the shell and tells the client
// which drop zone received them.
void relayFilesDropped(const platform::Json& context, const std::function<void(std::vector<std::string>)>& setDropped,
                       platform::Application& app);

// Leaves document full screen when an element holds it; failures ignored.
extern const char* const kExitFullscreenScript;

// The host adapter: one instance, fields set once the application and the
// window exist.
class HostAdapter : public shell::Host, public shell::Attention {
 public:
  struct Options {
    std::string os{runningOS()};
    std::string desktop;  // XDG_CURRENT_DESKTOP
    // Runs work on a task of its own (the host's task pool); tests run it
    // inline, and so does an adapter given none.
    std::function<void(std::function<void()>)> runTask;
  };
  explicit HostAdapter(Options o);

  // Main thread only, like the two below.
  void attach(platform::Application* app, platform::Window* window) {
    app_ = app;
    window_ = window;
    currentWindowChanged();
  }
  // The window hooks call this when the toolkit's current window may have
  // changed (shown, activated).
  void currentWindowChanged() { currentWindow_ = app_ && app_->HasCurrentWindow(); }

  void FocusMainWindow() override;
  void EmitNotificationClicked(const std::string& id) override;
  Status OpenURL(const std::string& url) override;
  void RequestAttention() override;
  // Any thread: the answer of the last main-thread look.
  bool hasCurrentWindow() const { return currentWindow_.load(); }

 private:
  Options o_;
  std::atomic<bool> currentWindow_{false};
  platform::Application* app_ = nullptr;
  platform::Window* window_ = nullptr;
};

}  // namespace korvaz::app
