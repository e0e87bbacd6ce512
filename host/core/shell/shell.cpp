// NativeShell's notifications and its registration as a bound service.
#include "shell/shell.h"

#include "common/log.h"
#include "common/text.h"

namespace korvaz::shell {

Status NativeShell::ServiceStartup() {
  Status started = d_.notifier ? d_.notifier->ServiceStartup() : Status(fail("no notification service"));
  if (!started.ok()) {
    // A desktop without notifications still runs the chat.
    log::warn("notifications disabled", {{"error", started.error()}});
    available_ = false;
    return {};
  }
  available_ = true;
  d_.notifier->OnNotificationResponse([this](const NotificationResponse& r) { handleResponse(r); });
  return {};
}

Result<bool> NativeShell::RequestNotificationPermission() {
  if (!available_) return false;
  return d_.notifier->RequestNotificationAuthorization();
}

Status NativeShell::Notify(const std::string& id, const std::string& title, const std::string& body, bool silent) {
  if (!available_) return fail("notifications are unavailable on this system");
  NotificationOptions n;
  n.id = id;
  n.title = isBlank(title) ? "Korvaz" : title;
  n.body = body;
  n.data = {{"id", id}};
  n.silent = silent;
  return d_.notifier->SendNotification(n);
}

void NativeShell::handleResponse(const NotificationResponse& r) {
  if (!r.error.empty()) {
    log::warn("notification response error", {{"error", r.error}});
    return;
  }
  std::string id = r.id;
  if (id.empty())
    if (auto it = r.userInfo.find("id"); it != r.userInfo.end()) id = it->second;
  if (!d_.host) return;
  d_.host->FocusMainWindow();
  if (!id.empty()) d_.host->EmitNotificationClicked(id);
}

void NativeShell::AttachTray(Tray* tray, std::vector<std::uint8_t> plain, std::vector<std::uint8_t> dot) {
  tray_ = tray;
  trayIconPlain_ = std::move(plain);
  trayIconDot_ = std::move(dot);
}

void registerNativeShell(bridge::Registry& registry, NativeShell& shell) {
  using bridge::arg;
  using bridge::Json;
  auto name = [](std::string_view method) {
    return bridge::qualifiedName("shell", ServiceName, method);
  };
  auto nothing = [](const Status& s) -> Result<Json> {
    if (!s.ok()) return fail(s.error());
    return Json(nullptr);
  };

  registry.add(name("RequestNotificationPermission"), [&shell](const Json&) -> Result<Json> {
    auto granted = shell.RequestNotificationPermission();
    if (!granted) return granted.errorValue();
    return Json(*granted);
  });
  registry.add(name("Notify"), [&shell, nothing](const Json& args) -> Result<Json> {
    auto id = arg<std::string>(args, 0);
    if (!id) return id.errorValue();
    auto title = arg<std::string>(args, 1);
    if (!title) return title.errorValue();
    auto body = arg<std::string>(args, 2);
    if (!body) return body.errorValue();
    auto silent = arg<bool>(args, 3);
    if (!silent) return silent.errorValue();
    return nothing(shell.Notify(*id, *title, *body, *silent));
  });
  registry.add(name("SetBadge"), [&shell, nothing](const Json& args) -> Result<Json> {
    auto label = arg<std::string>(args, 0);
    if (!label) return label.errorValue();
    return nothing(shell.SetBadge(*label));
  });
  registry.add(name("FetchAnnouncement"), [&shell](const Json& args) -> Result<Json> {
    auto url = arg<std::string>(args, 0);
    if (!url) return url.errorValue();
    auto body = shell.FetchAnnouncement(*url);
    if (!body) return body.errorValue();
    // Page bytes are not always UTF-8; JSON text must be.
    return Json(validUtf8(std::move(*body)));
  });
  registry.add(name("OpenExternal"), [&shell, nothing](const Json& args) -> Result<Json> {
    auto url = arg<std::string>(args, 0);
    if (!url) return url.errorValue();
    return nothing(shell.OpenExternal(*url));
  });
  registry.add(name("ReadClipboardImage"),
               [&shell](const Json&) -> Result<Json> { return Json(shell.ReadClipboardImage()); });
  // File lists can reach 100 MiB: written once, straight as the answer.
  registry.addEncoded(name("ReadClipboardFiles"),
                      [&shell](const Json&) -> Result<std::string> { return shell.ReadClipboardFilesAnswer(); });
  registry.addEncoded(name("TakeDroppedFiles"),
                      [&shell](const Json&) -> Result<std::string> { return shell.TakeDroppedFilesAnswer(); });
}

}  // namespace korvaz::shell
