/*
 * Checks which NativeShell operations registerNativeShell exposes through the bridge registry and
 * what each returns to the page. call builds a request whose id is the fnv1a32 hash of the
 * qualified method name, dispatches it, and wraps either the JSON text of the result or the error.
 * Notification calls are checked both before and after ServiceStartup, because their answers
 * change once it has run.
 */
#include <gtest/gtest.h>

#include <set>

#include "bridge/bridge.h"
#include "shell/shell.h"
#include "shell_fakes.h"

using namespace korvaz;
using namespace korvaz::shell;
using namespace korvaz::shell::testing;
using bridge::Json;

namespace {

// Returns the same response for any URL, ignoring the headers and the size limit.
struct FixedHttp : HttpClient {
  HttpResponse answer;
  Result<HttpResponse> Get(const std::string&, const std::vector<std::pair<std::string, std::string>>&,
                           std::size_t) override {
    return answer;
  }
};

Json call(const bridge::Registry& r, const char* method, Json args) {
  auto res = r.dispatch(
      {{"id", bridge::fnv1a32(bridge::qualifiedName("shell", "NativeShell", method))}, {"args", std::move(args)}});
  // What the page receives: the JSON text of the result, or the error text.
  return res.ok() ? Json{{"result", res.value().dump()}} : Json{{"error", res.error()}};
}

}  // namespace

TEST(ShellBridge, ClientCallableOperationsAndTheirAnswerShapes) {
  FakeNotifier notifier;
  FakeHost host;
  FakeBadger badger;
  FixedHttp http;
  http.answer = {200, "200 OK", "caf\xc3\xa9 \xff\xfe"};  // a page that is not valid UTF-8
  NativeShell shell({.notifier = &notifier, .badger = &badger, .host = &host, .httpClient = &http});
  bridge::Registry registry;
  registerNativeShell(registry, shell);

  auto names = registry.names();
  std::string prefix = std::string(KORVAZ_BRIDGE_PACKAGE) + "/shell.NativeShell.";
  std::set<std::string> bound;
  // Registered names carry the package prefix, so stripping it leaves the bare method names.
  for (auto& n : names) bound.insert(n.substr(prefix.size()));
  // Host-internal operations (ReapplyBadge, RetryBadge, SetDroppedFiles, ServiceStartup) stay unbound.
  EXPECT_EQ(bound, (std::set<std::string>{"FetchAnnouncement", "Notify", "OpenExternal", "ReadClipboardFiles",
                                          "ReadClipboardImage", "RequestNotificationPermission", "SetBadge",
                                          "TakeDroppedFiles"}));

  struct {
    const char* method;
    Json args;
    Json expected;
  } before[] = {
      {"RequestNotificationPermission", Json::array(), {{"result", "false"}}},
      {"Notify", {"n1", "t", "b", false}, {{"error", "notifications are unavailable on this system"}}},
  };
  for (const auto& c : before) EXPECT_EQ(call(registry, c.method, c.args), c.expected) << c.method;

  ASSERT_TRUE(shell.ServiceStartup().ok());
  struct {
    const char* method;
    Json args;
    Json expected;
  } cases[] = {
      {"RequestNotificationPermission", Json::array(), {{"result", "true"}}},
      {"Notify", {"n1", "t", "b", true}, {{"result", "null"}}},
      {"Notify", {"n1", "t", "b"}, {{"error", "missing argument 4"}}},
      {"Notify", {"n1", "t", "b", "yes"}, {{"error", "argument 4 has the wrong type"}}},
      {"SetBadge", {"3"}, {{"result", "null"}}},
      {"OpenExternal", {"https://example.com/"}, {{"result", "null"}}},
      {"OpenExternal", {"javascript:alert(1)"}, {{"error", "only http, https and mailto links open externally"}}},
      {"FetchAnnouncement",
       {"https://example.com/info.json"},
       {{"result", Json("caf\xc3\xa9 \xef\xbf\xbd\xef\xbf\xbd").dump()}}},
      {"FetchAnnouncement", {"file:///etc/passwd"}, {{"error", "announcement url must be http or https"}}},
      {"ReadClipboardImage", Json::array(), {{"result", "\"\""}}},
      {"ReadClipboardFiles", Json::array(), {{"result", "\"\""}}},
      {"TakeDroppedFiles", Json::array(), {{"result", "\"\""}}},
  };
  // Arguments are checked by position: a missing fourth argument and a string where a bool is
  // expected each give their own error. The announcement keeps its valid bytes, while each of the
  // two invalid bytes becomes the same three-byte substitute, so the result is valid JSON text.
  for (const auto& c : cases) EXPECT_EQ(call(registry, c.method, c.args), c.expected) << c.method << c.args.dump();
  EXPECT_EQ(badger.snapshot(), std::vector<std::string>{"set 3"});
  EXPECT_EQ(host.calls, std::vector<std::string>{"open https://example.com/"});
  ASSERT_EQ(notifier.sent.size(), 1u);
  // The fourth Notify argument, true, arrives as the silent flag of the sent notification.
  EXPECT_TRUE(notifier.sent[0].silent);
}
