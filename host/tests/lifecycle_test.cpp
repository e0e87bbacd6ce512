/*
 * Exercises the application-layer lifecycle helpers against in-memory fakes of the platform
 * window, application and tray. The fakes record each call as a string and hold main-thread work
 * in FakeApp::queued. A test can therefore check what happens at once and what only runs after
 * drain(). The host adapter is built with a runTask that runs work inline, so DispatchMain is the
 * only point where work is deferred. The tests cover locale and tray labels, the urgency-hint
 * rule, close-to-tray, focusing, event emission, the cached current-window answer, dropped-file
 * relays and tray icon updates.
 */
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "app/attention.h"
#include "app/close_to_tray.h"
#include "app/files_dropped.h"
#include "app/host_adapter.h"
#include "app/locale.h"
#include "app/tray.h"

using namespace korvaz;
using namespace korvaz::app;
using korvaz::platform::Json;

namespace {

// Records Show, Hide, Minimise, Restore and Focus in calls and mirrors their effect in the flags,
// so tests can check both the order and the final state; the event hooks are ignored.
struct FakeWindow : platform::Window {
  bool minimised = false, fullscreen = false, focused = false, visible = true, urgent = false;
  std::vector<std::string> calls;
  std::vector<std::string> scripts;
  void Show() override { calls.push_back("show"), visible = true; }
  void Hide() override { calls.push_back("hide"), visible = false; }
  void Minimise() override { calls.push_back("minimise"), minimised = true; }
  void Restore() override { calls.push_back("restore"), minimised = false; }
  void Focus() override { calls.push_back("focus"), focused = true; }
  bool IsMinimised() const override { return minimised; }
  bool IsFullscreen() const override { return fullscreen; }
  bool IsFocused() const override { return focused; }
  void SetUrgencyHint(bool on) override { urgent = on; }
  void ExecJS(const std::string& s) override { scripts.push_back(s); }
  void OnClosing(std::function<void(platform::ClosingEvent&)>) override {}
  void OnFilesDropped(std::function<void(const Json&)>) override {}
  void OnShown(std::function<void()>) override {}
  void OnActivated(std::function<void()>) override {}
};

struct FakeApp : platform::Application {
  std::vector<std::string> calls;
  std::vector<std::pair<std::string, Json>> events;
  std::vector<std::function<void()>> queued;  // main-thread work not yet run
  bool currentWindow = false;
  mutable std::vector<std::thread::id> askedFrom;  // threads that asked for the current window
  void Show() override { calls.push_back("app-show"); }
  void Hide() override { calls.push_back("app-hide"); }
  void Quit() override { calls.push_back("quit"); }
  // Deferred rather than run, so tests can observe state both before and after the main-thread
  // work.
  void DispatchMain(std::function<void()> fn) override { queued.push_back(std::move(fn)); }
  bool HasCurrentWindow() const override {
    // Records the calling thread so a test can assert that the toolkit is only asked from the
    // test's own thread.
    askedFrom.push_back(std::this_thread::get_id());
    return currentWindow;
  }
  void EmitEvent(const std::string& n, const Json& d) override { events.emplace_back(n, d); }
  Status OpenURL(const std::string& url) override {
    calls.push_back("open " + url);
    return {};
  }
  void drain() {
    // Moving the queue out first lets queued work enqueue more without disturbing the loop over
    // the current batch.
    auto q = std::move(queued);
    for (auto& f : q) f();
  }
};

HostAdapter adapter(std::string os, std::string desktop) {
  // runTask runs each task inline, so in these tests only DispatchMain defers work.
  return HostAdapter({.os = std::move(os), .desktop = std::move(desktop), .runTask = [](auto fn) { fn(); }});
}

}  // namespace

TEST(Locale, SystemLocaleTakesFirstNonEmpty) {
  std::map<std::string, std::string> vars;
  auto getenv = [&](const char* n) -> const char* {
    auto it = vars.find(n);
    return it == vars.end() ? nullptr : it->second.c_str();
  };
  EXPECT_EQ(systemLocale(getenv), "");
  vars = {{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", ""}};
  // An empty LC_MESSAGES counts as unset, so LANG is used; the following steps show that
  // LC_MESSAGES and then LC_ALL each take precedence once they are set.
  EXPECT_EQ(systemLocale(getenv), "en_US.UTF-8");
  vars["LC_MESSAGES"] = "tr_TR";
  EXPECT_EQ(systemLocale(getenv), "tr_TR");
  vars["LC_ALL"] = "C";
  EXPECT_EQ(systemLocale(getenv), "C");
}

TEST(Locale, TrayLabels) {
  // Turkish labels are expected for "tr" in either case, alone or followed by a region or encoding
  // after '_', '-' or '.'; the next loop shows that three-letter codes and "trk_TR" do not match.
  for (const char* tr : {"tr_TR.UTF-8", "TR", "tr-TR", "tr", "tr.UTF-8"}) {
    EXPECT_EQ(trayLabels(tr).open, "Korvaz'ı Aç") << tr;
    EXPECT_EQ(trayLabels(tr).quit, "Çıkış") << tr;
  }
  for (const char* en : {"tur", "en_US", "", "C", "trk_TR", "de_DE.UTF-8"}) {
    EXPECT_EQ(trayLabels(en).open, "Open Korvaz") << en;
    EXPECT_EQ(trayLabels(en).quit, "Quit") << en;
  }
}

TEST(Attention, UrgencyHintByDesktop) {
  struct Case {
    const char* desktop;
    bool wants;
  } cases[] = {{"ubuntu:GNOME", false}, {"KDE", false}, {" unity ", false},        {"gnome", false},
               {"XFCE", true},          {"", true},     {"GNOME-Flashback", true}, {"X-Cinnamon:", true}};
  // The desktop value is compared case-insensitively and trimmed, and colon-separated lists are
  // searched. GNOME, KDE and Unity opt out of the hint, while GNOME-Flashback, XFCE, Cinnamon and
  // an empty value still get it.
  for (const auto& c : cases) EXPECT_EQ(wantsUrgencyHint(c.desktop), c.wants) << c.desktop;
}

TEST(Attention, RequestAttentionOnlyWhenUnfocused) {
  FakeWindow w;
  FakeApp a;
  auto host = adapter("linux", "XFCE");
  host.RequestAttention();  // before the window exists: nothing, no crash
  host.attach(&a, &w);

  w.focused = true;
  host.RequestAttention();
  // Attention is applied through main-thread work, so the queue is drained before the hint is
  // checked.
  a.drain();
  EXPECT_FALSE(w.urgent);

  w.focused = false;
  host.RequestAttention();
  a.drain();
  EXPECT_TRUE(w.urgent);

  FakeWindow w2;
  auto gnome = adapter("linux", "ubuntu:GNOME");
  gnome.attach(&a, &w2);
  gnome.RequestAttention();
  a.drain();
  EXPECT_FALSE(w2.urgent);

  FakeWindow w3;
  // With os "freebsd" the hint stays off, even for a desktop that would otherwise want it.
  auto other = adapter("freebsd", "XFCE");
  other.attach(&a, &w3);
  other.RequestAttention();
  a.drain();
  EXPECT_FALSE(w3.urgent);
}

TEST(Lifecycle, CloseToTray) {
  std::atomic<bool> quitting{false};
  {
    FakeWindow w;
    FakeApp a;
    platform::ClosingEvent e;
    // On linux the close is cancelled and the window is hidden instead.
    closeToTray(e, quitting, "linux", w, a);
    EXPECT_TRUE(e.cancelled);
    EXPECT_EQ(w.calls, std::vector<std::string>{"hide"});
  }
  {
    FakeWindow w;
    FakeApp a;
    platform::ClosingEvent e;
    // On darwin the window is minimised, but when it is full screen the whole application is
    // hidden instead.
    closeToTray(e, quitting, "darwin", w, a);
    EXPECT_EQ(w.calls, std::vector<std::string>{"minimise"});
    w.fullscreen = true;
    closeToTray(e, quitting, "darwin", w, a);
    EXPECT_EQ(a.calls, std::vector<std::string>{"app-hide"});
  }
  {
    quitting = true;
    FakeWindow w;
    FakeApp a;
    platform::ClosingEvent e;
    // Once quitting is set, the close goes through untouched.
    closeToTray(e, quitting, "linux", w, a);
    EXPECT_FALSE(e.cancelled);
    EXPECT_TRUE(w.calls.empty());
  }
}

TEST(Lifecycle, FocusMainWindow) {
  struct Case {
    bool minimised, fullscreen;
    std::vector<std::string> calls;
  } cases[] = {
      {false, false, {"show", "focus"}},
      {true, false, {"show", "restore", "focus"}},
      {false, true, {"focus"}},  // window full screen: only focused
  };
  for (const auto& c : cases) {
    FakeWindow w;
    FakeApp a;
    w.minimised = c.minimised;
    w.fullscreen = c.fullscreen;
    auto host = adapter("linux", "");
    host.attach(&a, &w);
    host.FocusMainWindow();
    // The full-screen exit script runs without waiting for the main thread.
    ASSERT_EQ(w.scripts.size(), 1u);
    EXPECT_NE(w.scripts[0].find("exitFullscreen"), std::string::npos);
    EXPECT_NE(w.scripts[0].find("webkitExitFullscreen"), std::string::npos);
    EXPECT_TRUE(w.calls.empty());
    a.drain();
    // After draining, the app is shown first. The window then gets show, restore only when it is
    // minimised, and focus; a full-screen window is only focused.
    EXPECT_EQ(a.calls, std::vector<std::string>{"app-show"});
    EXPECT_EQ(w.calls, c.calls);
  }
}

TEST(Lifecycle, HostEventsAndCurrentWindow) {
  FakeWindow w;
  FakeApp a;
  auto host = adapter("linux", "");
  // Before attach there is no application, so there is no window and OpenURL fails.
  EXPECT_FALSE(host.hasCurrentWindow());
  EXPECT_FALSE(host.OpenURL("https://example.org").ok());
  host.attach(&a, &w);
  // Attaching alone does not pick up a later change to the app's state; the cached answer moves
  // only when currentWindowChanged is called.
  EXPECT_FALSE(host.hasCurrentWindow());
  a.currentWindow = true;
  host.currentWindowChanged();  // the window hooks tell it, on the main thread
  EXPECT_TRUE(host.hasCurrentWindow());
  host.EmitNotificationClicked("n-7");
  ASSERT_EQ(a.events.size(), 1u);
  EXPECT_EQ(a.events[0].first, "korvaz:notification-clicked");
  EXPECT_EQ(a.events[0].second.dump(), R"({"id":"n-7"})");
  EXPECT_TRUE(host.OpenURL("https://example.org").ok());
  EXPECT_EQ(a.calls.back(), "open https://example.org");
}

// The badge adapter asks from bridge tasks; the toolkit may only be asked on
// the main thread, so the answer is kept from the last main-thread look.
TEST(Lifecycle, CurrentWindowIsNeverAskedOffTheMainThread) {
  FakeWindow w;
  FakeApp a;
  auto host = adapter("linux", "");
  a.currentWindow = true;
  host.attach(&a, &w);
  std::vector<bool> answers;
  // The answers from the other thread come from the cached value. Since askedFrom holds only this
  // thread's id, the toolkit was queried here during attach, not by the task.
  std::thread task([&] {
    for (int i = 0; i < 3; ++i) answers.push_back(host.hasCurrentWindow());
  });
  task.join();
  EXPECT_EQ(answers, (std::vector<bool>{true, true, true}));
  ASSERT_FALSE(a.askedFrom.empty());
  for (auto id : a.askedFrom) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST(Lifecycle, FilesDroppedRelay) {
  struct Case {
    Json context;
    bool stored;
    std::string target;
  } cases[] = {
      {{{"droppedFiles", {"/a.txt", "/b.png"}},
        {"dropTargetDetails", {{"attributes", {{"data-file-drop-target", "composer"}, {"class", "x"}}}}}},
       true,
       "composer"},
      {{{"droppedFiles", {"/a.txt"}}}, true, ""},
      {{{"droppedFiles", {"/a.txt"}}, {"dropTargetDetails", {{"attributes", {{"id", "x"}}}}}}, true, ""},
      {{{"droppedFiles", Json::array()}}, false, ""},
      {{{"droppedFiles", {"/a.txt", 3}}}, false, ""},
      {{{"droppedFiles", "a.txt"}}, false, ""},
      {Json::object(), false, ""},
  };
  // Paths are stored and an event is emitted only when droppedFiles is a non-empty array of
  // strings. The target is the data-file-drop-target attribute, or empty when that attribute is
  // absent.
  for (const auto& c : cases) {
    FakeApp a;
    std::vector<std::string> stored;
    bool called = false;
    relayFilesDropped(
        c.context, [&](std::vector<std::string> p) { stored = std::move(p), called = true; }, a);
    EXPECT_EQ(called, c.stored) << c.context.dump();
    if (!c.stored) {
      EXPECT_TRUE(a.events.empty());
      continue;
    }
    EXPECT_EQ(stored.size(), c.context["droppedFiles"].size());
    ASSERT_EQ(a.events.size(), 1u);
    EXPECT_EQ(a.events[0].first, "korvaz:files-dropped");
    EXPECT_EQ(a.events[0].second, Json({{"target", c.target}}));
  }
}

// Icon changes come from bridge tasks; the tray is only touched on the main
// thread, and an icon already shown is not set again.
TEST(Lifecycle, TrayIconChangesRunOnTheMainThreadOnce) {
  struct FakeTray : platform::TrayIcon {
    std::vector<std::vector<std::uint8_t>> set;
    void SetIcon(const std::vector<std::uint8_t>& png) override { set.push_back(png); }
    void SetTemplateIcon(const std::vector<std::uint8_t>& png) override { set.push_back(png); }
    void SetTooltip(const std::string&) override {}
    void SetMenu(std::vector<platform::MenuItem>) override {}
    void OnClick(std::function<void()>) override {}
  };
  FakeApp app;
  FakeTray tray;
  const std::vector<std::uint8_t> plain{1}, dot{2};
  MainThreadTray relay(app, tray, plain);
  relay.SetTemplateIcon(dot);
  EXPECT_TRUE(tray.set.empty()) << "set off the main thread";
  app.drain();
  // After the first drain the dot is current, so this repeated dot is skipped and only the plain
  // icon is queued after it.
  relay.SetTemplateIcon(dot);
  relay.SetTemplateIcon(plain);
  app.drain();
  EXPECT_EQ(tray.set, (std::vector<std::vector<std::uint8_t>>{dot, plain}));
}
