// NativeShell's notifications and its registration as a bound service.
#include "shell/shell.h"

#include "common/log.h"
#include "common/text.h"

namespace korvaz::shell {

Status NativeShell::ServiceStartup() {
  // A missing notifier is turned into a failure, so both cases follow the same disabled path.
  Status started = d_.notifier ? d_.notifier->ServiceStartup() : Status(fail("no notification service"));
  if (!started.ok()) {
    // A desktop without notifications still runs the chat.
    log::warn("notifications disabled", {{"error", started.error()}});
    available_ = false;
    // Returns success anyway, so the service's failure does not stop start-up.
    return {};
  }
  available_ = true;
  // The callback is registered only after a successful start, and it holds this, so the shell must
  // outlive the notifier's callbacks.
  d_.notifier->OnNotificationResponse([this](const NotificationResponse& r) { handleResponse(r); });
  return {};
}

Result<bool> NativeShell::RequestNotificationPermission() {
  // Without a service, the answer is a plain "not granted" rather than an error.
  if (!available_) return false;
  return d_.notifier->RequestNotificationAuthorization();
}

Status NativeShell::Notify(const std::string& id, const std::string& title, const std::string& body, bool silent) {
  if (!available_) return fail("notifications are unavailable on this system");
  NotificationOptions n;
  n.id = id;
  // A blank title is replaced with the application name.
  n.title = isBlank(title) ? "Korvaz" : title;
  n.body = body;
  // The id is also carried in the data, so a response that lacks an id can still recover it from
  // userInfo.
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
  // Falls back to the "id" entry in userInfo when the response's own id is empty.
  if (id.empty())
    if (auto it = r.userInfo.find("id"); it != r.userInfo.end()) id = it->second;
  if (!d_.host) return;
  // The main window is focused even when no id could be recovered; the click event is sent only
  // when there is an id.
  d_.host->FocusMainWindow();
  if (!id.empty()) d_.host->EmitNotificationClicked(id);
}

void NativeShell::AttachTray(Tray* tray, std::vector<std::uint8_t> plain, std::vector<std::uint8_t> dot) {
  tray_ = tray;
  trayIconPlain_ = std::move(plain);
  trayIconDot_ = std::move(dot);
}

void registerNativeShell(bridge::Registry& registry, NativeShell& shell) {
  using bridge::bindMethod;
  // For example, name("Notify") gives the shell's qualified name for Notify under kServiceName.
  auto name = [](std::string_view method) { return bridge::qualifiedName("shell", kServiceName, method); };
  bindMethod(registry, name("RequestNotificationPermission"), shell, &NativeShell::RequestNotificationPermission);
  bindMethod(registry, name("Notify"), shell, &NativeShell::Notify);
  bindMethod(registry, name("SetBadge"), shell, &NativeShell::SetBadge);
  // Page bytes are not always UTF-8; JSON text must be.
  registry.add(name("FetchAnnouncement"), [&shell](const bridge::Json& args) -> Result<bridge::Json> {
    auto url = bridge::arg<std::string>(args, 0);
    if (!url) return url.errorValue();
    auto body = shell.FetchAnnouncement(*url);
    if (!body) return body.errorValue();
    return bridge::Json(validUtf8(std::move(*body)));
  });
  bindMethod(registry, name("OpenExternal"), shell, &NativeShell::OpenExternal);
  registry.add(name("ReadClipboardImage"), [&shell](const bridge::Json&) -> Result<bridge::Json> {
    // Failures already answer "", so this handler never returns an error.
    return bridge::Json(shell.ReadClipboardImage());
  });
  // File lists can reach 100 MiB: written once, and handed over as a
  // one-time resource when large.
  registry.addString(name("ReadClipboardFiles"),
                     [&shell](const bridge::Json&) -> Result<std::string> { return shell.ReadClipboardFilesAnswer(); });
  // Each call takes the pending drop, so a second call answers as if nothing were dropped.
  registry.addString(name("TakeDroppedFiles"),
                     [&shell](const bridge::Json&) -> Result<std::string> { return shell.TakeDroppedFilesAnswer(); });
}

}  // namespace korvaz::shell
