#pragma once
// Files dropped on the window: the shell keeps the paths, the client learns
// which drop zone received them.
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace korvaz::app {

// context: {"droppedFiles": [...], "dropTargetDetails": {"attributes": {...}}};
// anything but a non-empty list of strings is ignored.
void relayFilesDropped(const platform::Json& context, const std::function<void(std::vector<std::string>)>& setDropped,
                       platform::Application& app);

}  // namespace korvaz::app
