#include "update/helper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <thread>

#include "update/archive.h"
#include "update/process.h"
#include "update/updater.h"

namespace korvaz::update {
namespace fs = std::filesystem;
namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string rfc3339Now() {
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
  explicit Log(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) file_ = ::fdopen(fd, "a");
  }
  ~Log() {
    if (file_) std::fclose(file_);
  }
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
  if (path.empty()) return false;
  std::string tmp = path + ".tmp";
  ::unlink(tmp.c_str());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::string line = text + "\n";
  bool ok = ::write(fd, line.data(), line.size()) == ssize_t(line.size());
  ok = ::close(fd) == 0 && ok;
  if (ok && ::rename(tmp.c_str(), path.c_str()) == 0) return true;
  ::unlink(tmp.c_str());
  return false;
}

std::string lstatError(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return "";
  return "lstat " + path + ": " + std::strerror(errno);
}

std::int64_t unixNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class Swap {
 public:
  Swap(const HelperRequest& r, const SwapPlan& plan, Log& log)
      : target_(plan.replace),
        program_(plan.program),
        payload_(r.payload),
        staging_(fs::path(r.payload).parent_path().string()),
        backup_(plan.replace + ".bak"),
        folder_(plan.replace != plan.program),
        log_(log) {}

  const std::string& payload() const { return payload_; }

  // An application folder's payload is staged inside the folder it replaces:
  // it moves out beside it first, so setting the old folder aside leaves it be.
  bool stageBeside() {
    if (!folder_) return true;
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

  bool backup() {
    std::error_code ec;
    fs::remove_all(backup_, ec);
    fs::copy(target_, backup_, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) {
      log_.line("backup to " + backup_ + " failed: " + ec.message());
      return false;
    }
    log_.line("backed up " + target_ + " to " + backup_);
    return true;
  }

  // Delete the target, or set it aside when it cannot be deleted, and move
  // the payload into its place; on failure the old program goes back.
  bool replaceOnce() {
    if (folder_) return replaceFolderOnce();
    std::error_code ec;
    std::string aside;
    fs::remove_all(target_, ec);
    if (ec) {
      aside = target_ + ".old." + std::to_string(unixNanos());
      fs::rename(target_, aside, ec);
      if (ec) {
        log_.line("cannot delete or move aside " + target_ + ": " + ec.message());
        return false;
      }
    }
    fs::rename(payload_, target_, ec);
    if (ec) {
      // Another file system: copy instead.
      std::error_code copyEc;
      fs::remove_all(target_, copyEc);
      fs::copy(payload_, target_, fs::copy_options::recursive | fs::copy_options::copy_symlinks, copyEc);
      if (!copyEc) fs::remove_all(payload_, copyEc);
      ec = copyEc;
    }
    if (ec) {
      log_.line("moving the new program into place failed: " + ec.message());
      std::error_code back;
      fs::remove_all(target_, back);
      if (!aside.empty()) fs::rename(aside, target_, back);
      else fs::copy(backup_, target_, fs::copy_options::recursive | fs::copy_options::copy_symlinks, back);
      if (back) log_.line("putting the old program back failed: " + back.message());
      return false;
    }
    if (!aside.empty()) fs::remove_all(aside, ec);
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
    fs::rename(payload_, target_, ec);
    if (ec) {
      log_.line("moving the new folder into place failed: " + ec.message());
      std::error_code back;
      fs::rename(aside, target_, back);
      if (back) log_.line("putting the old folder back failed: " + back.message());
      return false;
    }
    fs::remove_all(aside, ec);
    return true;
  }

  // Set-aside copies, and a staged folder that never moved in.
  void removeLeftovers() {
    std::error_code ec;
    fs::path t(target_);
    const std::string name = t.filename().string();
    for (const auto& e : fs::directory_iterator(t.parent_path(), ec)) {
      const std::string other = e.path().filename().string();
      if (other.rfind(name + ".old.", 0) == 0 || (folder_ && other.rfind(name + ".new.", 0) == 0)) {
        std::error_code rm;
        fs::remove_all(e.path(), rm);
      }
    }
  }

  // Delete the target, bring the backup back and start it.
  bool restore() {
    std::error_code ec;
    fs::remove_all(target_, ec);
    fs::rename(backup_, target_, ec);
    if (ec) {
      log_.line("restoring " + backup_ + " failed: " + ec.message());
      return false;
    }
    log_.line("restored the previous program");
    return start(program_);
  }

  void finish() {
    std::error_code ec;
    fs::remove_all(backup_, ec);
    if (fs::path(staging_).filename().string().rfind("vornik-update-", 0) == 0) fs::remove_all(staging_, ec);
  }

 private:
  std::string target_, program_, payload_, staging_, backup_;
  bool folder_;
  Log& log_;
};

}  // namespace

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

HelperRequest helperRequestFromEnvironment() {
  return HelperRequest{env(kHelperTarget), env(kHelperNew), env(kHelperPid), env(kHelperLog), env(kHelperReady)};
}

int runHelper(const HelperRequest& r, const HelperTiming& timing) {
  Log log(r.log.empty() ? (fs::path(tempDirectory()) / ("vornik-update-" + std::to_string(::getpid()) + ".log")).string()
                        : r.log);
  log.line("start: target " + r.target + ", staged " + r.payload + ", parent " + r.pid);

  if (r.target.empty() || r.payload.empty()) {
    log.line("missing helper target or staged artifact");
    writeReady(r.ready, "error: missing helper target or staged artifact");
    return kHelperMissingArgs;
  }
  if (auto e = lstatError(r.target); !e.empty()) {
    log.line("target is unavailable: " + e);
    writeReady(r.ready, "error: target is unavailable: " + e);
    return kHelperTargetMissing;
  }
  if (auto e = lstatError(r.payload); !e.empty()) {
    log.line("staged artifact is unavailable: " + e);
    writeReady(r.ready, "error: staged artifact is unavailable: " + e);
    return kHelperPayloadMissing;
  }
  if (!writeReady(r.ready, "ready")) {
    log.line("cannot write the ready file " + r.ready);
    return kHelperReadyFailed;
  }
  log.line("ready");

  const SwapPlan plan = planSwap(r.target, r.payload);
  if (plan.replace != plan.program) log.line("replacing the application folder " + plan.replace);
  Swap swap(r, plan, log);
  auto clearEnvironment = [] {
    for (const auto& v : helperVariables()) ::unsetenv(v.c_str());
  };

  pid_t parent = 0;
  try {
    parent = pid_t(std::stol(r.pid));
  } catch (const std::exception&) {
    log.line("no parent process id; not waiting");
  }
  const auto deadline = std::chrono::steady_clock::now() + timing.parentWait;
  while (!processEnded(parent)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      log.line("parent process " + r.pid + " is still running; starting the old program again");
      clearEnvironment();
      swap.start(r.target);
      return kHelperParentAlive;
    }
    std::this_thread::sleep_for(timing.parentPoll);
  }
  log.line("parent process has ended");
  clearEnvironment();

  const auto problemOf = [&plan](const std::string& payload) {
    std::string problem = payloadProblem(payload);
    if (problem.empty() && plan.replace != plan.program)
      problem = applicationFolderProblem(payload, fs::path(plan.program).filename().string());
    return problem;
  };
  if (auto problem = problemOf(r.payload); !problem.empty()) {
    log.line("staged artifact " + problem + "; starting the old program");
    swap.start(r.target);
    return kHelperPayloadInvalid;
  }
  struct stat st {};
  ::stat(r.target.c_str(), &st);
  const mode_t mode = st.st_mode & 07777;
  if (!swap.stageBeside()) {
    swap.start(r.target);
    return kHelperReplaceFailed;
  }
  if (!swap.backup()) {
    swap.removeLeftovers();
    swap.start(r.target);
    return kHelperBackupFailed;
  }

  bool replaced = false;
  for (int attempt = 1; attempt <= timing.replaceAttempts; ++attempt) {
    if (auto problem = problemOf(swap.payload()); !problem.empty()) {
      log.line("staged artifact " + problem + "; giving up");
      break;
    }
    if (swap.replaceOnce()) {
      replaced = true;
      log.line("replaced " + r.target + " (attempt " + std::to_string(attempt) + ")");
      break;
    }
    if (attempt < timing.replaceAttempts) std::this_thread::sleep_for(timing.replaceDelay);
  }
  swap.removeLeftovers();

  if (!replaced) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(plan.replace, ec))) {
      log.line("every attempt failed; starting the intact old program");
      swap.start(r.target);
      return kHelperReplaceFailed;
    }
    log.line("every attempt failed; restoring the backup");
    return swap.restore() ? kHelperReplaceFailed : kHelperReplaceRestoreFailed;
  }
  if (::chmod(r.target.c_str(), mode) != 0) log.line(std::string("restoring the permission bits failed: ") + std::strerror(errno));

  if (auto problem = payloadProblem(r.target); !problem.empty()) {
    log.line("installed program " + problem + "; restoring the backup");
    return swap.restore() ? kHelperInstalledInvalid : kHelperInstalledRestoreFailed;
  }
  if (!swap.start(r.target)) {
    log.line("the new program did not start; restoring the backup");
    return swap.restore() ? kHelperStartFailed : kHelperStartRestoreFailed;
  }
  swap.finish();
  log.line("update installed");
  return kHelperOk;
}

std::optional<int> runHelperIfRequested() {
  if (env(kHelperFlag) != "1") return std::nullopt;
  return runHelper(helperRequestFromEnvironment());
}

}  // namespace korvaz::update
