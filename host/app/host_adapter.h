#pragma once
// The host adapter: what the native shell asks of the application and its
// window (focus, host events, the browser, attention), carried out on the
// main thread through the platform interfaces.
#include <atomic>
#include <functional>
#include <string>

#include "app/os.h"
#include "platform/platform.h"
#include "shell/interfaces.h"

namespace korvaz::app {

// Leaves document full screen when an element holds it; failures ignored.
extern const char* const kExitFullscreenScript;

// One instance; the application and the window are attached once they exist.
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
