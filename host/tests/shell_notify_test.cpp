#include <gtest/gtest.h>

#include "shell/shell.h"
#include "shell_fakes.h"

using namespace korvaz;
using namespace korvaz::shell;
using namespace korvaz::shell::testing;

TEST(ShellNotify, FailedStartupDisablesNotificationsButNotTheProgram) {
  LogCapture logs;
  FakeNotifier notifier;
  notifier.startup = fail("no notification daemon");
  NativeShell shell({.notifier = &notifier});

  EXPECT_TRUE(shell.ServiceStartup().ok());
  ASSERT_EQ(logs.lines().size(), 1u);
  EXPECT_EQ(logs.lines()[0], R"(level=WARN msg="notifications disabled" error="no notification daemon")");
  EXPECT_FALSE(notifier.responses) << "no response callback without a notifier";

  auto n = shell.Notify("n1", "Title", "Body", false);
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error(), "notifications are unavailable on this system");
  EXPECT_TRUE(notifier.sent.empty());
  auto granted = shell.RequestNotificationPermission();
  ASSERT_TRUE(granted.ok());
  EXPECT_FALSE(*granted);
}

TEST(ShellNotify, SendsTitleRuleIdDataAndSilence) {
  FakeNotifier notifier;
  NativeShell shell({.notifier = &notifier});
  ASSERT_TRUE(shell.ServiceStartup().ok());

  struct {
    const char* title;
    const char* sent;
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
    EXPECT_EQ(s.data, (std::map<std::string, std::string>{{"id", "id-1"}}));
    EXPECT_EQ(s.silent, c.silent);
  }

  notifier.sendResult = fail("notification ID cannot be empty");
  auto refused = shell.Notify("", "t", "b", false);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "notification ID cannot be empty");

  notifier.authorization = fail("denied by policy");
  auto granted = shell.RequestNotificationPermission();
  ASSERT_FALSE(granted.ok());
  EXPECT_EQ(granted.error(), "denied by policy");
}

TEST(ShellNotify, ActivationFocusesAndReportsTheId) {
  struct {
    NotificationResponse response;
    std::vector<std::string> hostCalls;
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
