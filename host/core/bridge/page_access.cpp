#include "bridge/page_access.h"

#include "common/url.h"

namespace korvaz::bridge {
namespace {

// The relay runs in an isolated script world in the top frame only, and only
// the app origin gets one. A call is a MessageEvent on the window carrying the
// caller's own MessagePort: the relay listens first (it is installed before
// any page script) and stops the event there, so no page script sees a call
// or its call id, and each answer goes only through the caller's port.
constexpr std::string_view kRelayScript = R"JS((function () {
  var allowed = __ALLOWED__;
  var origin = location.protocol + '//' + location.host;
  if (window.top !== window || allowed.indexOf(origin) < 0) return;
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.__HANDLER__;
  if (!handler) return;
  window.addEventListener('korvaz-bridge:call', function (ev) {
    ev.stopImmediatePropagation();
    var port = ev.ports && ev.ports[0];
    if (!port) return;
    var msg;
    try { msg = JSON.parse(ev.data); } catch (e) { msg = null; }
    if (!msg || typeof msg.call !== 'string') { port.close(); return; }
    function answer(r) { r.call = msg.call; port.postMessage(r); port.close(); }
    handler.postMessage(JSON.stringify({ id: msg.id, args: msg.args || [] })).then(function (result) {
      // A large answer comes as the address of a one-time resource to fetch.
      if (result && typeof result === 'object' && typeof result.resource === 'string') answer({ ok: true, resource: result.resource });
      else answer({ ok: true, result: result });
    }, function (err) {
      answer({ ok: false, error: String(err && err.message !== undefined ? err.message : err) });
    });
  }, true);
  function mark() { document.documentElement && document.documentElement.setAttribute('data-korvaz-bridge', '1'); }
  mark();
  document.addEventListener('DOMContentLoaded', mark);
})();)JS";

void replaceOnce(std::string& s, std::string_view marker, std::string_view with) {
  s.replace(s.find(marker), marker.size(), with);
}

}  // namespace

bool PageAccess::admits(std::string_view pageUri) const {
  return !appOrigin_.empty() && originOf(pageUri) == appOrigin_;
}

std::string PageAccess::relayScript() const {
  std::string source(kRelayScript);
  // A JSON array is a valid script expression, whatever the origin holds.
  replaceOnce(source, "__ALLOWED__", pageJson(Json::array({appOrigin_})));
  replaceOnce(source, "__HANDLER__", kHandlerName);
  return source;
}

PageAnswer PageAccess::answer(const Registry* services, std::string_view pageUri,
                              std::string_view message) const noexcept {
  if (!admits(pageUri)) return {false, "bridge: origin not allowed"};
  if (!services) return {false, "bridge: no bound services"};
  if (!store_) return services->answer(message);
  return services->answer(message, [this](std::string& value) -> std::optional<std::string> {
    if (value.size() < threshold_) return std::nullopt;
    return appOrigin_ + std::string(OnceStore::kPath) + store_->put(std::move(value));
  });
}

void PageAccess::keepLargeAnswers(OnceStore* store, std::size_t threshold) {
  store_ = store;
  threshold_ = threshold;
}

}  // namespace korvaz::bridge
