#pragma once
// Owning handles for GLib values, so every way out of a function releases
// what it took: GObject references, GError reports and g_free'd memory.
#include <glib-object.h>

#include <memory>

namespace korvaz::platform::gtk {

struct GObjectUnref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
// Owns one reference.
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes a reference of its own to a borrowed object.
template <class T>
GObjectPtr<T> retained(T* object) {
  if (object) g_object_ref(object);
  return GObjectPtr<T>(object);
}

struct GFreeDeleter {
  void operator()(gpointer p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

struct GStrvDeleter {
  void operator()(gchar** v) const { g_strfreev(v); }
};
using GStrvPtr = std::unique_ptr<gchar*, GStrvDeleter>;

// The error a GLib call reports through its GError** parameter:
//   GErrorHolder err; if (!call(..., err.out())) log(err.message("why"));
class GErrorHolder {
 public:
  GErrorHolder() = default;
  GErrorHolder(const GErrorHolder&) = delete;
  GErrorHolder& operator=(const GErrorHolder&) = delete;
  ~GErrorHolder() {
    if (e_) g_error_free(e_);
  }
  GError** out() { return &e_; }
  explicit operator bool() const { return e_ != nullptr; }
  const char* message(const char* fallback = "unknown") const { return e_ && e_->message ? e_->message : fallback; }

 private:
  GError* e_ = nullptr;
};

}  // namespace korvaz::platform::gtk
