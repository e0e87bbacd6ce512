// The bridge's transport: the relay script and the reply-based message
// handler in their own script world, host events into the page, and scripts
// run for the host. Who may call and what a call answers is decided in
// core (bridge/page_access.h); this file only carries the texts.
#include <memory>

#include "bridge/page_access.h"
#include "common/guard.h"
#include "common/utf8.h"
#include "platform/gtk/app.h"
#include "platform/gtk/handles.h"
#include "platform/gtk/window.h"

namespace korvaz::platform::gtk {

void GtkWindowImpl::installBridge(WebKitUserContentManager* ucm) {
  const std::string source = app_.pageAccess().relayScript();
  WebKitUserScript* script = webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                              bridge::kRelayWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, bridge::kHandlerName,
                                                                         bridge::kRelayWorld);
  const std::string signal = std::string("script-message-with-reply-received::") + bridge::kHandlerName;
  g_signal_connect(ucm, signal.c_str(), G_CALLBACK(onBridgeMessage), this);
}

gboolean GtkWindowImpl::onBridgeMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                        gpointer self) {
  auto* w = static_cast<GtkWindowImpl*>(self);
  bool handed = false;
  guarded("bridge call", [&] {
    // The address the view shows as the call arrives is the caller's.
    const char* uri = webkit_web_view_get_uri(w->view_);
    GCharPtr raw(jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr);
    std::string text = raw ? raw.get() : "";
    const bridge::Registry* services = w->app_.config().services;
    const bridge::PageAccess* access = &w->app_.pageAccess();
    const auto& runTask = w->app_.config().runTask;
    JSCContext* ctx = jsc_value_get_context(value);
    webkit_script_message_reply_ref(reply);
    g_object_ref(ctx);
    // Decoding, the call and encoding the answer all run on a pool task; the
    // main thread only hands the finished text back.
    auto task = [services, access, page = std::string(uri ? uri : ""), text = std::move(text), reply, ctx] {
      bridge::PageAnswer answer = access->answer(services, page, text);
      dispatchMain([answer = std::move(answer), reply, ctx]() mutable { sendAnswer(reply, ctx, std::move(answer)); });
    };
    if (!runTask || !runTask(task)) sendAnswer(reply, ctx, {false, "bridge: too many calls at once"});
    handed = true;
  });
  if (!handed) webkit_script_message_reply_return_error_message(reply, "bridge: internal error");
  return TRUE;
}

// Releases the references taken for the call.
void GtkWindowImpl::sendAnswer(WebKitScriptMessageReply* reply, JSCContext* ctx, bridge::PageAnswer answer) {
  guarded("bridge answer", [&] {
    if (answer.ok && answer.resource) {
      // {resource: address}: the relay hands the address to the caller, which fetches it.
      GObjectPtr<JSCValue> address(jsc_value_new_string(ctx, answer.text.c_str()));
      GObjectPtr<JSCValue> v(jsc_value_new_object(ctx, nullptr, nullptr));
      jsc_value_object_set_property(v.get(), "resource", address.get());
      webkit_script_message_reply_return_value(reply, v.get());
    } else if (answer.ok) {
      // The answer is already JSON text: handed over as one string, not escaped again.
      GBytes* bytes = g_bytes_new_static(answer.text.data(), answer.text.size());
      GObjectPtr<JSCValue> v(jsc_value_new_string_from_bytes(ctx, bytes));
      g_bytes_unref(bytes);
      std::string().swap(answer.text);  // the script engine holds its own copy now
      webkit_script_message_reply_return_value(reply, v.get());
    } else {
      webkit_script_message_reply_return_error_message(reply, answer.text.c_str());
    }
  });
  webkit_script_message_reply_unref(reply);
  g_object_unref(ctx);
}

void GtkWindowImpl::emitEvent(const std::string& name, const Json& data) {
  if (!showsApp()) return;
  ExecJS(bridge::eventScript(name, data));
}

void GtkWindowImpl::ExecJS(const std::string& script) {
  dispatchMain([this, script] {
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  });
}

void GtkWindowImpl::evaluate(const std::string& body, std::function<void(bool, std::string)> done) {
  auto* cb = new std::function<void(bool, std::string)>(std::move(done));
  webkit_web_view_call_async_javascript_function(
      view_, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        std::unique_ptr<std::function<void(bool, std::string)>> done(
            static_cast<std::function<void(bool, std::string)>*>(data));
        guarded("script result", [&] { finishEvaluate(source, res, *done); });
      },
      cb);
}

void GtkWindowImpl::finishEvaluate(GObject* source, GAsyncResult* res,
                                   const std::function<void(bool, std::string)>& done) {
  GErrorHolder err;
  GObjectPtr<JSCValue> v(
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res, err.out()));
  if (!v) {
    done(false, validUtf8(err.message("script failed")));
    return;
  }
  GCharPtr json(jsc_value_is_undefined(v.get()) ? nullptr : jsc_value_to_json(v.get(), 0));
  done(true, json ? json.get() : "null");
}

}  // namespace korvaz::platform::gtk
