// What the view may show: only the app. A top-level response from elsewhere,
// a failed load of another address and any new-window request open in the
// user's browser instead; frames may still load other origins (plugins).
#include "common/guard.h"
#include "common/log.h"
#include "common/url.h"
#include "platform/gtk/app.h"
#include "platform/gtk/window.h"

namespace korvaz::platform::gtk {
namespace {

std::string requestedUri(WebKitPolicyDecision* decision) {
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  return webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
}

}  // namespace

void GtkWindowImpl::installNavigationPolicy() {
  g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(onLoadFailed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(onWebProcessCrash), this);
}

gboolean GtkWindowImpl::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                       gpointer self) {
  gboolean handled = FALSE;
  guarded("navigation policy", [&] { handled = static_cast<GtkWindowImpl*>(self)->decide(decision, type); });
  return handled;
}

gboolean GtkWindowImpl::decide(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  auto* w = this;
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      std::string uri = requestedUri(decision);
      webkit_policy_decision_ignore(decision);
      w->openOutside(uri);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      std::string uri = requestedUri(decision);
      // Frames ask here too and must reach other origins (plugins), so the
      // top-level rule is applied to the response below; only schemes the
      // view cannot show go straight to the system.
      if (schemeOf(uri) != "mailto") return FALSE;
      webkit_policy_decision_ignore(decision);
      w->openOutside(uri);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* rd = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_main_frame_main_resource(rd)) return FALSE;
      std::string uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(rd));
      if (w->app_.pageAccess().admits(uri)) return FALSE;
      // The window only ever shows the app; the page stays as it was.
      webkit_policy_decision_ignore(decision);
      w->openOutside(uri);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

void GtkWindowImpl::openOutside(const std::string& uri) {
  auto scheme = schemeOf(uri);
  if (scheme != "http" && scheme != "https" && scheme != "mailto") return;
  if (auto s = app_.OpenURL(uri); !s.ok()) log::warn("open external link failed", {{"error", s.error()}});
}

gboolean GtkWindowImpl::onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*, gpointer self) {
  // A top-level address elsewhere that could not be reached never got to the
  // response check: hand it to the browser too, and show no error page.
  auto* w = static_cast<GtkWindowImpl*>(self);
  if (!uri || w->app_.pageAccess().admits(uri)) return FALSE;
  guarded("failed load", [&] { w->openOutside(uri); });
  return TRUE;
}

gboolean GtkWindowImpl::onWebProcessCrash(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
  log::warn("web process ended", {{"reason", std::to_string(int(reason))}});
  webkit_web_view_reload(view);
  return FALSE;
}

}  // namespace korvaz::platform::gtk
