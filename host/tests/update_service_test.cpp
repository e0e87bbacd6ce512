/*
 * Tests the update Service, which wraps an Engine. Each test builds a Service around a FakeEngine
 * that returns scripted results and counts its calls, so a test can tell whether the Service
 * reached the engine at all. The tests cover choosing release notes by locale, the disabled and
 * managed modes, the restart hook that must be undone when the restart fails, and the install
 * blocker worked out from the executable path and folder writability. They also cover the
 * LazyUpdater, which only forwards once it has a target, and the bridge registration that exposes
 * each Service method under the hash of its qualified name.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "bridge/bridge.h"
#include "update/service.h"
#include "update_testkit.h"

using namespace korvaz;
using namespace korvaz::update;
namespace fs = std::filesystem;

namespace {

struct FakeEngine : Engine {
  // Defaults to a successful check with no release. A default Status counts as success, as the
  // no-hook restart case expects ok without setting restart.
  Result<std::optional<Release>> check = std::optional<Release>();
  Status install, restart;
  int checks = 0, installs = 0, restarts = 0;
  Result<std::optional<Release>> Check() override {
    ++checks;
    return check;
  }
  Status DownloadAndInstall() override {
    ++installs;
    return install;
  }
  Status Restart() override {
    ++restarts;
    return restart;
  }
};

// The offered release always has version 0.2.27 and fallback notes "Bug fixes". The metadata is
// where notes for a given locale may override that fallback.
Release release(nlohmann::json metadata) {
  Release r;
  r.version = "0.2.27";
  r.notes = "Bug fixes";
  r.metadata = std::move(metadata);
  return r;
}

// The current version 0.2.26 is one patch below release(), so every scripted release counts as
// newer; the service is enabled unless told otherwise.
Service service(std::shared_ptr<FakeEngine> engine, bool enabled = true) {
  Service s;
  s.version = "0.2.26";
  s.enabled = enabled;
  s.engine = std::move(engine);
  return s;
}

}  // namespace

// Notes come from metadata["notes"][locale] only when "notes" is an object and that entry is a
// non-empty string. Every other shape falls back to the release's own notes. For example,
// {"notes":{"tr":5}} with locale tr yields "Bug fixes", and a tr-TR entry does not serve the
// locale tr.
TEST(UpdateService, CheckPicksNotesForTheLocale) {
  using J = nlohmann::json;
  struct Case {
    J metadata;
    std::string locale;
    std::string notes;
  } cases[] = {
      {{{"notes", {{"tr", "Hata düzeltmeleri"}, {"en", "Fixes"}}}}, "tr", "Hata düzeltmeleri"},
      {{{"notes", {{"tr", "Hata düzeltmeleri"}, {"en", "Fixes"}}}}, "en", "Fixes"},
      {{{"notes", {{"tr", ""}}}}, "tr", "Bug fixes"},
      {{{"notes", {{"tr", 5}}}}, "tr", "Bug fixes"},
      {{{"notes", {{"tr-TR", "x"}}}}, "tr", "Bug fixes"},  // exactly the given code
      {{{"notes", "not an object"}}, "tr", "Bug fixes"},
      {nullptr, "tr", "Bug fixes"},
  };
  // A fresh engine per case keeps scripted results and counters from leaking between cases.
  for (const auto& c : cases) {
    auto engine = std::make_shared<FakeEngine>();
    engine->check = std::optional<Release>(release(c.metadata));
    auto info = service(engine).Check(c.locale);
    ASSERT_TRUE(info.ok() && info->has_value()) << c.metadata.dump();
    EXPECT_EQ((*info)->version, "0.2.27");
    EXPECT_EQ((*info)->notes, c.notes) << c.metadata.dump() << " " << c.locale;
  }
  // A failing engine check reaches the caller with its message unchanged, not wrapped in further
  // text.
  auto engine = std::make_shared<FakeEngine>();
  engine->check = fail("updater: all providers failed: endpoint: manifest request failed: HTTP 500");
  EXPECT_EQ(service(engine).Check("en").error(),
            "updater: all providers failed: endpoint: manifest request failed: HTTP 500");
}

// A disabled service answers Check with no release and refuses Install and Restart with the
// development-build message. InstallBlocker stays empty even though writable always answers false,
// so the disabled path never asks about the folder.
TEST(UpdateService, DisabledServiceAnswersWithoutTheEngine) {
  auto engine = std::make_shared<FakeEngine>();
  engine->check = std::optional<Release>(release(nullptr));
  Service s = service(engine, false);
  s.executable = [] { return Result<std::string>(std::string("/opt/korvaz/korvaz")); };
  s.writable = [](const std::string&) { return false; };
  EXPECT_FALSE(s.Enabled());
  EXPECT_FALSE(s.Silent());
  EXPECT_EQ(s.InstallBlocker(), "");
  EXPECT_EQ(s.CurrentVersion(), "0.2.26");
  auto info = s.Check("en");
  ASSERT_TRUE(info.ok());
  EXPECT_FALSE(info->has_value());
  EXPECT_EQ(s.Install().error(), "updates are disabled in development builds");
  EXPECT_EQ(s.Restart().error(), "updates are disabled in development builds");
  // A zero sum proves that none of Check, Install or Restart reached the engine.
  EXPECT_EQ(engine->checks + engine->installs + engine->restarts, 0);

  // In the cases shown, a managed service is enabled but not silent, and a plain enabled service
  // is silent.
  Service managed = service(engine);
  managed.managed = true;
  EXPECT_TRUE(managed.Enabled());
  EXPECT_FALSE(managed.Silent());
  EXPECT_TRUE(service(engine).Silent());
}

TEST(UpdateService, RestartHookIsUndoneWhenTheRestartFails) {
  for (bool engineFails : {true, false}) {
    auto engine = std::make_shared<FakeEngine>();
    if (engineFails) engine->restart = fail("updater: helper did not signal readiness");
    bool quitting = false;
    Service s = service(engine);
    // The hook runs before the engine restart and returns an undo closure. The undo runs only when
    // the engine fails, so quitting goes back to false on failure and stays true on success.
    s.beforeRestart = [&quitting] {
      quitting = true;
      return std::function<void()>([&quitting] { quitting = false; });
    };
    Status st = s.Restart();
    EXPECT_EQ(st.ok(), !engineFails);
    EXPECT_EQ(quitting, !engineFails);
    if (engineFails) {
      EXPECT_EQ(st.error(), "updater: helper did not signal readiness");
    }
  }
  // No hook: the engine is still asked.
  auto engine = std::make_shared<FakeEngine>();
  // With no beforeRestart hook set, Restart still goes straight to the engine exactly once.
  EXPECT_TRUE(service(engine).Restart().ok());
  EXPECT_EQ(engine->restarts, 1);
}

TEST(UpdateService, InstallBlocker) {
  struct Case {
    Result<std::string> exe;
    std::string writableFolder;  // the folder that may be written
    std::string want;
  } cases[] = {
      {std::string("/opt/korvaz/korvaz"), "/opt/korvaz", ""},
      {std::string("/opt/korvaz/korvaz"), "/elsewhere", "readonly"},
      {std::string("/opt/korvaz/../korvaz/./korvaz"), "/opt/korvaz", ""},
      {std::string("/Applications/Korvaz.app/Contents/MacOS/Korvaz"), "/Applications", ""},
      {std::string("/Applications/Korvaz.app/Contents/MacOS/Korvaz"), "/Applications/Korvaz.app/Contents/MacOS",
       "readonly"},
      {std::string("/private/var/folders/ab/T/AppTranslocation/1234/d/Korvaz.app/Contents/MacOS/Korvaz"), "",
       "translocated"},
      {fail("no executable"), "", ""},
  };
  for (const auto& c : cases) {
    Service s = service(std::make_shared<FakeEngine>());
    s.executable = [&c] { return c.exe; };
    // Writable is true for exactly one folder, so the expected answer shows which folder
    // InstallBlocker asked about.
    s.writable = [&c](const std::string& folder) { return folder == c.writableFolder; };
    EXPECT_EQ(s.InstallBlocker(), c.want) << (c.exe.ok() ? *c.exe : c.exe.error());
  }
}

// The folder must be empty after a successful probe, so anything dirWritable writes to test the
// folder is removed again. A folder that does not exist is reported as not writable.
TEST(UpdateService, DirWritableLeavesNothingBehind) {
  testkit::TempDir dir;
  EXPECT_TRUE(dirWritable(dir.path().string()));
  EXPECT_TRUE(fs::is_empty(dir.path()));
  EXPECT_FALSE(dirWritable((dir.path() / "missing").string()));
}

// Before setTarget, LazyUpdater acts like a disabled engine. Afterwards each of the three calls is
// forwarded and its result is returned unchanged, including the engine's install error, so the
// counters add up to exactly 3.
TEST(UpdateService, LazyUpdaterBeforeAndAfterItsTarget) {
  LazyUpdater lazy;
  auto none = lazy.Check();
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
  EXPECT_EQ(lazy.DownloadAndInstall().error(), "updates are disabled in development builds");
  EXPECT_EQ(lazy.Restart().error(), "updates are disabled in development builds");

  auto engine = std::make_shared<FakeEngine>();
  engine->install = fail("updater: Init has not been called");
  lazy.setTarget(engine);
  EXPECT_EQ(lazy.DownloadAndInstall().error(), "updater: Init has not been called");
  EXPECT_TRUE(lazy.Restart().ok());
  EXPECT_TRUE(lazy.Check().ok());
  EXPECT_EQ(engine->checks + engine->installs + engine->restarts, 3);
}

TEST(UpdateService, BoundMethods) {
  auto engine = std::make_shared<FakeEngine>();
  Service s = service(engine);
  s.executable = [] { return Result<std::string>(std::string("/opt/korvaz/korvaz")); };
  s.writable = [](const std::string&) { return false; };
  bridge::Registry registry;
  registerUpdateService(registry, s);

  // Methods are looked up by the fnv1a32 hash of the qualified name built from "update", "Service"
  // and the method name; arguments travel as a JSON array, which is empty by default.
  auto call = [&](const char* method, bridge::Json args = bridge::Json::array()) {
    return registry.call(bridge::fnv1a32(bridge::qualifiedName("update", "Service", method)), args);
  };
  // All seven method names must appear in the registry's name list.
  auto names = registry.names();
  for (const char* m : {"CurrentVersion", "Enabled", "Silent", "InstallBlocker", "Check", "Install", "Restart"})
    EXPECT_NE(std::find(names.begin(), names.end(), bridge::qualifiedName("update", "Service", m)), names.end()) << m;

  EXPECT_EQ(call("CurrentVersion").value(), "0.2.26");
  EXPECT_EQ(call("Enabled").value(), true);
  EXPECT_EQ(call("Silent").value(), true);
  // The answer is "readonly" because the writable stub refuses every folder for
  // /opt/korvaz/korvaz.
  EXPECT_EQ(call("InstallBlocker").value(), "readonly");
  // "No release" crosses the bridge as JSON null.
  EXPECT_EQ(call("Check", {"en"}).value(), nullptr);
  engine->check = std::optional<Release>(release({{"notes", {{"tr", "Düzeltmeler"}}}}));
  // A release crosses as an object with only version and the notes chosen for the locale.
  EXPECT_EQ(call("Check", {"tr"}).value(), (bridge::Json{{"version", "0.2.27"}, {"notes", "Düzeltmeler"}}));
  // An empty argument array reports the missing locale as argument 1, so arguments are counted
  // from one.
  EXPECT_EQ(call("Check").error(), "missing argument 1");
  // A successful Install returns null.
  EXPECT_EQ(call("Install").value(), nullptr);
  engine->install = fail("updater: no pending release (call Check first)");
  EXPECT_EQ(call("Install").error(), "updater: no pending release (call Check first)");
  engine->restart = fail("updater: nothing to restart into (call DownloadAndInstall first)");
  EXPECT_EQ(call("Restart").error(), "updater: nothing to restart into (call DownloadAndInstall first)");
}
