/*
 * Supplies recording fakes for the interfaces NativeShell takes by pointer. Each fake appends what
 * it was asked to do to a public vector and returns a Status or Result that a test sets
 * beforehand. FakeNotifier keeps the response callback the shell registers, so a test can call it
 * as the notifier would. FakeBadger guards its call log with a mutex and hands out copies through
 * snapshot. LogCapture points the log sink at a function-local static vector that every instance
 * shares, and each constructor clears it.
 */
#pragma once
// Substitutes for NativeShell's injected interfaces, shared by the shell tests.
#include <mutex>
#include <string>
#include <vector>

#include "common/log.h"
#include "shell/interfaces.h"

namespace korvaz::shell::testing {

struct FakeNotifier : Notifier {
  Status startup;
  // Defaults to granted; a test assigns a failure to make permission requests fail.
  Result<bool> authorization = true;
  Status sendResult;
  std::vector<NotificationOptions> sent;
  // Stays empty until the shell registers a callback. Tests check it to see whether registration
  // happened, and call it to act as a clicked notification.
  std::function<void(const NotificationResponse&)> responses;
  Status ServiceStartup() override { return startup; }
  void OnNotificationResponse(std::function<void(const NotificationResponse&)> cb) override {
    responses = std::move(cb);
  }
  Result<bool> RequestNotificationAuthorization() override { return authorization; }
  Status SendNotification(const NotificationOptions& o) override {
    sent.push_back(o);
    return sendResult;
  }
};

struct FakeBadger : Badger {
  std::mutex mu;
  std::vector<std::string> calls;  // "set <label>" / "remove"
  // The default succeeds for every call; a test swaps in a function to fail chosen labels.
  // RemoveBadge passes an empty label to it.
  std::function<Status(const std::string&)> result = [](const std::string&) { return Status(); };
  Status SetBadge(const std::string& label) override {
    record("set " + label);
    return result(label);
  }
  Status RemoveBadge() override {
    record("remove");
    return result("");
  }
  void record(std::string c) {
    std::lock_guard lock(mu);
    calls.push_back(std::move(c));
  }
  // Returns a copy taken under the lock, so a test can compare it while the shell may still be
  // recording from another thread.
  std::vector<std::string> snapshot() {
    std::lock_guard lock(mu);
    return calls;
  }
};

struct FakeHost : Host {
  std::vector<std::string> calls;
  Status openResult;
  void FocusMainWindow() override { calls.push_back("focus"); }
  void EmitNotificationClicked(const std::string& id) override { calls.push_back("clicked " + id); }
  Status OpenURL(const std::string& url) override {
    calls.push_back("open " + url);
    return openResult;
  }
};

struct FakeTray : Tray {
  std::vector<std::vector<std::uint8_t>> icons;
  void SetTemplateIcon(const std::vector<std::uint8_t>& png) override { icons.push_back(png); }
};

struct FakeLauncher : Launcher {
  std::vector<std::pair<std::int64_t, bool>> counts;
  Status SetCount(std::int64_t count, bool visible) override {
    counts.emplace_back(count, visible);
    return fail("launcher gone");  // its failure must never reach the client
  }
};

struct FakeAttention : Attention {
  int requests = 0;
  void RequestAttention() override { ++requests; }
};

// Captures log lines while alive.
class LogCapture {
 public:
  LogCapture() {
    // Clearing first keeps lines from an earlier capture out of this test's counts.
    lines().clear();
    log::setSink([](std::string_view l) { lines().emplace_back(l); });
  }
  // The lines stay readable after the capture ends, because the vector is static; only the sink is
  // reset.
  ~LogCapture() { log::setSink(nullptr); }
  // A function-local static lets the lambda passed to setSink, which captures nothing, still reach
  // the vector.
  static std::vector<std::string>& lines() {
    static std::vector<std::string> l;
    return l;
  }
};

}  // namespace korvaz::shell::testing
