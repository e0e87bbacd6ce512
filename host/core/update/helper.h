#pragma once
// Helper mode: a copy of the program started by the restart handshake that
// waits for the old program to end, swaps the executable and starts the new
// one. It runs before anything else in the process and ends with an exit
// code instead of running the application.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvaz::update {

inline constexpr const char* kHelperFlag = "VORNIK_UPDATER_HELPER";
inline constexpr const char* kHelperTarget = "VORNIK_UPDATER_HELPER_TARGET";
inline constexpr const char* kHelperNew = "VORNIK_UPDATER_HELPER_NEW";
inline constexpr const char* kHelperPid = "VORNIK_UPDATER_HELPER_PID";
inline constexpr const char* kHelperLog = "VORNIK_UPDATER_HELPER_LOG";
inline constexpr const char* kHelperReady = "VORNIK_UPDATER_HELPER_READY";

// All of the above, the flag included.
std::vector<std::string> helperVariables();

// Exit codes.
enum HelperExit : int {
  kHelperOk = 0,
  kHelperMissingArgs = 2,
  kHelperReadyFailed = 3,
  kHelperTargetMissing = 10,
  kHelperPayloadMissing = 11,
  kHelperBackupFailed = 12,
  kHelperReplaceFailed = 13,
  kHelperReplaceRestoreFailed = 14,
  kHelperStartFailed = 15,
  kHelperStartRestoreFailed = 16,
  kHelperParentAlive = 17,
  kHelperPayloadInvalid = 18,
  kHelperInstalledInvalid = 19,
  kHelperInstalledRestoreFailed = 20,
};

struct HelperRequest {
  std::string target;   // the executable to replace
  std::string payload;  // the staged new program
  std::string pid;      // the process to wait for
  std::string log;      // empty: vornik-update-<own pid>.log in a private temporary folder
  std::string ready;    // the readiness file
};

struct HelperTiming {
  std::chrono::milliseconds parentWait{30000};
  std::chrono::milliseconds parentPoll{100};
  int replaceAttempts = 20;
  std::chrono::milliseconds replaceDelay{500};
  // Called after each step of the swap ("ready", "backed-up", "copying",
  // "staged", "replaced", "started"); tests stop the helper there to show
  // that no moment leaves the program broken.
  std::function<void(std::string_view step)> afterStep;
};

HelperRequest helperRequestFromEnvironment();

// What a swap replaces and which program it then starts. A staged folder
// (other than a macOS bundle) is a whole application folder: it replaces the
// folder the running program lives in, and must hold a program of the same
// name. Any other payload replaces the program file itself.
struct SwapPlan {
  std::string replace;
  std::string program;
};
SwapPlan planSwap(const std::string& target, const std::string& payload);

// A swap cut short by a crash or a kill can leave a backup beside a program
// that is missing or unusable: the backup then goes back into place (one
// rename). Answers whether it did.
bool recoverInterruptedSwap(const std::string& target);

// A folder of its own (0700) in the temporary folder for the helper's log:
// a fixed name there could be a link or a pipe planted by someone else.
std::string privateLogPath(const std::string& tempDir, int pid);

// The swap itself; answers the exit code.
int runHelper(const HelperRequest& request, const HelperTiming& timing = {});

// Call first in main: with VORNIK_UPDATER_HELPER=1 the helper runs and its
// exit code is answered; otherwise nothing happens.
std::optional<int> runHelperIfRequested();

}  // namespace korvaz::update
