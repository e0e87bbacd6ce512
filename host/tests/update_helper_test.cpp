/*
 * Checks the update helper, which waits for the old process to end, swaps a staged payload in for
 * the program file or its folder, and starts the result. Install and FolderInstall build an old
 * program and a staged payload in a TempDir. Each version is a shell script that writes its own
 * name into a marker file, so awaitMarker shows which version ran. Calls that may hang or _exit
 * run in a forked child through inChild. The tests cover the ready file and log, refusals before
 * and after ready, rollback, stops at each step, staging on another file system, and recovery of a
 * backup left by an interrupted swap.
 */
#include <gtest/gtest.h>
#include <signal.h>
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
  // Spawns /bin/true and reaps it, so the returned id belongs to a process that has already exited
  // and the helper has no live parent to wait for.
  pid_t pid = 0;
  char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
  posix_spawn(&pid, "/bin/true", nullptr, nullptr, argv, nullptr);
  ::waitpid(pid, nullptr, 0);
  return std::to_string(pid);
}

// What a started program wrote into its marker file, waiting for it a while.
std::string awaitMarker(const std::string& path) {
  // Polls up to 200 times at 25 ms, about five seconds. It then waits one more interval, because
  // the file can appear before the script has finished writing it.
  for (int i = 0; i < 200 && !fs::exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  std::this_thread::sleep_for(std::chrono::milliseconds(25));
  return readFile(path);
}

// Single-file layout: the program and a staging folder holding the payload sit together under app,
// while the marker, ready file and log stay outside app.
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
    // The old program gets 0755, and the success test expects exactly these bits on the swapped-in
    // file.
    writeFile(target, program("old"), 0755);
    writeFile(payload, program("new"), 0600);  // staged payloads are never executable
  }
  // The single quotes keep the marker path as one shell word.
  std::string program(const std::string& name) const { return "#!/bin/sh\necho " + name + " > '" + marker + "'\n"; }
  // Fields in order are target, payload, parent pid, log and ready file. The pid is that of an
  // ended process.
  HelperRequest request() const { return {target, payload, endedPid(), log, ready}; }
};

// Short fixed timings shared by every test. The kill test copies this value to add an afterStep
// hook.
const HelperTiming kFast{std::chrono::milliseconds(300), std::chrono::milliseconds(20), 3,
                         std::chrono::milliseconds(20)};

}  // namespace

TEST(UpdateHelper, ReplacesTheProgramAndStartsTheNewOne) {
  Install in;
  EXPECT_EQ(runHelper(in.request(), kFast), kHelperOk);
  EXPECT_EQ(readFile(in.ready), "ready\n");
  EXPECT_EQ(readFile(in.target), in.program("new"));
  EXPECT_EQ(fs::status(in.target).permissions() & fs::perms::all,
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                fs::perms::others_exec);  // the old program's bits
  // The marker proves the new script, not the old one, was started.
  EXPECT_EQ(awaitMarker(in.marker), "new\n");
  EXPECT_FALSE(fs::exists(in.target + ".bak"));
  EXPECT_FALSE(fs::exists(in.staging));
  struct stat st {};
  ASSERT_EQ(::stat(in.ready.c_str(), &st), 0);
  // The ready file is created owner-only at 0600.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Every log line starts with an RFC 3339 time stamp.
  std::string log = readFile(in.log);
  ASSERT_FALSE(log.empty());
  // Date, T, time, an optional fraction, then Z or a ±hh:mm offset, a space and the message.
  std::regex stamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?(Z|[+-]\d\d:\d\d) .*)");
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) EXPECT_TRUE(std::regex_match(line, stamp)) << line;
}

// Each row breaks one precondition, so the helper must exit with the row's code before starting
// anything. Where a prefix is given, the ready file holds an error line starting with it instead
// of "ready".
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
      // rfind(prefix, 0) == 0 tests that the file starts with the prefix; the system detail after
      // "unavailable: " varies.
      EXPECT_EQ(readFile(in.ready).rfind(c.readyPrefix, 0), 0u) << c.what << ": " << readFile(in.ready);
    }
    EXPECT_FALSE(fs::exists(in.marker)) << c.what;  // nothing was started
    // The target-gone row removed the file, so the content check applies only where it still
    // exists.
    if (fs::exists(in.target)) {
      EXPECT_EQ(readFile(in.target), in.program("old")) << c.what;
    }
  }
}

// These failures happen after ready. The old program must stay in place and be started again, and
// no backup or aside copy may remain.
TEST(UpdateHelper, KeepsTheOldProgramWhenTheSwapCannotHappen) {
  struct Case {
    const char* what;
    std::function<void(Install&, HelperRequest&)> change;
    int code;
  } cases[] = {
      // This test process never ends within the wait.
      {"parent still running", [](Install&, HelperRequest& r) { r.pid = std::to_string(::getpid()); },
       kHelperParentAlive},
      {"empty payload", [](Install& in, HelperRequest&) { writeFile(in.payload, ""); }, kHelperPayloadInvalid},
      {"payload is a link",
       [](Install& in, HelperRequest&) {
         // The link leads to a real program, and it is still refused for being a link.
         fs::remove(in.payload);
         fs::create_symlink(in.target, in.payload);
       },
       kHelperPayloadInvalid},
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
    // No name containing ".old." may remain beside the program.
    for (const auto& e : fs::directory_iterator(fs::path(in.target).parent_path()))
      EXPECT_EQ(e.path().filename().string().find(".old."), std::string::npos) << c.what;
  }
}

// The Linux release is a folder: the program, its desktop files, an install
// script. Staged inside the folder it replaces, it takes that folder's place.
struct FolderInstall {
  // The payload is itself a folder, staged inside the folder it replaces. New and old each hold a
  // share file the other lacks, so a merge and a whole replacement can be told apart.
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
  // Lists the names in the parent of the program's folder. After success or failure, only the
  // folder itself should be there.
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

// A payload folder without the program, or with a program that cannot start, must leave the old
// folder whole, including its old-only file, and restart the old program.
TEST(UpdateHelper, AFolderThatCannotReplaceTheProgramsFolderLeavesItWhole) {
  struct Case {
    const char* what;
    std::function<void(FolderInstall&)> change;
    int code;
  } cases[] = {
      {"folder without the program", [](FolderInstall& in) { fs::remove(in.payload + "/korvaz"); },
       kHelperPayloadInvalid},
      {"new program does not start",
       [](FolderInstall& in) { writeFile(in.payload + "/korvaz", "not a program", 0755); }, kHelperStartFailed},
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

// The helper runs only when its environment variable asks for it: unset or "0" gives no value. The
// variable is unset again at the end so later tests see a clean environment.
TEST(UpdateHelper, OnlyRunsWhenRequested) {
  ::unsetenv("VORNIK_UPDATER_HELPER");
  EXPECT_FALSE(runHelperIfRequested().has_value());
  ::setenv("VORNIK_UPDATER_HELPER", "0", 1);
  EXPECT_FALSE(runHelperIfRequested().has_value());
  ::unsetenv("VORNIK_UPDATER_HELPER");
}

namespace {

// Runs fn in a child process and answers its exit status, or -1 when it had
// to be killed after `limit` (a helper that hangs must fail the test, not
// block it).
int inChild(const std::function<int()>& fn, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  // The child exits through _exit with fn's result, which skips atexit handlers and the test
  // framework's teardown in the copied process.
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(fn());
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  // Polls every 10 ms without blocking. Past the limit, the child is killed and then reaped so it
  // does not linger as a zombie.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // WEXITSTATUS is 0 to 255, so -1 cannot be mistaken for an exit code.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// Rows whose target or pid could lead the helper to overwrite or signal the wrong thing.
// Afterwards the ready file must hold exactly the error line, nothing may have started, no backup
// may exist and the payload must be untouched.
TEST(UpdateHelper, TrustsNoRequestThatWouldDestroyFiles) {
  struct Case {
    const char* what;
    std::function<void(Install&, HelperRequest&)> change;
    int code;
    std::string ready;
  } cases[] = {
      {"target is a folder",
       [](Install& in, HelperRequest&) {
         fs::remove(in.target);
         fs::create_directories(in.target + "/data");
         writeFile(in.target + "/data/keep", "precious");
       },
       kHelperTargetMissing, "error: target is unavailable: not a regular file\n"},
      {"target is a link",
       [](Install& in, HelperRequest&) {
         writeFile(in.dir / "elsewhere", "precious", 0755);
         fs::remove(in.target);
         fs::create_symlink(in.dir / "elsewhere", in.target);
       },
       kHelperTargetMissing, "error: target is unavailable: not a regular file\n"},
      {"pid not a number", [](Install&, HelperRequest& r) { r.pid = "self"; }, kHelperMissingArgs,
       "error: the parent process id is not a number\n"},
      {"pid empty", [](Install&, HelperRequest& r) { r.pid.clear(); }, kHelperMissingArgs,
       "error: the parent process id is not a number\n"},
      {"pid of init", [](Install&, HelperRequest& r) { r.pid = "1"; }, kHelperMissingArgs,
       "error: the parent process id is not a number\n"},
      {"pid negative", [](Install&, HelperRequest& r) { r.pid = "-1"; }, kHelperMissingArgs,
       "error: the parent process id is not a number\n"},
  };
  for (const auto& c : cases) {
    Install in;
    HelperRequest r = in.request();
    c.change(in, r);
    // The forked child keeps whatever the helper does with a bad pid away from the test process,
    // and inChild's limit turns a hang into a failure.
    EXPECT_EQ(inChild([&] { return runHelper(r, kFast); }), c.code) << c.what;
    EXPECT_EQ(readFile(in.ready), c.ready) << c.what;
    EXPECT_FALSE(fs::exists(in.marker)) << c.what;
    EXPECT_FALSE(fs::exists(in.target + ".bak")) << c.what;
    EXPECT_TRUE(fs::exists(in.payload)) << c.what;
  }
  // Run once more outside a child: a folder target is refused and the file inside it keeps its
  // content.
  Install in;
  fs::remove(in.target);
  fs::create_directories(in.target + "/data");
  writeFile(in.target + "/data/keep", "precious");
  HelperRequest r = in.request();
  runHelper(r, kFast);
  EXPECT_EQ(readFile(in.target + "/data/keep"), "precious");
}

// Opening a FIFO for writing blocks until a reader appears, so a FIFO log must not stall the
// helper; the 10-second child limit catches a stall. A log that is a symlink must not write
// through to the file it names.
TEST(UpdateHelper, LogNeverFollowsALinkNorWaitsOnAPipe) {
  {
    Install in;
    HelperRequest r = in.request();
    ASSERT_EQ(::mkfifo(r.log.c_str(), 0600), 0);
    EXPECT_EQ(inChild([&] { return runHelper(r, kFast); }, std::chrono::seconds(10)), kHelperOk);
  }
  {
    Install in;
    HelperRequest r = in.request();
    writeFile(in.dir / "victim", "");
    fs::create_symlink(in.dir / "victim", r.log);
    EXPECT_EQ(runHelper(r, kFast), kHelperOk);
    EXPECT_EQ(readFile(in.dir / "victim"), "");
  }
  // Without a log named, it goes to a fresh private folder.
  std::string a = privateLogPath(fs::temp_directory_path(), 42), b = privateLogPath(fs::temp_directory_path(), 42);
  ASSERT_FALSE(a.empty());
  EXPECT_NE(a, b);
  EXPECT_EQ(fs::path(a).filename(), "vornik-update-42.log");
  EXPECT_EQ(fs::status(fs::path(a).parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  fs::remove_all(fs::path(a).parent_path());
  fs::remove_all(fs::path(b).parent_path());
}

// The swap as a user's machine sees it: whenever the helper is stopped, by a
// kill or a power cut, the program file is the old one or the new one, whole.
TEST(UpdateHelper, AKillAtAnyMomentLeavesARunnableProgram) {
  // For each step, the afterStep hook ends the child with 99 right after that step, and inChild
  // confirms that the run stopped there.
  for (const char* step : {"ready", "backed-up", "copying", "staged", "replaced"}) {
    Install in;
    // 3 << 20 adds 3 MiB of padding after the script.
    writeFile(in.payload, in.program("new") + std::string(3 << 20, '#'), 0600);  // several read pieces
    HelperTiming timing = kFast;
    timing.afterStep = [step](std::string_view s) {
      if (s == step) ::_exit(99);
    };
    HelperRequest r = in.request();
    ASSERT_EQ(inChild([&] { return runHelper(r, timing); }), 99) << step;
    std::string now = readFile(in.target);
    // The program file must equal the old script or the whole new payload; a half-copied file
    // would match neither.
    EXPECT_TRUE(now == in.program("old") || now == readFile(in.payload)) << step << ": " << now.size() << " bytes";
    // Owner execute must hold at every step, even though the payload itself is staged at 0600.
    EXPECT_NE(fs::status(in.target).permissions() & fs::perms::owner_exec, fs::perms::none) << step;
  }
}

// Across file systems the payload cannot be renamed into place; it must still
// never be copied straight into the program file.
TEST(UpdateHelper, TheProgramIsNeverSeenHalfWritten) {
  // /dev/shm is commonly a separate tmpfs, so a payload staged there cannot simply be renamed into
  // the TempDir.
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no second file system to stage on";
  Install in;
  TempDir shm;  // in /tmp; the staged copy goes to /dev/shm below
  std::string staging = "/dev/shm/vornik-update-test-" + std::to_string(::getpid());
  fs::create_directories(staging);
  std::string payload = staging + "/korvaz";
  // 48 << 20 adds 48 MiB, so the copy lasts long enough for the polling loop to look many times.
  const std::string big = in.program("new") + std::string(48 << 20, '#');
  writeFile(payload, big, 0600);
  const auto oldSize = fs::file_size(in.target);
  HelperRequest r = in.request();
  r.payload = payload;

  pid_t child = ::fork();
  if (child == 0) ::_exit(runHelper(r, kFast));
  // While the child runs, the parent stats the program in a tight loop. Any look that finds it
  // missing, or at a size other than the old one or the full new one, counts as broken.
  int status = 0, seen = 0, broken = 0;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    struct stat st {};
    ++seen;
    if (::stat(in.target.c_str(), &st) != 0 ||
        (std::uintmax_t(st.st_size) != oldSize && std::size_t(st.st_size) != big.size()))
      ++broken;
  }
  // The staged copy is removed before the assertions, so a failure does not leave 48 MiB in
  // /dev/shm.
  fs::remove_all(staging);
  EXPECT_EQ(WEXITSTATUS(status), kHelperOk);
  EXPECT_EQ(broken, 0) << "of " << seen << " looks";
  EXPECT_EQ(fs::file_size(in.target), big.size());
}

// The backup is restored only when the program is missing or empty and the backup is non-empty. A
// sound program, or a missing or empty backup, leaves things as they are.
TEST(UpdateHelper, RestoresTheBackupOfAnInterruptedSwap) {
  struct Case {
    const char* what;
    std::function<void(Install&)> setUp;
    bool restored;
  } cases[] = {
      {"program missing", [](Install& in) { fs::rename(in.target, in.target + ".bak"); }, true},
      {"program empty",
       [](Install& in) {
         fs::copy_file(in.target, in.target + ".bak");
         writeFile(in.target, "", 0755);
       },
       true},
      {"program fine", [](Install& in) { writeFile(in.target + ".bak", "older", 0755); }, false},
      {"no backup", [](Install& in) { fs::remove(in.target); }, false},
      {"empty backup",
       [](Install& in) {
         fs::remove(in.target);
         writeFile(in.target + ".bak", "", 0755);
       },
       false},
  };
  for (const auto& c : cases) {
    Install in;
    c.setUp(in);
    EXPECT_EQ(recoverInterruptedSwap(in.target), c.restored) << c.what;
    if (c.restored) {
      EXPECT_EQ(readFile(in.target), in.program("old")) << c.what;
      EXPECT_FALSE(fs::exists(in.target + ".bak")) << c.what;
    }
  }
  // The helper does the same before anything else, so the next update works.
  Install in;
  fs::rename(in.target, in.target + ".bak");
  // Without that restore the program would be missing, and the request would be refused with
  // kHelperTargetMissing as in the target-gone row.
  EXPECT_EQ(runHelper(in.request(), kFast), kHelperOk);
  EXPECT_EQ(readFile(in.target), in.program("new"));
}
