/*
 * A set quitting flag lets the close proceed; otherwise it is cancelled and the window hidden, or
 * on macOS minimised, or the app hidden when full screen.
 */
#include "app/close_to_tray.h"

namespace korvaz::app {

void closeToTray(platform::ClosingEvent& e, const std::atomic<bool>& quitting, std::string_view os,
                 platform::Window& window, platform::Application& app) {
  if (quitting.load()) return;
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

}  // namespace korvaz::app
