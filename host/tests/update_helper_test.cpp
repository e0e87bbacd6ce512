#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "update/helper.h"
#include "update_testkit.h"

using namespace korvaz::update;
using namespace korvaz::testkit;
namespace fs = std::filesystem;

namespace {

// The id of a process that has ended.
std::string endedPid() {
  pid_t pid = 0;
  char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
  posix_spawn(&pid, "/bin/true", nullptr, nullptr, argv, nullptr);
  ::waitpid(pid, nullptr, 0);
  return std::to_string(pid);
}

// What a started program wrote into its marker file, waiting for it a while.
std::string awaitMarker(const std::string& path) {
  for (int i = 0; i < 200 && !fs::exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  std::this_thread::sleep_for(std::chrono::milliseconds(25));
  return readFile(path);
}

struct Install {
  TempDir dir;
  std::string target = dir / "app/korvaz";
  std::string staging = dir / "app/vornik-update-Ab12Cd";
  std::string payload = staging + "/korvaz";
  std::string marker = dir / "started";
  std::string ready = dir / "helper.ready";
  std::string log = dir / "helper.log";

  Install() {
    fs::create_directories(staging);
    writeFile(target, program("old"), 0755);
    writeFile(payload, program("new"), 0600);  // staged payloads are never executable
  }
  std::string program(const std::string& name) const { return "#!/bin/sh\necho " + name + " > '" + marker + "'\n"; }
  HelperRequest request() const { return {target, payload, endedPid(), log, ready}; }
};

const HelperTiming kFast{std::chrono::milliseconds(300), std::chrono::milliseconds(20), 3, std::chrono::milliseconds(20)};

}  // namespace

TEST(UpdateHelper, ReplacesTheProgramAndStartsTheNewOne) {
  Install in;
  EXPECT_EQ(runHelper(in.request(), kFast), kHelperOk);
  EXPECT_EQ(readFile(in.ready), "ready\n");
  EXPECT_EQ(readFile(in.target), in.program("new"));
  EXPECT_EQ(fs::status(in.target).permissions() & fs::perms::all,
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                fs::perms::others_exec);  // the old program's bits
  EXPECT_EQ(awaitMarker(in.marker), "new\n");
  EXPECT_FALSE(fs::exists(in.target + ".bak"));
  EXPECT_FALSE(fs::exists(in.staging));
  struct stat st {};
  ASSERT_EQ(::stat(in.ready.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Every log line starts with an RFC 3339 time stamp.
  std::string log = readFile(in.log);
  ASSERT_FALSE(log.empty());
  std::regex stamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?(Z|[+-]\d\d:\d\d) .*)");
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) EXPECT_TRUE(std::regex_match(line, stamp)) << line;
}

TEST(UpdateHelper, RefusesBeforeSignallingReady) {
  struct Case {
    const char* what;
    std::function<void(Install&, HelperRequest&)> change;
    int code;
    std::string readyPrefix;  // empty: no ready file expected
  } cases[] = {
      {"no target", [](Install&, HelperRequest& r) { r.target.clear(); }, kHelperMissingArgs,
       "error: missing helper target or staged artifact\n"},
      {"no payload", [](Install&, HelperRequest& r) { r.payload.clear(); }, kHelperMissingArgs,
       "error: missing helper target or staged artifact\n"},
      {"target gone", [](Install& in, HelperRequest&) { fs::remove(in.target); }, kHelperTargetMissing,
       "error: target is unavailable: "},
      {"payload gone", [](Install& in, HelperRequest&) { fs::remove(in.payload); }, kHelperPayloadMissing,
       "error: staged artifact is unavailable: "},
      {"ready file unwritable", [](Install& in, HelperRequest& r) { r.ready = in.dir / "missing/x.ready"; },
       kHelperReadyFailed, ""},
  };
  for (const auto& c : cases) {
    Install in;
    HelperRequest r = in.request();
    c.change(in, r);
    EXPECT_EQ(runHelper(r, kFast), c.code) << c.what;
    if (!c.readyPrefix.empty()) {
      EXPECT_EQ(readFile(in.ready).rfind(c.readyPrefix, 0), 0u) << c.what << ": " << readFile(in.ready);
    }
    EXPECT_FALSE(fs::exists(in.marker)) << c.what;  // nothing was started
    if (fs::exists(in.target)) {
      EXPECT_EQ(readFile(in.target), in.program("old")) << c.what;
    }
  }
}

TEST(UpdateHelper, KeepsTheOldProgramWhenTheSwapCannotHappen) {
  struct Case {
    const char* what;
    std::function<void(Install&, HelperRequest&)> change;
    int code;
  } cases[] = {
      // This test process never ends within the wait.
      {"parent still running", [](Install&, HelperRequest& r) { r.pid = std::to_string(::getpid()); }, kHelperParentAlive},
      {"empty payload", [](Install& in, HelperRequest&) { writeFile(in.payload, ""); }, kHelperPayloadInvalid},
      {"payload is a link", [](Install& in, HelperRequest&) {
         fs::remove(in.payload);
         fs::create_symlink(in.target, in.payload);
       }, kHelperPayloadInvalid},
      // Installed, but it cannot be executed: the backup comes back.
      {"new program does not start", [](Install& in, HelperRequest&) { writeFile(in.payload, "not a program"); },
       kHelperStartFailed},
  };
  for (const auto& c : cases) {
    Install in;
    HelperRequest r = in.request();
    c.change(in, r);
    EXPECT_EQ(runHelper(r, kFast), c.code) << c.what;
    EXPECT_EQ(readFile(in.target), in.program("old")) << c.what;
    EXPECT_EQ(awaitMarker(in.marker), "old\n") << c.what;
    EXPECT_FALSE(fs::exists(in.target + ".bak")) << c.what;
    for (const auto& e : fs::directory_iterator(fs::path(in.target).parent_path()))
      EXPECT_EQ(e.path().filename().string().find(".old."), std::string::npos) << c.what;
  }
}

// The Linux release is a folder: the program, its desktop files, an install
// script. Staged inside the folder it replaces, it takes that folder's place.
struct FolderInstall {
  TempDir dir;
  std::string folder = dir / "opt/korvaz";
  std::string target = folder + "/korvaz";
  std::string staging = folder + "/vornik-update-Ef34Gh";
  std::string payload = staging + "/korvaz";
  std::string marker = dir / "started";
  std::string ready = dir / "helper.ready";

  FolderInstall() {
    fs::create_directories(folder + "/share");
    fs::create_directories(payload + "/share");
    writeFile(target, program("old"), 0755);
    writeFile(folder + "/share/old-only.txt", "old");
    writeFile(payload + "/korvaz", program("new"), 0755);
    writeFile(payload + "/share/new-only.txt", "new");
  }
  std::string program(const std::string& name) const { return "#!/bin/sh\necho " + name + " > '" + marker + "'\n"; }
  HelperRequest request() const { return {target, payload, endedPid(), dir / "helper.log", ready}; }
  std::vector<std::string> beside() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(fs::path(folder).parent_path())) names.push_back(e.path().filename());
    return names;
  }
};

TEST(UpdateHelper, AStagedFolderReplacesTheProgramsFolder) {
  FolderInstall in;
  EXPECT_EQ(runHelper(in.request(), kFast), kHelperOk);
  EXPECT_EQ(readFile(in.target), in.program("new"));
  EXPECT_EQ(readFile(in.folder + "/share/new-only.txt"), "new");
  EXPECT_FALSE(fs::exists(in.folder + "/share/old-only.txt"));  // replaced whole, not merged
  EXPECT_FALSE(fs::exists(in.staging));
  EXPECT_EQ(awaitMarker(in.marker), "new\n");
  EXPECT_EQ(in.beside(), std::vector<std::string>{"korvaz"});  // no backup, aside or staged copy left
}

TEST(UpdateHelper, AFolderThatCannotReplaceTheProgramsFolderLeavesItWhole) {
  struct Case {
    const char* what;
    std::function<void(FolderInstall&)> change;
    int code;
  } cases[] = {
      {"folder without the program", [](FolderInstall& in) { fs::remove(in.payload + "/korvaz"); }, kHelperPayloadInvalid},
      {"new program does not start", [](FolderInstall& in) { writeFile(in.payload + "/korvaz", "not a program", 0755); },
       kHelperStartFailed},
  };
  for (const auto& c : cases) {
    FolderInstall in;
    c.change(in);
    EXPECT_EQ(runHelper(in.request(), kFast), c.code) << c.what;
    EXPECT_EQ(readFile(in.target), in.program("old")) << c.what;
    EXPECT_EQ(readFile(in.folder + "/share/old-only.txt"), "old") << c.what;
    EXPECT_EQ(awaitMarker(in.marker), "old\n") << c.what;
    EXPECT_EQ(in.beside(), std::vector<std::string>{"korvaz"}) << c.what;
  }
}

TEST(UpdateHelper, OnlyRunsWhenRequested) {
  ::unsetenv("VORNIK_UPDATER_HELPER");
  EXPECT_FALSE(runHelperIfRequested().has_value());
  ::setenv("VORNIK_UPDATER_HELPER", "0", 1);
  EXPECT_FALSE(runHelperIfRequested().has_value());
  ::unsetenv("VORNIK_UPDATER_HELPER");
}
