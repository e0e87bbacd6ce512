/*
 * Starts and watches other processes for the updater with posix_spawn. environmentWith builds an
 * environment from the current one. spawnDetached starts a program in a session of its own and
 * does not wait for it. runForOutput runs a program to completion under a time and size limit and
 * answers its standard output. processEnded tells whether a process is gone, reading /proc for the
 * zombie case.
 */
#include "update/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

extern char** environ;

namespace korvaz::update {

// A variable is dropped only on an exact name match before "=", so dropping "FOO" keeps
// "FOOBAR=1". Additions go at the end with no check for names already present.
std::vector<std::string> environmentWith(const std::vector<std::string>& drop, const std::vector<std::string>& add) {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) {
    std::string entry = *e;
    bool dropped = false;
    for (const auto& name : drop) dropped = dropped || entry.rfind(name + "=", 0) == 0;
    if (!dropped) out.push_back(std::move(entry));
  }
  out.insert(out.end(), add.begin(), add.end());
  return out;
}

// posix_spawn does not search PATH, so program must be a path. The child gets only its own name as
// argument and stdin from /dev/null, and it inherits stdout and stderr.
Result<pid_t> spawnDetached(const std::string& program, const std::vector<std::string>& env) {
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};

  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_init(&actions);
  // A session of its own: no terminal signals from ours, and it outlives us.
  short flags = POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  posix_spawnattr_setflags(&attr, flags);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // An empty mask and every signal at its default undo whatever this process had blocked or
  // ignored.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);

  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn answers an error number instead of setting errno, hence strerror(rc).
  if (rc != 0) return fail(std::string("fork/exec ") + program + ": " + std::strerror(rc));
  return pid;
}

Result<std::string> runForOutput(const std::string& program, const std::vector<std::string>& args,
                                 const std::vector<std::string>& env, std::chrono::milliseconds limit,
                                 std::size_t maxOutput) {
  int fds[2];
  // Close-on-exec keeps both pipe ends out of other children; the dup2 onto descriptor 1 gives
  // this child a copy without that flag.
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(std::string("pipe: ") + std::strerror(errno));
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);  // its own group: a time-out ends all it started
  // Group id 0 makes the child lead a new group numbered by its own pid, which kill(-pid) below
  // reaches.
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = 0;
  int rc = EBUSY;
  // A file written a moment ago can be briefly busy while another thread forks.
  for (int attempt = 0; attempt < 5; ++attempt) {
    rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
    // Only ETXTBSY is retried: at most five attempts with a 50 ms pause after each failure, about
    // 250 ms in all.
    if (rc != ETXTBSY) break;
    ::usleep(50000);
  }
  // The parent's write end is closed right after spawning, so read answers 0 once the child's side
  // has closed its copies.
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return fail(std::string("fork/exec ") + program + ": " + std::strerror(rc));
  }

  std::string out;
  bool timedOut = false, tooLong = false;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The remaining time is recomputed on each pass, so interrupted or empty polls do not stretch
    // the limit; a poll timeout comes back here and ends the loop.
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    int n = ::poll(&p, 1, int(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) continue;
    char buf[1024];
    ssize_t got = ::read(fds[0], buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    // Example: with maxOutput 4096 and 4000 bytes held, a 200-byte read fails the run and none of
    // it is appended.
    if (out.size() + std::size_t(got) > maxOutput) {
      tooLong = true;
      break;
    }
    out.append(buf, std::size_t(got));
  }
  ::close(fds[0]);
  // The whole group is killed, then the child itself, so programs it started end too.
  if (timedOut || tooLong) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
  }
  int status = 0;
  // The child is reaped in every case, after a kill as well; the wait is retried only when a
  // signal interrupts it.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timedOut) return fail("no answer within " + std::to_string(limit.count()) + " ms");
  if (tooLong) return fail("more than " + std::to_string(maxOutput) + " bytes of output");
  if (!WIFEXITED(status)) return fail("ended by signal " + std::to_string(WTERMSIG(status)));
  if (WEXITSTATUS(status) != 0) return fail("exit status " + std::to_string(WEXITSTATUS(status)));
  return out;
}

bool processEnded(pid_t pid) {
  // Zero and negative ids answer "ended" at once, because kill with them addresses process groups
  // rather than one process.
  if (pid <= 0) return true;
  // Only ESRCH means gone. EPERM means the process exists under another user, so it falls through
  // to /proc.
  if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
  // A zombie still answers kill(); its state letter tells.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  // If /proc cannot be read, the process is taken to be alive.
  if (!std::getline(stat, line)) return false;
  // The command name in parentheses may itself contain ")", so the last one is used: in "1234 (my
  // prog) Z 1 ..." the state letter sits two characters after it.
  auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

}  // namespace korvaz::update
