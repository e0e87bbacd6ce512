#pragma once
// Closing the window keeps the program running in the tray.
#include <atomic>
#include <string_view>

#include "platform/platform.h"

namespace korvaz::app {

// Window-closing hook: with the quitting flag clear the close is cancelled and
// the window hidden (macOS: the app hidden when full screen, else minimised).
void closeToTray(platform::ClosingEvent& e, const std::atomic<bool>& quitting, std::string_view os,
                 platform::Window& window, platform::Application& app);

}  // namespace korvaz::app
