/*
 * Chooses the tray's menu labels by locale, and applies tray icon changes on the main thread only
 * when the icon differs.
 */
#include "app/tray.h"

#include "common/text.h"

namespace korvaz::app {

TrayLabelSet trayLabels(std::string_view locale) {
  std::string l = lower(locale);
  // Cuts at the first "_", "-" or ".": "tr_TR.UTF-8" gives "tr"; with no separator the string
  // stays whole.
  l = l.substr(0, l.find_first_of("_-."));
  if (l == "tr") return {"Korvaz'ı Aç", "Çıkış"};
  return {"Open Korvaz", "Quit"};
}

void MainThreadTray::SetTemplateIcon(const std::vector<std::uint8_t>& png) {
  app_.DispatchMain([this, png] {
    if (png == shown_) return;
    shown_ = png;
    tray_.SetTemplateIcon(png);
  });
}

}  // namespace korvaz::app
