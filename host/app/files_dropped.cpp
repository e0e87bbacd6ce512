/*
 * Reads the dropped paths and the drop zone from a drop context, stores the paths through
 * setDropped, then emits the files-dropped event naming the zone.
 */
#include "app/files_dropped.h"

#include "bridge/host_events.h"

namespace korvaz::app {

void relayFilesDropped(const platform::Json& context, const std::function<void(std::vector<std::string>)>& setDropped,
                       platform::Application& app) {
  auto files = context.find("droppedFiles");
  if (files == context.end() || !files->is_array() || files->empty()) return;
  std::vector<std::string> paths;
  for (const auto& f : *files) {
    if (!f.is_string()) return;  // only a list of strings is used
    paths.push_back(f.get<std::string>());
  }
  // Reached only when every element is a string, so a mixed list stores and emits nothing; storing
  // comes before the event.
  setDropped(std::move(paths));
  std::string target;
  auto details = context.find("dropTargetDetails");
  if (details != context.end() && details->is_object()) {
    auto attrs = details->find("attributes");
    if (attrs != details->end() && attrs->is_object()) {
      auto t = attrs->find("data-file-drop-target");
      // The target stays empty when any level is missing or has the wrong type.
      if (t != attrs->end() && t->is_string()) target = t->get<std::string>();
    }
  }
  app.EmitEvent(bridge::events::kFilesDropped, {{"target", target}});
}

}  // namespace korvaz::app
