/*
 * Carries out shell requests on the attached application and window: focus, notification clicks,
 * opening links and attention. Before attach each method does nothing, or fails, and window work
 * is queued to the main thread through DispatchMain.
 */
#include "app/host_adapter.h"

#include "app/attention.h"
#include "bridge/host_events.h"

namespace korvaz::app {

const char* const kExitFullscreenScript = R"JS((function () {
  try {
    var d = document;
    if (d.fullscreenElement && d.exitFullscreen) { d.exitFullscreen().catch(function () {}); }
    else if (d.webkitFullscreenElement && d.webkitExitFullscreen) { d.webkitExitFullscreen(); }
    else if (d.mozFullScreenElement && d.mozCancelFullScreen) { d.mozCancelFullScreen(); }
    else if (d.msFullscreenElement && d.msExitFullscreen) { d.msExitFullscreen(); }
  } catch (e) {}
})();)JS";

HostAdapter::HostAdapter(Options o) : o_(std::move(o)) {
  // Without a task runner, work runs inline on the calling thread.
  if (!o_.runTask) o_.runTask = [](std::function<void()> fn) { fn(); };
}

void HostAdapter::FocusMainWindow() {
  if (!app_ || !window_) return;
  auto* window = window_;
  auto* app = app_;
  // The pointers are copied into the closures; the script goes through runTask, which may run it
  // on another task, apart from the main-thread closure below.
  o_.runTask([window] { window->ExecJS(kExitFullscreenScript); });
  app->DispatchMain([app, window] {
    app->Show();
    // A full-screen window is only focused; otherwise it is shown and, if minimised, restored
    // first.
    if (!window->IsFullscreen()) {
      window->Show();
      if (window->IsMinimised()) window->Restore();
    }
    window->Focus();
  });
}

void HostAdapter::EmitNotificationClicked(const std::string& id) {
  if (app_) app_->EmitEvent(bridge::events::kNotificationClicked, {{"id", id}});
}

Status HostAdapter::OpenURL(const std::string& url) {
  if (!app_) return fail("application not started");
  return app_->OpenURL(url);
}

void HostAdapter::RequestAttention() {
  if (!app_ || !window_) return;
  auto* window = window_;
  auto os = o_.os;
  // The desktop is checked on the calling thread; the closure does nothing when the window already
  // has focus.
  bool urgency = wantsUrgencyHint(o_.desktop);
  app_->DispatchMain([window, os, urgency] {
    if (window->IsFocused()) return;
    if (os == "linux" && urgency) window->SetUrgencyHint(true);
    // Windows flashes the taskbar button; that backend is not built here.
  });
}

}  // namespace korvaz::app
