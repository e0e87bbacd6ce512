// A D-Bus interface that lets the desktop tests ask the running program what
// a user would see. Built only into test programs (CMake KORVAZ_TEST_CONTROL),
// and exported there only when KORVAZ_TEST_CONTROL=1.
#include <cstdlib>
#include <cstring>

#include "common/guard.h"
#include "common/log.h"
#include "platform/gtk/backend.h"
#include "platform/gtk/handles.h"
#include "platform/gtk/window.h"

namespace korvaz::platform::gtk {
namespace {

// The interface the desktop tests call: State returns the window's state as JSON text, Eval runs a
// script body and returns its result, and Emit hands a named event with a JSON payload to the app.
const char* kIntrospection = R"XML(<node>
  <interface name="com.korvaz.desktop.Test">
    <method name="State"><arg type="s" name="json" direction="out"/></method>
    <method name="Eval"><arg type="s" name="body" direction="in"/><arg type="s" name="json" direction="out"/></method>
    <method name="Emit"><arg type="s" name="name" direction="in"/><arg type="s" name="json" direction="in"/></method>
  </interface>
</node>)XML";

void handleCall(const gchar* method, GVariant* params, GDBusMethodInvocation* inv, GtkApp* app);

// GDBus method handler, where self is the GtkApp passed as user data at registration in
// exportTestControl.
void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
            GDBusMethodInvocation* inv, gpointer self) {
  // When guarded returns false, the caller still gets a Failed reply, so the invocation is not
  // left unanswered.
  if (!guarded("test control", [&] { handleCall(method, params, inv, static_cast<GtkApp*>(self)); }))
    g_dbus_method_invocation_return_dbus_error(inv, "com.korvaz.desktop.Test.Failed", "internal error");
}

void handleCall(const gchar* method, GVariant* params, GDBusMethodInvocation* inv, GtkApp* app) {
  // Every method needs the main window, so without one each call gets the NoWindow error.
  auto* window = app->mainWindow();
  if (!window) {
    g_dbus_method_invocation_return_dbus_error(inv, "com.korvaz.desktop.Test.NoWindow", "no window");
    return;
  }
  if (std::strcmp(method, "State") == 0) {
    g_dbus_method_invocation_return_value(inv, g_variant_new("(s)", window->state().dump().c_str()));
  } else if (std::strcmp(method, "Eval") == 0) {
    const gchar* body = nullptr;
    // "&s" borrows the string stored inside params rather than copying it.
    g_variant_get(params, "(&s)", &body);
    // The reply is sent from the callback, so the D-Bus call stays pending until the script has
    // finished.
    window->evaluate(body, [inv](bool ok, std::string out) {
      if (ok)
        g_dbus_method_invocation_return_value(inv, g_variant_new("(s)", out.c_str()));
      else
        g_dbus_method_invocation_return_dbus_error(inv, "com.korvaz.desktop.Test.ScriptError", out.c_str());
    });
  } else if (std::strcmp(method, "Emit") == 0) {
    const gchar *name = nullptr, *json = nullptr;
    g_variant_get(params, "(&s&s)", &name, &json);
    app->EmitEvent(name, Json::parse(json, nullptr, false));
    // Emit has no out arguments, so the reply carries no value.
    g_dbus_method_invocation_return_value(inv, nullptr);
  }
}

void exportTestControl(GtkApp& app) {
  // Only the exact value "1" exports the interface; an unset variable or any other value, such as
  // "true", leaves it off.
  const char* flag = std::getenv("KORVAZ_TEST_CONTROL");
  if (!flag || std::strcmp(flag, "1") != 0) return;
  // Uses the application's own bus connection, and exports nothing when the application has none.
  GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app.native()));
  if (!bus) return;
  // Parsed once per process, and kept together with the vtable for as long as the registration
  // lasts.
  static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  static const GDBusInterfaceVTable vtable = {onCall, nullptr, nullptr, {}};
  GErrorHolder err;
  if (!g_dbus_connection_register_object(bus, "/com/korvaz/desktop/Test", info->interfaces[0], &vtable, &app, nullptr,
                                         err.out()))
    log::warn("test control unavailable", {{"error", err.message("")}});
}

}  // namespace

}  // namespace korvaz::platform::gtk

namespace korvaz::platform {

// The backend must be a GtkBackend, since static_cast does no runtime type check.
void exportTestControl(Backend& backend) { gtk::exportTestControl(static_cast<gtk::GtkBackend&>(backend).app()); }

}  // namespace korvaz::platform
