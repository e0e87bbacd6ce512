// Native file drops: the file list is taken before the view handles the drop,
// then the page is asked which element lies under the drop point.
#include <optional>

#include "platform/gtk/app.h"
#include "platform/gtk/handles.h"
#include "platform/gtk/window.h"

#include "common/guard.h"

namespace korvaz::platform::gtk {
namespace {

// The dropped files' local paths; nullopt when the drop carries no list.
std::optional<Json> droppedFiles(GtkSelectionData* data) {
  GStrvPtr uris(gtk_selection_data_get_uris(data));
  if (!uris) return std::nullopt;
  Json files = Json::array();
  for (gchar** u = uris.get(); *u; ++u)
    if (GCharPtr path{g_filename_from_uri(*u, nullptr, nullptr)}) files.push_back(path.get());
  return files;
}

// The attributes of the drop zone (or the element) under the point.
std::string dropTargetScript(gint x, gint y) {
  return "var el = document.elementFromPoint(" + std::to_string(x) + "," + std::to_string(y) +
         "); if (!el) return null; var t = el.closest('[data-file-drop-target]') || el; var a = {};"
         " for (var i = 0; i < t.attributes.length; i++) a[t.attributes[i].name] = t.attributes[i].value;"
         " return {attributes: a};";
}

}  // namespace

void GtkWindowImpl::installNativeDrop() {
  gtk_drag_dest_add_uri_targets(GTK_WIDGET(view_));
  g_signal_connect(
      view_, "drag-data-received",
      G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gint x, gint y, GtkSelectionData* data, guint, guint, gpointer self) {
        auto* w = static_cast<GtkWindowImpl*>(self);
        guarded("file drop", [&] {
          auto files = droppedFiles(data);
          if (!files) return;
          w->evaluate(dropTargetScript(x, y), [w, files = *files](bool ok, std::string details) {
            Json ctx = {{"droppedFiles", files}};
            if (ok) {
              Json d = Json::parse(details, nullptr, false);
              if (d.is_object()) ctx["dropTargetDetails"] = d;
            }
            if (w->filesDropped_) w->filesDropped_(ctx);
          });
        });
      }),
      this);
}

}  // namespace korvaz::platform::gtk
