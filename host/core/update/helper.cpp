/*
 * Runs the detached update helper, which swaps a staged program or application folder into place
 * once the running program has exited. runHelper checks the request taken from the environment,
 * reports "ready" through a ready file, and waits for the parent process to end. It then uses Swap
 * to stage, back up, replace with retries, check and start the new program, falling back to the
 * backup or to the old program at each failure. Every outcome has its own exit code and is logged
 * both to a private file and to stderr.
 */
#include "update/helper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "update/archive.h"
#include "update/process.h"
#include "update/updater.h"

namespace korvaz::update {
namespace fs = std::filesystem;
namespace {

// An unset variable and an empty one both give an empty string.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string rfc3339Now() {
  // UTC time with milliseconds; a time 0.25 s past a whole second ends in ".250Z".
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  char out[48];
  std::snprintf(out, sizeof out, "%s.%03dZ", buf, int(ms));
  return out;
}

class Log {
 public:
  // Never through a link, never blocking on a pipe, only into a regular file.
  explicit Log(const std::string& path) {
    // Created 0600; if the open fails, or the path is not a regular file, file_ stays null and
    // lines go only to stderr.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return;
    }
    file_ = ::fdopen(fd, "a");
    if (!file_) ::close(fd);
  }
  ~Log() {
    if (file_) std::fclose(file_);
  }
  // Each line is flushed at once, so the log is complete up to the moment the helper stops.
  void line(const std::string& msg) {
    std::string text = rfc3339Now() + " updater helper: " + msg + "\n";
    if (file_) {
      std::fputs(text.c_str(), file_);
      std::fflush(file_);
    }
    std::fputs(text.c_str(), stderr);
  }

 private:
  std::FILE* file_ = nullptr;
};

// Written beside and renamed into place, so the waiting parent never reads
// half a line.
bool writeReady(const std::string& path, const std::string& text) {
  // An empty ready path fails; runHelper treats that as a ready-file failure.
  if (path.empty()) return false;
  std::string tmp = path + ".tmp";
  ::unlink(tmp.c_str());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::string line = text + "\n";
  bool ok = ::write(fd, line.data(), line.size()) == ssize_t(line.size());
  // A failed close also counts as failure; on any failure the temporary file is deleted, so only a
  // complete line is ever renamed into place.
  ok = ::close(fd) == 0 && ok;
  if (ok && ::rename(tmp.c_str(), path.c_str()) == 0) return true;
  ::unlink(tmp.c_str());
  return false;
}

std::string lstatError(const std::string& path) {
  struct stat st {};
  // An empty result means the path exists; lstat also counts a link itself as present.
  if (::lstat(path.c_str(), &st) == 0) return "";
  return "lstat " + path + ": " + std::strerror(errno);
}

bool isRegularFile(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A process id as the restart handshake writes it: decimal, above 1.
std::optional<pid_t> parsePid(const std::string& text) {
  // At most 9 digits keeps stol far below overflow, and signs or blanks are rejected. Example:
  // "42" gives 42, while "1", "0" and "-5" give nullopt.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  long v = std::stol(text);
  if (v <= 1) return std::nullopt;
  return pid_t(v);
}

std::int64_t unixNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// fsync on the directory makes a preceding rename durable; callers ignore the result.
bool syncFolder(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// Copies `from` into a new temporary file beside `to`, with `mode`, flushed
// to disk, then renames it over `to`: at every moment `to` is either the old
// file or the complete new one. `step` is told about the copy under way.
std::string atomicCopy(const std::string& from, const std::string& to, mode_t mode,
                       const std::function<void(std::string_view)>& step) {
  fs::path dest(to);
  // Example: to "/opt/app/prog" gives "/opt/app/.prog.swap-XXXXXX", and a backup gives
  // ".prog.bak.swap-XXXXXX", the hidden names removeLeftovers sweeps.
  std::string pattern = (dest.parent_path() / ("." + dest.filename().string() + ".swap-XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkostemp fills in the XXXXXX and creates the file exclusively, with mode 0600 until fchmod
  // below.
  int out = ::mkostemp(name.data(), O_CLOEXEC);
  if (out < 0) return std::string("create a file beside ") + to + ": " + std::strerror(errno);
  const std::string tmp = name.data();
  // errno is read before close and unlink can change it; out is closed unless already set to -1,
  // and the temporary file is always deleted.
  auto failed = [&](const std::string& what) {
    std::string why = what + ": " + std::strerror(errno);
    if (out >= 0) ::close(out);
    ::unlink(tmp.c_str());
    return why;
  };
  int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return failed("open " + from);
  std::vector<char> buf(1 << 20);
  bool first = true;
  for (;;) {
    ssize_t n = ::read(in, buf.data(), buf.size());
    // An interrupted read or write is simply retried.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(in);
      return failed("read " + from);
    }
    if (n == 0) break;
    // write may accept fewer bytes than asked, so each chunk loops until it is all written.
    for (ssize_t off = 0; off < n;) {
      ssize_t w = ::write(out, buf.data() + off, std::size_t(n - off));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        ::close(in);
        return failed("write " + tmp);
      }
      off += w;
    }
    // The step callback hears "copying" once, after the first chunk, and never for an empty
    // source.
    if (first && step) step("copying");
    first = false;
  }
  ::close(in);
  // The mode is set before the flush and rename, so the file appears at to with its final
  // permissions.
  if (::fchmod(out, mode) != 0) return failed("chmod " + tmp);
  if (::fsync(out) != 0) return failed("flush " + tmp);
  if (::close(out) != 0) {
    // out is set to -1 before failed runs so a descriptor that close already released is not
    // closed again.
    out = -1;
    return failed("close " + tmp);
  }
  out = -1;
  if (step) step("staged");
  if (::rename(tmp.c_str(), to.c_str()) != 0) return failed("rename " + tmp + " to " + to);
  syncFolder(dest.parent_path());
  return "";
}

class Swap {
 public:
  // folder_ is true when planSwap chose a parent folder to replace; backup_ is the replaced path
  // plus ".bak", and staging_ is the folder holding the payload.
  Swap(const HelperRequest& r, const SwapPlan& plan, Log& log, const HelperTiming& timing)
      : target_(plan.replace),
        program_(plan.program),
        payload_(r.payload),
        staging_(fs::path(r.payload).parent_path().string()),
        backup_(plan.replace + ".bak"),
        folder_(plan.replace != plan.program),
        log_(log),
        timing_(timing) {}

  const std::string& payload() const { return payload_; }
  bool folder() const { return folder_; }

  void step(std::string_view name) const {
    if (timing_.afterStep) timing_.afterStep(name);
  }

  // An application folder's payload is staged inside the folder it replaces:
  // it moves out beside it first, so setting the old folder aside leaves it be.
  bool stageBeside() {
    if (!folder_) return true;
    // The nanosecond suffix keeps names unique; removeLeftovers deletes these ".new." names if the
    // swap never completes.
    std::string beside = target_ + ".new." + std::to_string(unixNanos());
    std::error_code ec;
    fs::rename(payload_, beside, ec);
    if (ec) {
      log_.line("moving the staged folder beside " + target_ + " failed: " + ec.message());
      return false;
    }
    payload_ = beside;
    return true;
  }

  bool start(const std::string& program) {
    auto pid = spawnDetached(program, environmentWith(helperVariables(), {}));
    if (!pid) {
      log_.line("start " + program + " failed: " + pid.error());
      return false;
    }
    log_.line("started " + program + " (pid " + std::to_string(*pid) + ")");
    return true;
  }

  // The backup is complete or absent, never half written (a folder's copy is
  // only ever used after the old folder was set aside whole).
  bool backup(mode_t mode) {
    // The old backup is removed first so the recursive copy starts empty; copy_symlinks keeps
    // links as links instead of copying their targets.
    if (folder_) {
      std::error_code ec;
      fs::remove_all(backup_, ec);
      fs::copy(target_, backup_, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
      if (ec) {
        log_.line("backup to " + backup_ + " failed: " + ec.message());
        return false;
      }
    } else if (std::string why = atomicCopy(target_, backup_, mode, {}); !why.empty()) {
      log_.line("backup to " + backup_ + " failed: " + why);
      return false;
    }
    log_.line("backed up " + target_ + " to " + backup_);
    return true;
  }

  // One rename puts the complete new program in place; on failure the old
  // one is still there, untouched.
  bool replaceOnce(mode_t mode) {
    if (folder_) return replaceFolderOnce();
    std::string why = atomicCopy(payload_, target_, mode, [this](std::string_view s) { step(s); });
    if (!why.empty()) {
      log_.line("moving the new program into place failed: " + why);
      return false;
    }
    return true;
  }

  // A folder is set aside before the new one moves in, never deleted in
  // place: a half-deleted program folder could neither run nor be restored.
  bool replaceFolderOnce() {
    std::error_code ec;
    std::string aside = target_ + ".old." + std::to_string(unixNanos());
    fs::rename(target_, aside, ec);
    if (ec) {
      log_.line("cannot move aside " + target_ + ": " + ec.message());
      return false;
    }
    // If the new folder cannot move in, the old one is renamed back; on success the parent is
    // synced before the set-aside folder is deleted.
    fs::rename(payload_, target_, ec);
    if (ec) {
      log_.line("moving the new folder into place failed: " + ec.message());
      std::error_code back;
      fs::rename(aside, target_, back);
      if (back) log_.line("putting the old folder back failed: " + back.message());
      return false;
    }
    syncFolder(fs::path(target_).parent_path());
    fs::remove_all(aside, ec);
    return true;
  }

  // Temporary copies of an interrupted run, set-aside copies of older helpers,
  // and a staged folder that never moved in.
  void removeLeftovers() {
    std::error_code ec;
    fs::path t(target_);
    const std::string name = t.filename().string();
    // Errors while listing end the sweep silently. Matches are name.old.*, .name.swap-*,
    // .name.bak.swap-*, and name.new.* only when a folder is replaced.
    for (const auto& e : fs::directory_iterator(t.parent_path(), ec)) {
      std::string f = e.path().filename().string();
      if (f.rfind(name + ".old.", 0) == 0 || f.rfind("." + name + ".swap-", 0) == 0 ||
          f.rfind("." + name + ".bak.swap-", 0) == 0 || (folder_ && f.rfind(name + ".new.", 0) == 0)) {
        std::error_code rm;
        fs::remove_all(e.path(), rm);
      }
    }
  }

  // The backup goes back (one rename for a program file) and is started.
  bool restore() {
    if (folder_) {
      std::error_code ec;
      // A non-empty folder at target_ would make the rename below fail, so the new folder is
      // removed first.
      fs::remove_all(target_, ec);
    }
    if (::rename(backup_.c_str(), target_.c_str()) != 0) {
      log_.line("restoring " + backup_ + " failed: " + std::strerror(errno));
      return false;
    }
    syncFolder(fs::path(target_).parent_path());
    log_.line("restored the previous program");
    // Starts program_, the executable, which differs from target_ when a folder was replaced.
    return start(program_);
  }

  void finish() {
    std::error_code ec;
    fs::remove_all(backup_, ec);
    // The staging folder is deleted only when its name starts with "vornik-update-", so a payload
    // placed elsewhere never takes its parent folder with it.
    if (fs::path(staging_).filename().string().rfind("vornik-update-", 0) == 0) fs::remove_all(staging_, ec);
  }

 private:
  std::string target_, program_, payload_, staging_, backup_;
  bool folder_;
  Log& log_;
  const HelperTiming& timing_;
};

}  // namespace

// symlink_status means a link to a folder is not a folder here. Example: a folder payload with
// target "/opt/app/bin/../prog" gives replace "/opt/app" and program "/opt/app/prog".
SwapPlan planSwap(const std::string& target, const std::string& payload) {
  std::error_code ec;
  if (fs::is_directory(fs::symlink_status(payload, ec)) && !isMacAppName(payload)) {
    fs::path program = fs::path(target).lexically_normal();
    return {program.parent_path().string(), program.string()};
  }
  return {target, target};
}

std::vector<std::string> helperVariables() {
  return {kHelperFlag, kHelperTarget, kHelperNew, kHelperPid, kHelperLog, kHelperReady};
}

// Field order matches HelperRequest: target, payload, parent id, log path, ready path.
HelperRequest helperRequestFromEnvironment() {
  return HelperRequest{env(kHelperTarget), env(kHelperNew), env(kHelperPid), env(kHelperLog), env(kHelperReady)};
}

bool recoverInterruptedSwap(const std::string& target) {
  const std::string backup = target + ".bak";
  // Recovery needs a backup that is a regular file passing payloadProblem; a target that is itself
  // a valid program file is left as it is.
  if (!isRegularFile(backup) || payloadProblem(backup) != "") return false;
  if (isRegularFile(target) && payloadProblem(target).empty()) return false;
  if (::rename(backup.c_str(), target.c_str()) != 0) return false;
  syncFolder(fs::path(target).parent_path());
  return true;
}

// mkdtemp creates a fresh private directory, so the log name inside it, which carries the pid,
// cannot already exist.
std::string privateLogPath(const std::string& tempDir, int pid) {
  const std::string name = "vornik-update-" + std::to_string(pid) + ".log";
  std::string pattern = (fs::path(tempDir) / "vornik-update-log-XXXXXX").string();
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) return "";  // no log file; the console still gets every line
  return (fs::path(buf.data()) / name).string();
}

int runHelper(const HelperRequest& r, const HelperTiming& timing) {
  Log log(r.log.empty() ? privateLogPath(tempDirectory(), int(::getpid())) : r.log);
  log.line("start: target " + r.target + ", staged " + r.payload + ", parent " + r.pid);
  // Logs the reason, passes it to the waiting parent through the ready file with an "error: "
  // prefix, and returns the exit code.
  auto refuse = [&](int code, const std::string& why) {
    log.line(why);
    writeReady(r.ready, "error: " + why);
    return code;
  };

  if (r.target.empty() || r.payload.empty())
    return refuse(kHelperMissingArgs, "missing helper target or staged artifact");
  const std::optional<pid_t> parent = parsePid(r.pid);
  if (!parent) return refuse(kHelperMissingArgs, "the parent process id is not a number");
  // Runs before the target checks, so a target lost in an interrupted swap is restored instead of
  // being refused as missing.
  if (recoverInterruptedSwap(r.target)) log.line("restored " + r.target + " from the backup of an interrupted swap");
  if (auto e = lstatError(r.target); !e.empty()) return refuse(kHelperTargetMissing, "target is unavailable: " + e);
  // Only a program file is ever replaced: a folder or a link here is no request of ours.
  if (!isRegularFile(r.target)) return refuse(kHelperTargetMissing, "target is unavailable: not a regular file");
  if (auto e = lstatError(r.payload); !e.empty())
    return refuse(kHelperPayloadMissing, "staged artifact is unavailable: " + e);
  // "ready" is written only after every check passed; an earlier failure writes an error line
  // instead.
  if (!writeReady(r.ready, "ready")) {
    log.line("cannot write the ready file " + r.ready);
    return kHelperReadyFailed;
  }
  log.line("ready");

  const SwapPlan plan = planSwap(r.target, r.payload);
  if (plan.replace != plan.program) log.line("replacing the application folder " + plan.replace);
  Swap swap(r, plan, log, timing);
  swap.step("ready");
  auto clearEnvironment = [] {
    for (const auto& v : helperVariables()) ::unsetenv(v.c_str());
  };

  // The parent is polled every parentPoll until it exits or parentWait runs out; on timeout the
  // old program is started again and nothing is replaced.
  const auto deadline = std::chrono::steady_clock::now() + timing.parentWait;
  while (!processEnded(*parent)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      log.line("parent process " + r.pid + " is still running; starting the old program again");
      // The helper variables are cleared before any start, so a program started from here does not
      // find kHelperFlag set and run as helper again.
      clearEnvironment();
      swap.start(r.target);
      return kHelperParentAlive;
    }
    std::this_thread::sleep_for(timing.parentPoll);
  }
  log.line("parent process has ended");
  clearEnvironment();

  // A program file replaces the program; a folder (not a bundle) is a whole
  // application folder and must bring the program.
  const auto problemOf = [&plan](const std::string& payload) {
    std::string problem = payloadProblem(payload);
    if (!problem.empty()) return problem;
    if (plan.replace != plan.program)
      return applicationFolderProblem(payload, fs::path(plan.program).filename().string());
    return isRegularFile(payload) ? std::string() : std::string("is not a program file");
  };
  if (auto problem = problemOf(r.payload); !problem.empty()) {
    log.line("staged artifact " + problem + "; starting the old program");
    swap.start(r.target);
    return kHelperPayloadInvalid;
  }
  struct stat st {};
  ::stat(r.target.c_str(), &st);
  // The permission bits of the current target, setuid, setgid and sticky included, are applied to
  // both the backup and the new file.
  const mode_t mode = st.st_mode & 07777;
  if (!swap.stageBeside()) {
    swap.start(r.target);
    return kHelperReplaceFailed;
  }
  // The backup is taken before any replacement attempt, so every later failure has something to
  // restore.
  if (!swap.backup(mode)) {
    swap.removeLeftovers();
    swap.start(r.target);
    return kHelperBackupFailed;
  }
  swap.step("backed-up");

  bool replaced = false;
  for (int attempt = 1; attempt <= timing.replaceAttempts; ++attempt) {
    // The payload is checked again before every attempt, at its current path after stageBeside.
    if (auto p = problemOf(swap.payload()); !p.empty()) {
      log.line("staged artifact " + p + "; giving up");
      break;
    }
    if (swap.replaceOnce(mode)) {
      replaced = true;
      log.line("replaced " + r.target + " (attempt " + std::to_string(attempt) + ")");
      break;
    }
    // No wait follows the last attempt.
    if (attempt < timing.replaceAttempts) std::this_thread::sleep_for(timing.replaceDelay);
  }
  swap.removeLeftovers();

  if (!replaced) {
    std::error_code ec;
    // The swap is one rename (a folder is put back at once): a failed one left
    // the old program whole.
    if (fs::exists(fs::symlink_status(plan.replace, ec))) {
      log.line("every attempt failed; starting the intact old program");
      swap.finish();
      swap.start(r.target);
      return kHelperReplaceFailed;
    }
    log.line("every attempt failed; restoring the backup");
    return swap.restore() ? kHelperReplaceFailed : kHelperReplaceRestoreFailed;
  }
  swap.step("replaced");

  // The installed file is checked again before it runs; a bad one is replaced by the backup, and
  // the exit code tells whether the restore also failed.
  if (auto p = payloadProblem(r.target); !p.empty()) {
    log.line("installed program " + p + "; restoring the backup");
    return swap.restore() ? kHelperInstalledInvalid : kHelperInstalledRestoreFailed;
  }
  if (!swap.start(r.target)) {
    log.line("the new program did not start; restoring the backup");
    return swap.restore() ? kHelperStartFailed : kHelperStartRestoreFailed;
  }
  swap.step("started");
  swap.finish();
  log.line("update installed");
  return kHelperOk;
}

std::optional<int> runHelperIfRequested() {
  // Only the exact value "1" runs the helper; otherwise nullopt lets the caller continue normally.
  if (env(kHelperFlag) != "1") return std::nullopt;
  return runHelper(helperRequestFromEnvironment());
}

}  // namespace korvaz::update
