// NativeShell's badge: the last label the client asked for, whether it is
// known to be on screen, and the attention request when the count grew.
#include "shell/badge.h"

#include <charconv>

#include "common/text.h"
#include "shell/shell.h"

namespace korvaz::shell {

Status CurrentWindowBadger::SetBadge(const std::string& label) {
  if (!hasWindow_()) return fail("badge: no active window yet");
  return dock_->SetBadge(label);
}

Status CurrentWindowBadger::RemoveBadge() {
  if (!hasWindow_()) return fail("badge: no active window yet");
  return dock_->RemoveBadge();
}

std::int64_t badgeCount(std::string_view label) {
  const std::string trimmed = trim(label);
  label = trimmed;
  if (label.ends_with('+')) label.remove_suffix(1);
  if (label.starts_with('+')) label.remove_prefix(1);  // an explicit sign is a number too
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(label.data(), label.data() + label.size(), n, 10);
  if (label.empty() || ec != std::errc() || end != label.data() + label.size() || n < 0) return 0;
  return n;
}

bool wantsAttention(std::string_view oldLabel, std::string_view newLabel) {
  return badgeCount(newLabel) > badgeCount(oldLabel);
}

Status NativeShell::applyBadge(const std::string& label) {
  if (tray_) tray_->SetTemplateIcon(label.empty() ? trayIconPlain_ : trayIconDot_);
  if (d_.launcher) {
    auto count = badgeCount(label);
    (void)d_.launcher->SetCount(count, count > 0);  // best effort: the badge itself decides the answer
  }
  if (!d_.badger) return {};
  return label.empty() ? d_.badger->RemoveBadge() : d_.badger->SetBadge(label);
}

Status NativeShell::SetBadge(const std::string& label) {
  std::string previous;
  {
    std::lock_guard lock(badgeMu_);
    previous = badgeLabel_;
    bool wasApplied = badgeApplied_;
    badgeLabel_ = label;
    if (label == previous && wasApplied) return {};
  }
  if (d_.attention && wantsAttention(previous, label)) d_.attention->RequestAttention();
  Status applied = applyBadge(label);
  {
    std::lock_guard lock(badgeMu_);
    // A newer label may have replaced ours meanwhile; our outcome says nothing about it.
    if (badgeLabel_ == label) badgeApplied_ = applied.ok();
  }
  return applied;
}

void NativeShell::ReapplyBadge() {
  std::string label;
  {
    std::lock_guard lock(badgeMu_);
    label = badgeLabel_;
  }
  Status applied = applyBadge(label);
  std::lock_guard lock(badgeMu_);
  if (badgeLabel_ == label) badgeApplied_ = applied.ok();
}

void NativeShell::RetryBadge() {
  bool applied;
  {
    std::lock_guard lock(badgeMu_);
    applied = badgeApplied_;
  }
  if (!applied) ReapplyBadge();
}

}  // namespace korvaz::shell
