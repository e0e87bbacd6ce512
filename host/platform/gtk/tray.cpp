#include <libayatana-appindicator/app-indicator.h>

#include <cairo.h>
#include <glib/gstdio.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "platform/gtk/app.h"
#include "platform/gtk/tray.h"

namespace korvaz::platform::gtk {

struct GtkTray::Impl {
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  std::string dir;
  int serial = 0;
};

namespace {

// Without a StatusNotifier host the indicator falls back to the legacy X11
// tray icon, which a Wayland display cannot have: there the fallback is
// turned off, so the icon waits for a host instead of failing on each change.
void keepFallbackToX11() {
  static const bool done = [] {
    GdkDisplay* display = gdk_display_get_default();
    if (display && std::string(G_OBJECT_TYPE_NAME(display)) == "GdkX11Display") return true;
    auto* klass = static_cast<AppIndicatorClass*>(g_type_class_ref(APP_INDICATOR_TYPE));
    klass->fallback = [](AppIndicator*) -> GtkStatusIcon* { return nullptr; };
    klass->unfallback = [](AppIndicator*, GtkStatusIcon*) {};
    g_type_class_unref(klass);
    return true;
  }();
  (void)done;
}

}  // namespace

GtkTray::GtkTray(std::string id) : impl_(std::make_unique<Impl>()) {
  keepFallbackToX11();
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
  GErrorHolder err;
  if (!g_file_set_contents(path.c_str(), reinterpret_cast<const char*>(png.data()), gssize(png.size()), err.out()))
    return;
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
      g_signal_connect(w, "activate",
                       G_CALLBACK(+[](GtkMenuItem*, gpointer fn) { (*static_cast<std::function<void()>*>(fn))(); }),
                       &item.onClick);
      if (!first) first = w;
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(impl_->menu), w);
  }
  gtk_widget_show_all(impl_->menu);
  app_indicator_set_menu(impl_->indicator, GTK_MENU(impl_->menu));
  if (first) {
    app_indicator_set_secondary_activate_target(impl_->indicator, first);
  }
}

void GtkTray::OnClick(std::function<void()> fn) {
  // The indicator reports no click on its icon: tray hosts open the menu on
  // the primary button, and the activation they send for the other button
  // runs the menu's first entry (the open item, see SetMenu). The handler is
  // kept for a backend whose tray reports clicks.
  click_ = std::move(fn);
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
  cairo_surface_flush(s);

  // Template icons are grey with alpha: the glyph is black and its coverage
  // lives in the alpha channel (cairo's pixels are premultiplied ARGB, so a
  // black pixel's alpha is its coverage).
  const unsigned char* pixels = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  std::vector<png_byte> grey(std::size_t(size) * size * 2);
  for (int yy = 0; yy < size; ++yy) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(pixels + std::size_t(yy) * stride);
    for (int xx = 0; xx < size; ++xx) {
      grey[(std::size_t(yy) * size + xx) * 2] = 0;
      grey[(std::size_t(yy) * size + xx) * 2 + 1] = png_byte(row[xx] >> 24);
    }
  }
  cairo_surface_destroy(s);

  std::vector<std::uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return {};
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t len) {
        auto* v = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
        v->insert(v->end(), data, data + len);
      },
      nullptr);
  png_set_IHDR(png, info, size, size, 8, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int yy = 0; yy < size; ++yy) png_write_row(png, &grey[std::size_t(yy) * size * 2]);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace korvaz::platform::gtk
