// The Linux dock service, the tray adapter and the delayed main-thread call
// the window hooks use.
#include "platform/gtk/gtk_app.h"
#include "platform/gtk/shell_services.h"

#include "common/guard.h"

namespace korvaz::platform::gtk {

void afterDelay(std::chrono::milliseconds delay, std::function<void()> fn) {
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, guint(delay.count()),
      [](gpointer p) -> gboolean {
        guarded("delayed call", *static_cast<std::function<void()>*>(p));
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)), [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

Status LinuxDock::SetBadge(const std::string& label) {
  std::lock_guard lock(mu_);
  label_ = label;
  return {};
}

Status LinuxDock::RemoveBadge() {
  std::lock_guard lock(mu_);
  label_.clear();
  return {};
}

std::string LinuxDock::label() const {
  std::lock_guard lock(mu_);
  return label_;
}

void MainThreadTray::SetTemplateIcon(const std::vector<std::uint8_t>& png) {
  dispatchMain([this, png] {
    if (png == shown_) return;
    shown_ = png;
    tray_.SetTemplateIcon(png);
  });
}

}  // namespace korvaz::platform::gtk
