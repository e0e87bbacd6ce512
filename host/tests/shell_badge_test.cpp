/*
 * Tests the badge rules and NativeShell's badge handling with the fakes from shell_fakes.h. Pure
 * functions turn a label into a numeric count and decide whether a change deserves attention.
 * SetBadge drives the tray icon, the launcher count and the badger. It skips a label that is
 * already applied and keeps a failed one pending for RetryBadge. ReapplyBadge re-sends the current
 * label without asking for attention.
 */
#include <gtest/gtest.h>

#include <future>
#include <limits>
#include <thread>

#include "shell/badge.h"
#include "shell/shell.h"
#include "shell_fakes.h"

using namespace korvaz;
using namespace korvaz::shell;
using namespace korvaz::shell::testing;

namespace {

const std::vector<std::uint8_t> kPlain{'p'}, kDot{'d'};

// Wires every fake into one shell and attaches the tray with the plain and dot icons, so a badge
// change can pick between them.
struct BadgeRig {
  FakeBadger badger;
  FakeTray tray;
  FakeLauncher launcher;
  FakeAttention attention;
  NativeShell shell{{.badger = &badger, .launcher = &launcher, .attention = &attention}};
  BadgeRig() { shell.AttachTray(&tray, kPlain, kDot); }
};

}  // namespace

TEST(ShellBadge, CountAndAttentionRules) {
  struct {
    const char* label;
    std::int64_t count;
  } counts[] = {
      {"99+", 99},
      {"7", 7},
      {"•", 0},
      {"", 0},
      {" 12 \n", 12},
      {"-3", 0},
      {"abc", 0},
      {"99++", 0},
      {"+", 0},
      {"3.5", 0},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"9223372036854775808", 0},
  };
  // Digits with surrounding white space and an optional single trailing '+' are accepted. Anything
  // else counts as zero, including negatives, decimals, bullets and values past the int64 maximum.
  for (const auto& c : counts) EXPECT_EQ(badgeCount(c.label), c.count) << c.label;

  struct {
    const char *from, *to;
    bool attention;
  } grows[] = {
      {"", "1", true}, {"99+", "5", false}, {"•", "2", true}, {"2", "•", false}, {"3", "3", false}, {"5", "", false},
  };
  // Attention is wanted only when the count rises or a dot first appears from empty. "" to "1" and
  // "•" to "2" qualify; "99+" to "5" and "2" to "•" do not.
  for (const auto& g : grows) EXPECT_EQ(wantsAttention(g.from, g.to), g.attention) << g.from << " -> " << g.to;
}

TEST(ShellBadge, ApplyDrivesTrayLauncherAndBadger) {
  struct {
    const char* label;
    std::vector<std::uint8_t> icon;
    std::pair<std::int64_t, bool> count;
    const char* badgerCall;
  } cases[] = {
      {"3", kDot, {3, true}, "set 3"},
      {"99+", kDot, {99, true}, "set 99+"},
      {"•", kDot, {0, false}, "set •"},
      {"", kPlain, {0, false}, "remove"},
  };
  // Any non-empty label shows the dot icon. The launcher gets the count paired with whether it is
  // above zero, and the badger gets the label text, or a removal when the label is empty.
  for (const auto& c : cases) {
    BadgeRig r;
    // The launcher fails in this rig; the badge answer is still the badger's.
    EXPECT_TRUE(r.shell.SetBadge(c.label).ok()) << c.label;
    ASSERT_EQ(r.tray.icons.size(), 1u) << c.label;
    EXPECT_EQ(r.tray.icons[0], c.icon) << c.label;
    ASSERT_EQ(r.launcher.counts.size(), 1u) << c.label;
    EXPECT_EQ(r.launcher.counts[0], c.count) << c.label;
    EXPECT_EQ(r.badger.snapshot(), std::vector<std::string>{c.badgerCall}) << c.label;
  }
}

TEST(ShellBadge, AppliedLabelIsNotAppliedAgainButAFailedOneIs) {
  BadgeRig r;
  EXPECT_TRUE(r.shell.SetBadge("3").ok());
  // The same label again is skipped once it is applied, so the badger and the tray each see it
  // only once.
  EXPECT_TRUE(r.shell.SetBadge("3").ok());
  EXPECT_EQ(r.badger.snapshot(), std::vector<std::string>{"set 3"});
  EXPECT_EQ(r.tray.icons.size(), 1u);

  r.badger.result = [](const std::string&) { return Status(fail("window native handle unavailable")); };
  auto failed = r.shell.SetBadge("4");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "window native handle unavailable");
  // A failed label is not remembered as applied, so asking for it again calls the badger again.
  EXPECT_FALSE(r.shell.SetBadge("4").ok());
  EXPECT_EQ(r.badger.snapshot(), (std::vector<std::string>{"set 3", "set 4", "set 4"}));
}

TEST(ShellBadge, AttentionOnlyWhenTheCountGrew) {
  BadgeRig r;
  struct {
    const char* label;
    int requestsAfter;
  } steps[] = {{"1", 1}, {"99+", 2}, {"5", 2}, {"•", 2}, {"2", 3}, {"2", 3}, {"", 3}, {"", 3}};
  for (const auto& s : steps) {
    (void)r.shell.SetBadge(s.label);
    // Requests rise only on "1", on "99+" after "1", and on "2" after the dot, following
    // wantsAttention on the previous and new labels.
    EXPECT_EQ(r.attention.requests, s.requestsAfter) << s.label;
  }
  r.shell.ReapplyBadge();  // re-applying never asks for attention
  EXPECT_EQ(r.attention.requests, 3);

  NativeShell bare({});  // no badger, tray, launcher or attention at all
  EXPECT_TRUE(bare.SetBadge("7").ok());
}

TEST(ShellBadge, LabelBeforeTheWindowStaysPendingUntilTheHooksApplyIt) {
  FakeBadger dock;
  bool window = false;
  CurrentWindowBadger adapter(&dock, [&] { return window; });
  FakeAttention attention;
  NativeShell shell({.badger = &adapter, .attention = &attention});

  auto early = shell.SetBadge("5");
  ASSERT_FALSE(early.ok());
  // The adapter refuses while its window callback returns false, which leaves "5" pending in the
  // shell.
  EXPECT_EQ(early.error(), "badge: no active window yet");
  EXPECT_FALSE(adapter.RemoveBadge().ok());
  shell.RetryBadge();  // still no window
  EXPECT_TRUE(dock.snapshot().empty());

  window = true;
  shell.RetryBadge();
  EXPECT_EQ(dock.snapshot(), std::vector<std::string>{"set 5"});
  shell.RetryBadge();  // applied now: nothing to retry
  EXPECT_EQ(dock.snapshot().size(), 1u);
  shell.ReapplyBadge();  // the window-shown hook re-applies regardless
  EXPECT_EQ(dock.snapshot(), (std::vector<std::string>{"set 5", "set 5"}));
  EXPECT_TRUE(shell.SetBadge("5").ok());  // applied: nothing to do
  EXPECT_EQ(dock.snapshot().size(), 2u);
  // Only the first SetBadge asked for attention; the retries and the reapply did not.
  EXPECT_EQ(attention.requests, 1);
}

// An older apply that finishes after a newer label was stored must not mark
// the newer one as shown; and the lock is not held across the platform call.
TEST(ShellBadge, SlowOlderApplyDoesNotMarkTheNewerLabelApplied) {
  FakeBadger badger;
  std::promise<void> entered, release;
  auto releaseFuture = release.get_future().share();
  int twos = 0;
  badger.result = [&](const std::string& label) -> Status {
    if (label == "1") {
      entered.set_value();
      releaseFuture.wait();
      return {};
    }
    // The first "2" fails and the second succeeds, so "2" stays pending after SetBadge and is
    // applied by RetryBadge.
    return ++twos == 1 ? Status(fail("badge: no active window yet")) : Status();
  };
  NativeShell shell({.badger = &badger});

  auto older = std::async(std::launch::async, [&] { return shell.SetBadge("1"); });
  entered.get_future().wait();
  auto newer = std::async(std::launch::async, [&] { return shell.SetBadge("2"); });
  // The older call is still blocked inside the badger, so the newer call can only finish here if
  // the badge lock is free during that platform call.
  bool newerFinished = newer.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  release.set_value();
  ASSERT_TRUE(newerFinished) << "the badge lock was held across the platform call";
  EXPECT_FALSE(newer.get().ok());
  EXPECT_TRUE(older.get().ok());

  shell.RetryBadge();  // "2" is still pending, so it is applied now
  EXPECT_EQ(badger.snapshot(), (std::vector<std::string>{"set 1", "set 2", "set 2"}));
}
