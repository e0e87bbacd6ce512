// Desktop notifications on libnotify. Each notification carries a "default"
// action: activating it (a click in most daemons) comes back through the
// response callback with the notification's identifier.
#include <libnotify/notify.h>

#include <future>
#include <list>
#include <string>
#include <vector>

#include "common/log.h"
#include "platform/gtk/app.h"
#include "platform/gtk/handles.h"
#include "platform/gtk/shell_services.h"
#include "shell/notification_text.h"

namespace korvaz::platform::gtk {

struct LibnotifyNotifier::State {
  std::string appName;
  std::string desktopEntry;
  std::mutex mu;
  std::function<void(const shell::NotificationResponse&)> onResponse;
  // Shown notifications stay referenced until the daemon closes them, so
  // their action can still fire. Main thread only.
  std::list<NotifyNotification*> live;
  // Asked of the service at the first notification, not at start-up: the
  // answer costs a bus round trip. Main thread only.
  bool askedMarkup = false;
  shell::BodyMarkup markup = shell::BodyMarkup::unknown;
};

namespace {

constexpr std::size_t kMaxLive = 200;

struct ActionData {
  std::weak_ptr<LibnotifyNotifier::State> state;
  shell::NotificationResponse response;
};

void onAction(NotifyNotification*, char*, gpointer user) {
  auto* data = static_cast<ActionData*>(user);
  auto state = data->state.lock();
  if (!state) return;
  std::function<void(const shell::NotificationResponse&)> cb;
  {
    std::lock_guard lock(state->mu);
    cb = state->onResponse;
  }
  if (cb) cb(data->response);
}

void forget(LibnotifyNotifier::State& s, NotifyNotification* n) {
  for (auto it = s.live.begin(); it != s.live.end(); ++it) {
    if (*it == n) {
      s.live.erase(it);
      // Released after the "closed" emission has finished with it.
      g_idle_add(
          +[](gpointer p) -> gboolean {
            g_object_unref(p);
            return G_SOURCE_REMOVE;
          },
          n);
      return;
    }
  }
}

// No answer (a bus error) leaves it unknown, and unknown escapes.
shell::BodyMarkup askMarkup() {
  GList* caps = notify_get_server_caps();
  if (!caps) return shell::BodyMarkup::unknown;
  std::vector<std::string> names;
  for (GList* c = caps; c; c = c->next)
    if (c->data) names.emplace_back(static_cast<const char*>(c->data));
  g_list_free_full(caps, g_free);
  return shell::bodyMarkupOf(names);
}

Status show(const std::shared_ptr<LibnotifyNotifier::State>& s, const shell::NotificationOptions& o) {
  if (!s->askedMarkup) {
    s->markup = askMarkup();
    s->askedMarkup = true;
  }
  // The service refuses text that is not UTF-8, which would lose the notification.
  const std::string title = shell::notificationTitle(o.title);
  const std::string body = shell::notificationBody(o.body, s->markup);
  NotifyNotification* n = notify_notification_new(title.c_str(), body.c_str(), nullptr);
  notify_notification_set_app_name(n, s->appName.c_str());
  notify_notification_set_hint(n, "desktop-entry", g_variant_new_string(s->desktopEntry.c_str()));
  if (o.silent) notify_notification_set_hint(n, "suppress-sound", g_variant_new_boolean(TRUE));
  auto* data = new ActionData{s, {.error = "", .id = o.id, .userInfo = o.data}};
  notify_notification_add_action(n, "default", "Open", onAction, data,
                                 [](gpointer p) { delete static_cast<ActionData*>(p); });
  std::weak_ptr<LibnotifyNotifier::State> weak = s;
  g_signal_connect_data(
      n, "closed", G_CALLBACK(+[](NotifyNotification* closed, gpointer user) {
        if (auto state = static_cast<std::weak_ptr<LibnotifyNotifier::State>*>(user)->lock()) forget(*state, closed);
      }),
      new std::weak_ptr<LibnotifyNotifier::State>(weak),
      [](gpointer p, GClosure*) { delete static_cast<std::weak_ptr<LibnotifyNotifier::State>*>(p); }, GConnectFlags(0));
  GErrorHolder err;
  if (!notify_notification_show(n, err.out())) {
    g_object_unref(n);
    return fail(err.message("the notification daemon refused the notification"));
  }
  s->live.push_back(n);
  if (s->live.size() > kMaxLive) {  // a daemon that never reports closing must not grow this forever
    g_object_unref(s->live.front());
    s->live.pop_front();
  }
  return {};
}

}  // namespace

LibnotifyNotifier::LibnotifyNotifier(std::string appName, std::string desktopEntry) : s_(std::make_shared<State>()) {
  s_->appName = std::move(appName);
  s_->desktopEntry = std::move(desktopEntry);
}

LibnotifyNotifier::~LibnotifyNotifier() {
  for (auto* n : s_->live) g_object_unref(n);
  s_->live.clear();
  if (notify_is_initted()) notify_uninit();
}

Status LibnotifyNotifier::ServiceStartup() {
  if (!notify_init(s_->appName.c_str())) return fail("notifications: libnotify could not start");
  char *name = nullptr, *vendor = nullptr, *version = nullptr, *specVersion = nullptr;
  // Asking the daemon who it is also tells whether one runs at all.
  const bool answered = notify_get_server_info(&name, &vendor, &version, &specVersion);
  GCharPtr ownName(name), ownVendor(vendor), ownVersion(version), ownSpecVersion(specVersion);
  if (!answered) {
    notify_uninit();
    return fail("no notification daemon on the session bus");
  }
  log::info("notifications ready", {{"server", name ? name : ""}, {"version", version ? version : ""}});
  return {};
}

void LibnotifyNotifier::OnNotificationResponse(std::function<void(const shell::NotificationResponse&)> cb) {
  std::lock_guard lock(s_->mu);
  s_->onResponse = std::move(cb);
}

Status LibnotifyNotifier::SendNotification(const shell::NotificationOptions& options) {
  if (options.id.empty()) return fail("notification ID cannot be empty");
  if (g_main_context_is_owner(g_main_context_default())) return show(s_, options);
  auto done = std::make_shared<std::promise<Status>>();
  auto result = done->get_future();
  dispatchMain([s = s_, options, done] { done->set_value(show(s, options)); });
  // The daemon answers within its own D-Bus timeout; this only guards a main
  // loop that has already stopped.
  if (result.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
    return fail("notifications: the main loop did not answer");
  return result.get();
}

}  // namespace korvaz::platform::gtk
