/*
 * Tests how NativeShell drives a Notifier. A failed startup is logged and turns notifications off
 * without failing the program. Notify sends a cleaned title and body, with the id copied into
 * data. A notification response focuses the main window and reports the id to the host. The text
 * helpers are checked directly: bodyMarkupOf reads a list of capability strings, notificationBody
 * escapes markup unless the service shows plain text and repairs invalid UTF-8, and
 * notificationTitle only repairs. The last test sends a JSON call through the bridge registry.
 */
#include <gtest/gtest.h>

#include "bridge/bridge.h"
#include "shell/notification_text.h"
#include "shell/shell.h"
#include "shell_fakes.h"

using namespace korvaz;
using namespace korvaz::shell;
using namespace korvaz::shell::testing;

TEST(ShellNotify, FailedStartupDisablesNotificationsButNotTheProgram) {
  // The capture must exist before ServiceStartup, so that the warning lands in its lines.
  LogCapture logs;
  FakeNotifier notifier;
  notifier.startup = fail("no notification daemon");
  NativeShell shell({.notifier = &notifier});

  // Startup reports success even though the notifier's own startup failed.
  EXPECT_TRUE(shell.ServiceStartup().ok());
  ASSERT_EQ(logs.lines().size(), 1u);
  EXPECT_EQ(logs.lines()[0], R"(level=WARN msg="notifications disabled" error="no notification daemon")");
  EXPECT_FALSE(notifier.responses) << "no response callback without a notifier";

  // Notify refuses with the shell's own message and never calls the notifier.
  auto n = shell.Notify("n1", "Title", "Body", false);
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error(), "notifications are unavailable on this system");
  EXPECT_TRUE(notifier.sent.empty());
  // With notifications off, permission is answered as not granted rather than as an error.
  auto granted = shell.RequestNotificationPermission();
  ASSERT_TRUE(granted.ok());
  EXPECT_FALSE(*granted);
}

TEST(ShellNotify, SendsTitleRuleIdDataAndSilence) {
  FakeNotifier notifier;
  NativeShell shell({.notifier = &notifier});
  // The fake's default Status lets startup succeed and register the response callback.
  ASSERT_TRUE(shell.ServiceStartup().ok());

  struct {
    const char* title;
    const char* sent;
    // A title that is empty or only whitespace is replaced by "Korvaz". Any other title is sent as
    // given, surrounding spaces included. silent is passed straight through.
    bool silent;
  } cases[] = {
      {"   ", "Korvaz", false},      {"", "Korvaz", true},
      {"\t\n", "Korvaz", false},     {"  Ada Lovelace ", "  Ada Lovelace ", true},
      {"general", "general", false},
  };
  for (const auto& c : cases) {
    notifier.sent.clear();
    ASSERT_TRUE(shell.Notify("id-1", c.title, "hello", c.silent).ok()) << c.title;
    ASSERT_EQ(notifier.sent.size(), 1u);
    const auto& s = notifier.sent[0];
    EXPECT_EQ(s.title, c.sent) << '"' << c.title << '"';
    EXPECT_EQ(s.id, "id-1");
    EXPECT_EQ(s.body, "hello");
    // The id is repeated in data, so a response that carries only userInfo can still name the
    // notification.
    EXPECT_EQ(s.data, (std::map<std::string, std::string>{{"id", "id-1"}}));
    EXPECT_EQ(s.silent, c.silent);
  }

  // A notifier failure is returned with its message unchanged.
  notifier.sendResult = fail("notification ID cannot be empty");
  auto refused = shell.Notify("", "t", "b", false);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "notification ID cannot be empty");

  // An authorization failure likewise comes back as the error.
  notifier.authorization = fail("denied by policy");
  auto granted = shell.RequestNotificationPermission();
  ASSERT_FALSE(granted.ok());
  EXPECT_EQ(granted.error(), "denied by policy");
}

TEST(ShellNotify, ActivationFocusesAndReportsTheId) {
  struct {
    NotificationResponse response;
    std::vector<std::string> hostCalls;
    // The response id wins over userInfo's id, and userInfo's id is used when the response id is
    // empty. With neither, the window is still focused but nothing is reported. A response
    // carrying an error is only logged and makes no host calls.
    bool warned;
  } cases[] = {
      {{.error = "", .id = "n1", .userInfo = {}}, {"focus", "clicked n1"}, false},
      {{.error = "", .id = "", .userInfo = {{"id", "n2"}}}, {"focus", "clicked n2"}, false},
      {{.error = "", .id = "n3", .userInfo = {{"id", "other"}}}, {"focus", "clicked n3"}, false},
      {{.error = "", .id = "", .userInfo = {{"kind", "x"}}}, {"focus"}, false},
      {{.error = "dbus went away", .id = "n4", .userInfo = {}}, {}, true},
  };
  for (const auto& c : cases) {
    LogCapture logs;
    FakeNotifier notifier;
    FakeHost host;
    NativeShell shell({.notifier = &notifier, .host = &host});
    ASSERT_TRUE(shell.ServiceStartup().ok());
    // Startup registers the response callback; without it there would be nothing to call.
    ASSERT_TRUE(notifier.responses);
    notifier.responses(c.response);  // as the notifier delivers it
    EXPECT_EQ(host.calls, c.hostCalls) << c.response.id;
    if (c.warned) {
      ASSERT_EQ(logs.lines().size(), 1u);
      EXPECT_EQ(logs.lines()[0], R"(level=WARN msg="notification response error" error="dbus went away")");
    } else {
      EXPECT_TRUE(logs.lines().empty());
    }
  }
}

TEST(ShellNotify, BodyIsEscapedUnlessTheServiceShowsPlainTextAndIsAlwaysUtf8) {
  // Only a list containing body-markup means the service renders markup. body-hyperlinks alone, or
  // an empty list, means plain.
  EXPECT_EQ(bodyMarkupOf({"actions", "body", "body-markup", "persistence"}), BodyMarkup::rendered);
  EXPECT_EQ(bodyMarkupOf({"actions", "body", "body-hyperlinks"}), BodyMarkup::plain);
  EXPECT_EQ(bodyMarkupOf({}), BodyMarkup::plain);

  const std::string hostile = "<b>x</b> & <img src=x> <a href='y'>\"z\"</a>";
  const std::string escaped =
      "&lt;b&gt;x&lt;/b&gt; &amp; &lt;img src=x&gt; &lt;a href=&apos;y&apos;&gt;&quot;z&quot;&lt;/a&gt;";
  const std::string badBytes = "caf\xe9 \xed\xa0\xbd!";  // Latin-1, and a surrogate written as UTF-8
  const std::string repaired = "caf\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD!";
  struct {
    BodyMarkup markup;
    std::string body;
    // unknown is treated like rendered, so the body is escaped whenever rendering is possible.
    // plain leaves markup as written but still repairs bytes. Each of the surrogate's three bytes
    // becomes its own replacement sequence, giving three in a row.
    std::string sent;
  } cases[] = {
      {BodyMarkup::rendered, hostile, escaped},
      {BodyMarkup::unknown, hostile, escaped},
      {BodyMarkup::plain, hostile, hostile},
      {BodyMarkup::rendered, badBytes, repaired},
      {BodyMarkup::plain, badBytes, repaired},
      {BodyMarkup::rendered,
       "Ay\xC5\x9F"
       "e: \xF0\x9F\x98\x80 ok",
       "Ay\xC5\x9F"
       "e: \xF0\x9F\x98\x80 ok"},
  };
  // The last case shows that valid multi-byte text, including a four-byte sequence, passes through
  // untouched.
  for (const auto& c : cases) EXPECT_EQ(notificationBody(c.body, c.markup), c.sent) << c.body << int(c.markup);

  // Titles are never escaped, only repaired.
  EXPECT_EQ(notificationTitle("<b>general</b>"), "<b>general</b>");
  EXPECT_EQ(notificationTitle("caf\xe9"), "caf\xEF\xBF\xBD");
}

// The page's JSON.stringify writes a string cut inside a surrogate pair as a
// lone "\ud83d" escape; the call still reaches the notifier, repaired.
TEST(ShellNotify, BodyCutInsideASurrogatePairStillNotifies) {
  FakeNotifier notifier;
  NativeShell shell({.notifier = &notifier});
  ASSERT_TRUE(shell.ServiceStartup().ok());
  bridge::Registry registry;
  registerNativeShell(registry, shell);
  // The registry finds the handler by the 32-bit FNV-1a hash of the qualified name, so the message
  // carries that number as its id.
  const auto id = bridge::fnv1a32(bridge::qualifiedName("shell", "NativeShell", "Notify"));
  const std::string message = R"({"id": )" + std::to_string(id) +
                              R"(, "args": ["n1", "Ben \ud83d", "hi \ud83d\ude00 \ude00 \\ud83d \ud83d", false]})";

  bridge::PageAnswer a = registry.answer(message);
  ASSERT_TRUE(a.ok) << a.text;
  ASSERT_EQ(notifier.sent.size(), 1u);
  EXPECT_EQ(notifier.sent[0].title, "Ben \xEF\xBF\xBD");
  EXPECT_EQ(notifier.sent[0].body, "hi \xF0\x9F\x98\x80 \xEF\xBF\xBD \\ud83d \xEF\xBF\xBD");
}
