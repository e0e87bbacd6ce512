// The launcher-entry count: docks and launchers that follow this protocol
// listen for "Update" on the session bus and show the count on our icon.
#include "common/log.h"
#include "platform/gtk/handles.h"
#include "platform/gtk/shell_services.h"

namespace korvaz::platform::gtk {
namespace {

constexpr const char* kInterface = "com.canonical.Unity.LauncherEntry";
constexpr const char* kPath = "/com/korvaz/desktop/LauncherEntry";
constexpr const char* kIntrospection = R"XML(<node>
  <interface name="com.canonical.Unity.LauncherEntry">
    <method name="Query">
      <arg type="s" name="app_uri" direction="out"/>
      <arg type="a{sv}" name="properties" direction="out"/>
    </method>
    <signal name="Update">
      <arg type="s" name="app_uri"/>
      <arg type="a{sv}" name="properties"/>
    </signal>
  </interface>
</node>)XML";

}  // namespace

std::unique_ptr<UnityLauncher> UnityLauncher::create(std::string appUri) {
  GErrorHolder err;
  // The shared session connection: the same one the application holds for
  // its single-instance name, alive for the whole run.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, err.out());
  if (!bus) {
    log::warn("launcher count unavailable", {{"error", err.message("no session bus")}});
    return nullptr;
  }
  return std::unique_ptr<UnityLauncher>(new UnityLauncher(bus, std::move(appUri)));
}

UnityLauncher::UnityLauncher(GDBusConnection* bus, std::string appUri) : bus_(bus), appUri_(std::move(appUri)) {
  static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  static const GDBusInterfaceVTable vtable = {onCall, nullptr, nullptr, {}};
  GErrorHolder err;
  registration_ =
      g_dbus_connection_register_object(bus_, kPath, info->interfaces[0], &vtable, this, nullptr, err.out());
  if (!registration_) {
    // Docks started after us then see the count with the next change only.
    log::warn("launcher query unavailable", {{"error", err.message("")}});
  }
}

UnityLauncher::~UnityLauncher() {
  if (registration_) g_dbus_connection_unregister_object(bus_, registration_);
  g_object_unref(bus_);
}

GVariant* UnityLauncher::properties() const {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&b, "{sv}", "count", g_variant_new_int64(count_.load()));
  g_variant_builder_add(&b, "{sv}", "count-visible", g_variant_new_boolean(visible_.load()));
  return g_variant_builder_end(&b);
}

Status UnityLauncher::SetCount(std::int64_t count, bool visible) {
  count_ = count;
  visible_ = visible;
  GErrorHolder err;
  // Emitting on a connection is safe from any thread.
  if (!g_dbus_connection_emit_signal(bus_, nullptr, kPath, kInterface, "Update",
                                     g_variant_new("(s@a{sv})", appUri_.c_str(), properties()), err.out()))
    return fail(err.message("cannot emit the launcher update"));
  return {};
}

void UnityLauncher::clear() {
  (void)SetCount(0, false);
  g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
}

void UnityLauncher::onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                           GDBusMethodInvocation* inv, gpointer self) {
  auto* l = static_cast<UnityLauncher*>(self);
  if (g_strcmp0(method, "Query") == 0)
    g_dbus_method_invocation_return_value(inv, g_variant_new("(s@a{sv})", l->appUri_.c_str(), l->properties()));
  else
    g_dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.DBus.Error.UnknownMethod", "unknown method");
}

}  // namespace korvaz::platform::gtk
