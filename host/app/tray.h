#pragma once
// The tray's menu labels in the user's language, and the adapter that lets
// the native shell change the tray icon from any thread.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "shell/interfaces.h"

namespace korvaz::app {

struct TrayLabelSet {
  std::string open;
  std::string quit;
};

// By the locale's language ("tr_TR.UTF-8" -> Turkish); English otherwise.
TrayLabelSet trayLabels(std::string_view locale);

// Hands tray icon changes from any thread to the main thread, which owns the
// tray; an icon equal to the one shown is not set again.
class MainThreadTray : public shell::Tray {
 public:
  // shown: the icon the tray already carries.
  MainThreadTray(platform::Application& app, platform::TrayIcon& tray, std::vector<std::uint8_t> shown)
      : app_(app), tray_(tray), shown_(std::move(shown)) {}
  void SetTemplateIcon(const std::vector<std::uint8_t>& png) override;

 private:
  platform::Application& app_;
  platform::TrayIcon& tray_;
  std::vector<std::uint8_t> shown_;  // main thread only
};

}  // namespace korvaz::app
