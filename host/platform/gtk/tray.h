#pragma once
// The tray icon: a StatusNotifier item with a D-Bus menu (falls back to the
// legacy tray by itself when no StatusNotifier host runs, on X11 only).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace korvaz::platform::gtk {

class GtkTray : public TrayIcon {
 public:
  explicit GtkTray(std::string id);
  ~GtkTray() override;
  void SetIcon(const std::vector<std::uint8_t>& png) override;
  void SetTemplateIcon(const std::vector<std::uint8_t>& png) override;
  void SetTooltip(const std::string& text) override;
  void SetMenu(std::vector<MenuItem> items) override;
  void OnClick(std::function<void()> fn) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::function<void()> click_;
  std::vector<MenuItem> items_;
};

// 44x44 monochrome template icons drawn at start (plain and with the dot).
std::vector<std::uint8_t> drawTrayIcon(bool dot);

}  // namespace korvaz::platform::gtk
