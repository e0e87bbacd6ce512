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

// Marks the drop zone under the point (class "file-drop-target-active"), or none when x < 0.
std::string markTargetScript(gint x, gint y) {
  return "var c = 'file-drop-target-active'; var t = " +
         (x < 0 ? std::string("null")
                : "(document.elementFromPoint(" + std::to_string(x) + "," + std::to_string(y) +
                      ") || document.body).closest('[data-file-drop-target]')") +
         "; document.querySelectorAll('.' + c).forEach(function (e) { if (e !== t) e.classList.remove(c); });"
         " if (t) t.classList.add(c); return null;";
}

}  // namespace

void GtkWindowImpl::installNativeDrop() {
  gtk_drag_dest_add_uri_targets(GTK_WIDGET(view_));
  // The file list arrives whenever the view asks for it (also while the pointer only moves over
  // the window); the drop itself is the "drag-drop" signal. A drop is announced once both are in.
  g_signal_connect(view_, "drag-data-received",
                   G_CALLBACK(+[](GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint,
                                  gpointer self) {
                     auto* w = static_cast<GtkWindowImpl*>(self);
                     guarded("file drop data", [&] {
                       auto files = droppedFiles(data);
                       if (!files) return;
                       if (w->drag_.context != context) w->drag_ = {context, std::nullopt, std::nullopt};
                       w->drag_.files = std::move(files);
                       w->announceDrop();
                     });
                   }),
                   this);
  // The zone under the pointer shows that it takes the files while the drag is over the window.
  g_signal_connect(view_, "drag-motion",
                   G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer self) -> gboolean {
                     auto* w = static_cast<GtkWindowImpl*>(self);
                     guarded("file drag", [&] { w->evaluate(markTargetScript(x, y), [](bool, std::string) {}); });
                     return FALSE;
                   }),
                   this);
  g_signal_connect(view_, "drag-leave", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, guint, gpointer self) {
                     auto* w = static_cast<GtkWindowImpl*>(self);
                     guarded("file drag", [&] { w->evaluate(markTargetScript(-1, -1), [](bool, std::string) {}); });
                   }),
                   this);
  // Connected handlers run before the view's own: answering FALSE leaves the drop to it.
  g_signal_connect(
      view_, "drag-drop",
      G_CALLBACK(+[](GtkWidget*, GdkDragContext* context, gint x, gint y, guint, gpointer self) -> gboolean {
        auto* w = static_cast<GtkWindowImpl*>(self);
        guarded("file drop", [&] {
          if (w->drag_.context != context) w->drag_ = {context, std::nullopt, std::nullopt};
          w->drag_.dropAt = std::make_pair(x, y);
          w->announceDrop();
        });
        return FALSE;
      }),
      this);
}

void GtkWindowImpl::announceDrop() {
  if (!drag_.files || !drag_.dropAt) return;
  Json files = std::move(*drag_.files);
  auto [x, y] = *drag_.dropAt;
  // Announced once; a later data answer of the same drag starts nothing.
  drag_.files.reset();
  drag_.dropAt.reset();
  evaluate(dropTargetScript(x, y), [this, files = std::move(files)](bool ok, std::string details) {
    Json ctx = {{"droppedFiles", files}};
    if (ok) {
      Json d = Json::parse(details, nullptr, false);
      if (d.is_object()) ctx["dropTargetDetails"] = d;
    }
    if (filesDropped_) filesDropped_(ctx);
  });
}

}  // namespace korvaz::platform::gtk
