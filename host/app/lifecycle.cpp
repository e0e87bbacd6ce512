/*
 * Holds the host's lifecycle rules: the locale and tray labels, the urgency-hint choice, the
 * running OS, close-to-tray, the files-dropped relay and the host adapter. The adapter's attention
 * request reuses the urgency check, and its options default to the compile-time OS name.
 */
#include "app/lifecycle.h"

#include <algorithm>
#include <cctype>

namespace korvaz::app {

std::string systemLocale(const std::function<const char*(const char*)>& getenv) {
  // The order sets precedence; a null or empty value counts as unset, and "" is returned when all
  // three are.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = getenv(name);
    if (v && *v) return v;
  }
  return "";
}

TrayLabelSet TrayLabels(std::string_view locale) {
  std::string l(locale);
  std::transform(l.begin(), l.end(), l.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  // Lower-cased, then cut at the first _, - or ., so "tr_TR.UTF-8" becomes "tr"; a locale with
  // none of these is kept whole.
  l = l.substr(0, l.find_first_of("_-."));
  if (l == "tr") return {"Korvaz'ı Aç", "Çıkış"};
  // Any other language, the empty locale included, gets the English pair.
  return {"Open Korvaz", "Quit"};
}

bool wantsUrgencyHint(std::string_view desktop) {
  std::size_t pos = 0;
  while (pos <= desktop.size()) {
    auto colon = desktop.find(':', pos);
    auto part = desktop.substr(pos, colon == std::string_view::npos ? std::string_view::npos : colon - pos);
    std::string p(part);
    auto a = p.find_first_not_of(" \t\r\n");
    auto z = p.find_last_not_of(" \t\r\n");
    // An all-blank part becomes empty; otherwise the span from the first to the last non-blank
    // character is kept, then upper-cased for the match.
    p = a == std::string::npos ? "" : p.substr(a, z - a + 1);
    std::transform(p.begin(), p.end(), p.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    // " ubuntu:gnome" returns false at the second part; "X:" ends on an empty last part and
    // returns true.
    if (p == "KDE" || p == "GNOME" || p == "UNITY") return false;
    if (colon == std::string_view::npos) break;
    pos = colon + 1;
  }
  return true;
}

// Chosen at compile time; anything neither Windows nor Apple counts as linux.
std::string_view runningOS() {
#if defined(_WIN32)
  return "windows";
#elif defined(__APPLE__)
  return "darwin";
#else
  return "linux";
#endif
}

void closeToTray(platform::ClosingEvent& e, const std::atomic<bool>& quitting, std::string_view os,
                 platform::Window& window, platform::Application& app) {
  if (quitting.load()) return;
  // Cancelled only when not quitting, so a quit or restart that set the flag closes for real.
  e.Cancel();
  if (os == "darwin") {
    if (window.IsFullscreen())
      app.Hide();
    else
      window.Minimise();
    return;
  }
  window.Hide();
}

void relayFilesDropped(const platform::Json& context, const std::function<void(std::vector<std::string>)>& setDropped,
                       platform::Application& app) {
  auto files = context.find("droppedFiles");
  // An absent, non-array or empty list leaves both the stored paths and the client untouched.
  if (files == context.end() || !files->is_array() || files->empty()) return;
  std::vector<std::string> paths;
  for (const auto& f : *files) {
    if (!f.is_string()) return;  // only a list of strings is used
    paths.push_back(f.get<std::string>());
  }
  setDropped(std::move(paths));
  std::string target;
  auto details = context.find("dropTargetDetails");
  if (details != context.end() && details->is_object()) {
    auto attrs = details->find("attributes");
    if (attrs != details->end() && attrs->is_object()) {
      auto t = attrs->find("data-file-drop-target");
      if (t != attrs->end() && t->is_string()) target = t->get<std::string>();
    }
  }
  app.EmitEvent("korvaz:files-dropped", {{"target", target}});
}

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
  // An empty runTask falls back to running the work inline.
  if (!o_.runTask) o_.runTask = [](std::function<void()> fn) { fn(); };
}

void HostAdapter::FocusMainWindow() {
  if (!app_ || !window_) return;
  auto* window = window_;
  auto* app = app_;
  o_.runTask([window] { window->ExecJS(kExitFullscreenScript); });
  app->DispatchMain([app, window] {
    app->Show();
    // In full screen the window is only focused; otherwise it is shown, restored if minimised,
    // then focused.
    if (!window->IsFullscreen()) {
      window->Show();
      if (window->IsMinimised()) window->Restore();
    }
    window->Focus();
  });
}

void HostAdapter::EmitNotificationClicked(const std::string& id) {
  if (app_) app_->EmitEvent("korvaz:notification-clicked", {{"id", id}});
}

Status HostAdapter::OpenURL(const std::string& url) {
  // Fails with a status before attach; afterwards the platform's own status is returned.
  if (!app_) return fail("application not started");
  return app_->OpenURL(url);
}

void HostAdapter::RequestAttention() {
  if (!app_ || !window_) return;
  auto* window = window_;
  auto os = o_.os;
  // Evaluated on the calling thread; the main-thread closure gets copies and skips a focused
  // window.
  bool urgency = wantsUrgencyHint(o_.desktop);
  app_->DispatchMain([window, os, urgency] {
    if (window->IsFocused()) return;
    if (os == "linux" && urgency) window->SetUrgencyHint(true);
    // Windows flashes the taskbar button; that backend is not built here.
  });
}


}  // namespace korvaz::app
