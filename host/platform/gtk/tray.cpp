#include <libayatana-appindicator/app-indicator.h>

#include <cairo.h>
#include <glib/gstdio.h>

#include <cmath>
#include <cstdio>

#include "platform/gtk/gtk_app.h"

namespace korvaz::platform::gtk {

struct GtkTray::Impl {
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  std::string dir;
  int serial = 0;
};

GtkTray::GtkTray(std::string id) : impl_(std::make_unique<Impl>()) {
  impl_->dir = privateRuntimeDir();
  impl_->indicator = app_indicator_new(id.c_str(), "", APP_INDICATOR_CATEGORY_COMMUNICATIONS);
  app_indicator_set_status(impl_->indicator, APP_INDICATOR_STATUS_ACTIVE);
}

GtkTray::~GtkTray() {
  if (impl_->indicator) g_object_unref(impl_->indicator);
}

void GtkTray::SetIcon(const std::vector<std::uint8_t>& png) {
  // The indicator takes icons by file; each change gets a new name so hosts
  // that cache by name see it.
  std::string path = impl_->dir + "/tray-" + std::to_string(++impl_->serial) + ".png";
  GError* err = nullptr;
  if (!g_file_set_contents(path.c_str(), reinterpret_cast<const char*>(png.data()), gssize(png.size()), &err)) {
    if (err) g_error_free(err);
    return;
  }
  app_indicator_set_icon_full(impl_->indicator, path.c_str(), "Korvaz");
  if (impl_->serial > 2) {
    std::string old = impl_->dir + "/tray-" + std::to_string(impl_->serial - 2) + ".png";
    g_unlink(old.c_str());
  }
}

void GtkTray::SetTemplateIcon(const std::vector<std::uint8_t>& png) { SetIcon(png); }

void GtkTray::SetTooltip(const std::string& text) { app_indicator_set_title(impl_->indicator, text.c_str()); }

void GtkTray::SetMenu(std::vector<MenuItem> items) {
  items_ = std::move(items);
  impl_->menu = gtk_menu_new();
  GtkWidget* first = nullptr;
  for (auto& item : items_) {
    GtkWidget* w;
    if (item.label.empty()) {
      w = gtk_separator_menu_item_new();
    } else {
      w = gtk_menu_item_new_with_label(item.label.c_str());
      g_signal_connect(w, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer fn) {
                         (*static_cast<std::function<void()>*>(fn))();
                       }),
                       &item.onClick);
      if (!first) first = w;
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(impl_->menu), w);
  }
  gtk_widget_show_all(impl_->menu);
  app_indicator_set_menu(impl_->indicator, GTK_MENU(impl_->menu));
  // StatusNotifier hosts send the secondary activation (middle click) here;
  // the primary click opens the menu, whose first item focuses the window.
  if (first) app_indicator_set_secondary_activate_target(impl_->indicator, first);
}

std::vector<std::uint8_t> drawTrayIcon(bool dot) {
  const int size = 44;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  // A speech bubble: rounded body with a tail at the lower left.
  double x = 5, y = 7, w = 34, h = 24, r = 7;
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_line_to(cr, x + 16, y + h);
  cairo_line_to(cr, x + 7, y + h + 8);
  cairo_line_to(cr, x + 8, y + h);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
  cairo_fill(cr);
  if (dot) {
    // Clear a ring around the dot so it reads against the glyph.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_arc(cr, size - 9.5, size - 9.5, 10, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_arc(cr, size - 9.5, size - 9.5, 7.5, 0, 2 * M_PI);
    cairo_fill(cr);
  }
  cairo_destroy(cr);
  std::vector<std::uint8_t> out;
  cairo_surface_write_to_png_stream(
      s,
      [](void* closure, const unsigned char* data, unsigned int len) {
        auto* v = static_cast<std::vector<std::uint8_t>*>(closure);
        v->insert(v->end(), data, data + len);
        return CAIRO_STATUS_SUCCESS;
      },
      &out);
  cairo_surface_destroy(s);
  return out;
}

}  // namespace korvaz::platform::gtk
