#pragma once
// The badge adapter and the seam for the Windows taskbar overlay.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "shell/interfaces.h"

namespace korvaz::shell {

// Forwards to the dock service only once the framework knows a current
// window; before that the label stays pending in NativeShell and the window
// hooks re-apply it.
class CurrentWindowBadger : public Badger {
 public:
  CurrentWindowBadger(Badger* dock, std::function<bool()> hasWindow) : dock_(dock), hasWindow_(std::move(hasWindow)) {}
  Status SetBadge(const std::string& label) override;
  Status RemoveBadge() override;

 private:
  Badger* dock_;
  std::function<bool()> hasWindow_;
};

// The taskbar overlay's look, fixed at start-up. Only the Windows dock
// service draws it (a 32x32 disc with the label, set as the taskbar button's
// overlay icon); on Linux the launcher entry and the tray dot carry the badge.
struct BadgeAppearance {
  struct Rgba {
    std::uint8_t r, g, b, a;
  };
  Rgba text{255, 255, 255, 255};
  Rgba background{255, 0, 0, 255};
  std::string fontFile = "segoeuib.ttf";
  int pointsOneByte = 18;  // a single-byte label
  int pointsLonger = 14;

  int points(const std::string& label) const { return label.size() == 1 ? pointsOneByte : pointsLonger; }
};

// Where a Windows dock service finds its badge font: each name is looked up
// in the system fonts folder, the user's fonts folder, then the machine's and
// the user's font registry values. A backend that has no fonts answers
// nullopt and the dock draws a plain dot instead of the text.
class FontLocator {
 public:
  virtual ~FontLocator() = default;
  virtual std::optional<std::string> find(const std::string& fileName) = 0;
};

}  // namespace korvaz::shell
