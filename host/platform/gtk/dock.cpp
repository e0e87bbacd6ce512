// The Linux dock service: it remembers the label the shell last applied.
#include "platform/gtk/shell_services.h"

namespace korvaz::platform::gtk {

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

}  // namespace korvaz::platform::gtk
