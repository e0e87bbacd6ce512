/*
 * Runs the updater as a chain of states, each also reported through the emit callback. Init stores
 * the providers and the parsed key. Check asks the providers in turn and keeps the first answer as
 * the pending release. DownloadAndInstall streams that release's artifact into a staging folder
 * beside the program while hashing it, verifies it, unpacks archives and confirms the new
 * program's reported version. Restart hands the staged payload to a detached helper and quits once
 * the helper reports ready. mu_ guards the state, the pending release, the staged paths and the
 * restart flag, and downloadMu_ keeps a download and a restart from overlapping.
 */
#include "update/updater.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "bridge/host_events.h"
#include "common/text.h"
#include "update/helper.h"
#include "update/process.h"

namespace korvaz::update {
namespace events = bridge::events;
namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// Bytes gathered before each write and digest update; a full piece is flushed at once.
constexpr std::size_t kPiece = 64 * 1024;

Result<std::string> makeTempDir(const fs::path& parent, const std::string& prefix) {
  std::string pattern = (parent / (prefix + "XXXXXX")).string();
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  // On failure the answer is errno's text; on success it is the created folder's path.
  if (!::mkdtemp(buf.data())) return fail(std::strerror(errno));
  return std::string(buf.data());
}

// The artifact's own name, reduced to one safe path element.
std::string stagedName(const std::string& filename) {
  std::string base = filename;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  if (base != "/") {
    auto slash = base.find_last_of('/');
    if (slash != std::string::npos) base = base.substr(slash + 1);
  }
  // "dist/app.tar.gz" gives "app.tar.gz" and "dir/" gives "dir", while "/", "a/.." and "" all fall
  // back to the fixed name.
  if (base.empty() || base == "." || base == ".." || base == "/" || base.find('/') != std::string::npos)
    return "vornik-update.bin";
  return base;
}

// Loops over short writes and retries on EINTR. Any other error answers false with errno left set,
// which flushPiece then reports.
bool writeAll(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += w;
    n -= std::size_t(w);
  }
  return true;
}

// Wall-clock nanoseconds, used only to make the ready-file name differ between runs.
std::int64_t unixNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::string Updater::versionProblem(const std::string& payload, const std::string& expected) const {
  // lstat does not follow a symlink, so only a real regular file passes.
  struct stat st {};
  if (::lstat(payload.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return "updater: staged payload " + quotedText(fs::path(payload).filename().string()) + " is not a program file";
  // Executable for this one run only: a staged program file is never left
  // runnable, and one inside an application folder keeps its own bits.
  const mode_t mode = st.st_mode & 07777;
  // Adds owner read, write and execute for the version run: 0644 becomes 0744, and the old mode is
  // restored right after.
  if (::chmod(payload.c_str(), mode | 0700) != 0)
    return std::string("updater: prepare the new program: ") + std::strerror(errno);
  // The new program runs without the helper variables this process may carry, which Restart sets
  // when it starts the helper.
  auto out = runForOutput(payload, {"--version"}, environmentWith(helperVariables(), {}), hooks_.versionReportTimeout);
  ::chmod(payload.c_str(), mode);
  if (!out) return "updater: the new program did not report its version: " + out.error();
  // Output is trimmed and compared exactly, so "1.2.3\n" matches "1.2.3" but "v1.2.3" does not.
  std::string reported = trim(*out);
  if (reported != expected)
    return "updater: the new program reports version " + quotedText(reported) + ", not the offered " +
           quotedText(expected);
  return "";
}

Result<std::string> selfExecutable() {
  std::error_code ec;
  // Resolves the running program through the Linux /proc link; a failure answers the error's
  // message.
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(ec.message());
  return p.string();
}

std::string tempDirectory() {
  const char* t = std::getenv("TMPDIR");
  // An unset or empty TMPDIR both fall back to /tmp.
  return t && *t ? t : "/tmp";
}

Updater::Updater(Emit emit, UpdaterHooks hooks) : emit_(std::move(emit)), hooks_(std::move(hooks)) {
  if (!hooks_.executable) hooks_.executable = selfExecutable;
  if (hooks_.tempDir.empty()) hooks_.tempDir = tempDirectory();
}

Updater::~Updater() = default;

Status Updater::Init(UpdaterConfig config) {
  if (config.providers.empty()) return fail("no release endpoint is configured");
  // Without a key a downloaded program would run unchecked: refuse to start.
  if (config.publicKey.empty()) return fail("no release-signing public key is configured");
  // A bad key fails before anything is stored, so a failed Init leaves the previous configuration
  // and initialised_ untouched.
  auto key = PublicKey::parse(config.publicKey);
  if (!key) return key.errorValue();
  if (config.platform.empty()) config.platform = runningPlatform();
  if (config.arch.empty()) config.arch = runningArch();
  // A zero or negative timeout becomes 30 s.
  if (config.helperReadyTimeout.count() <= 0) config.helperReadyTimeout = std::chrono::seconds(30);
  std::unique_lock lock(mu_);
  config_ = std::move(config);
  key_ = std::move(*key);
  initialised_ = true;
  return {};
}

std::string Updater::state() const {
  std::shared_lock lock(mu_);
  return state_;
}

std::string Updater::stagedPayload() const {
  std::shared_lock lock(mu_);
  return staged_;
}

void Updater::setState(const char* s) {
  std::unique_lock lock(mu_);
  state_ = s;
}

void Updater::emit(const std::string& name, const Json& data) const {
  if (emit_) emit_(name, data);
}

Result<std::optional<Release>> Updater::Check() {
  // Snapshots what the providers need, so no provider is called while mu_ is held and state()
  // stays answerable during a slow check.
  std::vector<std::shared_ptr<Provider>> providers;
  Target target;
  {
    std::shared_lock lock(mu_);
    if (!initialised_) return fail("updater: Init has not been called");
    providers = config_.providers;
    target = Target{config_.platform, config_.arch, config_.currentVersion, config_.channel};
  }
  setState("checking");
  emit(events::kUpdateCheckStarted, nullptr);

  std::vector<std::string> failures;
  std::string failedProvider;
  // The first provider that answers decides, even with "no update". A later one is tried only
  // after a failure: if A fails and B finds nothing, the result is up-to-date and A's error is
  // dropped.
  for (const auto& p : providers) {
    auto r = p->latest(target);
    if (!r) {
      failures.push_back(p->name() + ": " + r.error());
      if (failedProvider.empty()) failedProvider = p->name();
      continue;
    }
    if (!r->has_value()) {
      {
        // Clearing the pending release makes a following DownloadAndInstall refuse.
        std::unique_lock lock(mu_);
        pending_.reset();
        pendingProvider_.reset();
        state_ = "up-to-date";
      }
      emit(events::kUpdateNone, nullptr);
      return std::optional<Release>();
    }
    {
      std::unique_lock lock(mu_);
      // The release and the provider that found it are kept together, so the download goes to the
      // same provider.
      pending_ = **r;
      pendingProvider_ = p;
      state_ = "available";
    }
    emit(events::kUpdateAvailable, toJson(**r));
    return std::move(*r);
  }
  std::string joined;
  // Joins the failures as "a: timeout; b: 404".
  for (const auto& f : failures) joined += (joined.empty() ? "" : "; ") + f;
  std::string message = "updater: all providers failed: " + joined;
  setState("error");
  // The event names the first provider that failed.
  emit(events::kUpdateError, Json{{"stage", "check"}, {"message", message}, {"provider", failedProvider}});
  return fail(message);
}

Status Updater::DownloadAndInstall() {
  {
    std::shared_lock lock(mu_);
    // Also rechecked after the snapshot below, since a restart may begin between the two looks.
    if (restarting_) return fail("updater: a restart is already in progress");
  }
  // try_to_lock makes a second concurrent call fail at once instead of waiting its turn.
  std::unique_lock download(downloadMu_, std::try_to_lock);
  if (!download.owns_lock()) return fail("updater: download already in progress");
  Release rel;
  std::shared_ptr<Provider> provider;
  std::string oldStaging;
  std::optional<PublicKey> key;
  {
    std::shared_lock lock(mu_);
    if (!initialised_) return fail("updater: Init has not been called");
    if (!pending_) return fail("updater: no pending release (call Check first)");
    if (restarting_) return fail("updater: a restart is already in progress");
    // Copies everything so install runs without mu_; key_ is set whenever initialised_ is, so the
    // dereference below has a value.
    rel = *pending_;
    provider = pendingProvider_;
    oldStaging = stagingDir_;
    key = key_;
  }
  // The previous staging is removed before the new download, so Restart finds nothing to run until
  // this install ends as ready.
  if (!oldStaging.empty()) {
    std::error_code ec;
    fs::remove_all(oldStaging, ec);
    std::unique_lock lock(mu_);
    staged_.clear();
    stagingDir_.clear();
  }
  return install(rel, provider, *key);
}

Status Updater::failInstall(const char* stage, const std::string& message, const std::string& provider,
                            const std::string& stagingDir) {
  // Removal errors are ignored; the answer is always the given message.
  if (!stagingDir.empty()) {
    std::error_code ec;
    fs::remove_all(stagingDir, ec);
  }
  setState("error");
  emit(events::kUpdateError, Json{{"stage", stage}, {"message", message}, {"provider", provider}});
  return fail(message);
}

Status Updater::install(const Release& rel, const std::shared_ptr<Provider>& provider, const PublicKey& key) {
  const Json relJson = toJson(rel);
  const std::string pname = provider->name();
  setState("downloading");
  emit(events::kUpdateDownloadStarted, relJson);

  auto exe = hooks_.executable();
  if (!exe) return failInstall("download", "updater: resolve self: " + exe.error(), pname, "");
  // Staged beside the program so the final move stays on one file system.
  auto staging = makeTempDir(fs::path(*exe).parent_path(), "vornik-update-");
  if (!staging) return failInstall("download", "updater: create staging folder: " + staging.error(), pname, "");
  const std::string dir = *staging;
  const std::string artifactPath = (fs::path(dir) / ".artifact").string();

  // Not executable, and nothing is unpacked, until the signature checks out.
  int fd = ::open(artifactPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  // O_EXCL in the freshly made folder means the file is new, with owner-only 0600 permissions.
  if (fd < 0)
    return failInstall("download", std::string("updater: create artifact: ") + std::strerror(errno), pname, dir);

  // The manifest's algorithm is used when digestAlgoFor recognises it, otherwise sha256.
  Digester digester(digestAlgoFor(rel.artifact).value_or(DigestAlgo::sha256));
  std::vector<char> piece;
  piece.reserve(kPiece);
  std::int64_t written = 0;
  std::int64_t total = rel.artifact.size > 0 ? rel.artifact.size : 0;
  std::string writeError;
  const auto started = std::chrono::steady_clock::now();
  auto lastProgress = started;

  // The rate is the average since the start: 3 MB after 2 s reports 1.5 MB/s.
  auto progress = [&] {
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    emit(events::kUpdateDownloadProgress, Json{{"written", written},
                                               {"total", total},
                                               {"rate", secs > 0 ? double(written) / secs : 0.0},
                                               {"provider", pname}});
  };
  // Bytes are hashed only after they are written, so the digest covers exactly what is on disk.
  auto flushPiece = [&] {
    if (piece.empty()) return true;
    if (!writeAll(fd, piece.data(), piece.size())) {
      writeError = std::string("updater: write artifact: ") + std::strerror(errno);
      return false;
    }
    digester.update(piece.data(), piece.size());
    piece.clear();
    return true;
  };

  // The signature covers the bytes, not their number: past the announced size
  // (or the hard ceiling) the rest is not even written.
  const std::int64_t announced = rel.artifact.size > 0 ? rel.artifact.size : 0;
  std::string sizeError;
  // The announced size is checked first, then the ceiling. With 1000 announced, a chunk bringing
  // the count to 1001 is refused; with no size announced, only maxDownload applies.
  auto tooLarge = [&](std::int64_t bytes) {
    if (announced > 0 && bytes > announced)
      sizeError = "updater: the download is larger than the announced " + std::to_string(announced) + " bytes";
    else if (bytes > hooks_.maxDownload)
      sizeError = "updater: the download is larger than the limit of " + std::to_string(hooks_.maxDownload) + " bytes";
    return !sizeError.empty();
  };
  DownloadSink sink;
  sink.onStart = [&](std::int64_t length) {
    // The response length only sets the progress total when the manifest gave none; it is never
    // used as a limit.
    if (total <= 0 && length > 0) total = length;
  };
  sink.onData = [&](const char* data, std::size_t n) {
    // Checked before counting, so written never exceeds the limit.
    if (tooLarge(written + std::int64_t(n))) return false;
    written += std::int64_t(n);
    while (n > 0) {
      // Splits a chunk across the piece boundary: with 60 KiB held and 10 KiB arriving, 4 KiB
      // completes the piece and is flushed, and 6 KiB starts the next.
      std::size_t take = std::min(n, kPiece - piece.size());
      piece.insert(piece.end(), data, data + take);
      data += take;
      n -= take;
      if (piece.size() == kPiece && !flushPiece()) return false;
    }
    auto now = std::chrono::steady_clock::now();
    // Progress events are throttled to one per progressInterval.
    if (now - lastProgress >= hooks_.progressInterval) {
      lastProgress = now;
      progress();
    }
    return true;
  };

  Status got = provider->download(rel, sink);
  // The last partial piece is flushed only after a successful download, and fsync runs before
  // close so the bytes are on disk before verification reads them.
  bool flushed = got && flushPiece();
  if (flushed && ::fsync(fd) != 0) writeError = std::string("updater: flush artifact: ") + std::strerror(errno);
  ::close(fd);
  // The sink's own reasons are reported ahead of the provider's error.
  if (!writeError.empty()) return failInstall("download", writeError, pname, dir);
  if (!sizeError.empty()) return failInstall("download", sizeError, pname, dir);
  if (!got) return failInstall("download", pname + ": " + got.error(), pname, dir);
  // A final event reports the full count whatever the interval.
  progress();
  emit(events::kUpdateDownloadComplete, relJson);

  setState("verifying");
  emit(events::kUpdateVerifying, relJson);
  Status verified = verifyArtifact(rel.artifact, digester.finish(), artifactPath, key);
  if (!verified) return failInstall("verify", verified.error(), pname, dir);

  setState("installing");
  emit(events::kUpdateInstalling, relJson);
  // The file takes its manifest name, so isArchiveName can judge it by that name.
  const std::string name = stagedName(rel.artifact.filename);
  const fs::path named = fs::path(dir) / name;
  std::error_code ec;
  fs::rename(artifactPath, named, ec);
  if (ec) return failInstall("install", "updater: rename artifact: " + ec.message(), pname, dir);
  fs::path payload = named;
  // An archive is unpacked into a scratch folder inside the staging folder, and its one entry is
  // moved up beside it: dir/app.tar.gz gives dir/.unpack-XXXXXX/App.app, which becomes
  // dir/App.app.
  if (isArchiveName(name)) {
    auto scratch = makeTempDir(dir, ".unpack-");
    if (!scratch) return failInstall("install", "updater: create unpack folder: " + scratch.error(), pname, dir);
    auto unpacked = unpackArchive(named.string(), *scratch, hooks_.unpackLimits);
    if (!unpacked) return failInstall("install", unpacked.error(), pname, dir);
    const fs::path entry = *unpacked;
    fs::remove(named, ec);
    payload = fs::path(dir) / entry.filename();
    fs::rename(entry, payload, ec);
    // The scratch folder is removed only after the entry has left it.
    if (!ec) fs::remove(*scratch, ec);
    if (ec) return failInstall("install", "updater: stage archive entry: " + ec.message(), pname, dir);
  }
  std::string problem = payloadProblem(payload.string());
  // A folder other than a macOS bundle replaces the folder this program runs
  // from (see planSwap), so it must bring the program along.
  const bool folder = fs::is_directory(fs::symlink_status(payload, ec)) && !isMacAppName(payload.string());
  if (problem.empty() && folder)
    problem = applicationFolderProblem(payload.string(), fs::path(*exe).filename().string());
  if (!problem.empty())
    return failInstall("install", "updater: staged payload " + quotedText(payload.filename().string()) + " " + problem,
                       pname, dir);
  // Only the artifact's digest is signed, not the manifest's version: a
  // genuinely signed older build offered as "9.9.9" must not be installed.
  // The program itself says what it is.
  const fs::path program = folder ? payload / fs::path(*exe).filename() : payload;
  if (std::string problem = versionProblem(program.string(), rel.version); !problem.empty())
    return failInstall("install", problem, pname, dir);

  {
    // Both paths and the ready state are published together, so Restart never sees half a staging.
    std::unique_lock lock(mu_);
    staged_ = payload.string();
    stagingDir_ = dir;
    state_ = "ready";
  }
  emit(events::kUpdateReady, relJson);
  return {};
}

Status Updater::Restart() {
  // A download would remove the staged payload handed to the helper.
  std::unique_lock download(downloadMu_, std::try_to_lock);
  if (!download.owns_lock()) return fail("updater: download already in progress");
  std::string payload;
  std::chrono::milliseconds timeout;
  {
    std::unique_lock lock(mu_);
    if (staged_.empty()) return fail("updater: nothing to restart into (call DownloadAndInstall first)");
    if (restarting_) return fail("updater: a restart is already in progress");
    // The flag is set under the same lock that tested it, and every failure path below clears it
    // through abandon.
    restarting_ = true;
    payload = staged_;
    timeout = config_.helperReadyTimeout.count() > 0 ? config_.helperReadyTimeout : std::chrono::seconds(30);
  }
  auto abandon = [this](std::string message) -> Status {
    std::unique_lock lock(mu_);
    restarting_ = false;
    return fail(std::move(message));
  };
  auto exe = hooks_.executable();
  if (!exe) return abandon("updater: resolve self: " + exe.error());

  const pid_t self = ::getpid();
  const fs::path tmp = hooks_.tempDir;
  const std::string ready =
      (tmp / ("vornik-update-" + std::to_string(self) + "-" + std::to_string(unixNanos()) + ".ready")).string();
  const std::string log = privateLogPath(tmp.string(), int(self));
  ::unlink(ready.c_str());
  // The helper variables are dropped first and then set anew: target, new payload, this pid, log
  // path and ready file.
  auto env = environmentWith(
      helperVariables(), {std::string(kHelperFlag) + "=1", std::string(kHelperTarget) + "=" + *exe,
                          std::string(kHelperNew) + "=" + payload, std::string(kHelperPid) + "=" + std::to_string(self),
                          std::string(kHelperLog) + "=" + log, std::string(kHelperReady) + "=" + ready});
  auto child = spawnDetached(hooks_.helperProgram.empty() ? *exe : hooks_.helperProgram, env);
  if (!child) return abandon("updater: spawn helper: " + child.error());

  // Only the first line counts, trimmed; a missing file reads as "".
  auto readReady = [&]() -> std::string {
    std::ifstream f(ready);
    std::string line;
    std::getline(f, line);
    return trim(line);
  };
  std::string failure;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool exited = false;
  // Polls every 25 ms. "ready" succeeds, and an "error:" line carries the helper's reason, so
  // "error: disk full" becomes "...readiness: disk full".
  for (;;) {
    std::string content = readReady();
    if (content == "ready") break;
    if (content.rfind("error:", 0) == 0) {
      failure = "updater: helper did not signal readiness: " + trim(content.substr(6));
      break;
    }
    if (exited || std::chrono::steady_clock::now() >= deadline) {
      failure = "updater: helper did not signal readiness";
      break;
    }
    // A helper that ended gets one more look at its file.
    exited = ::waitpid(*child, nullptr, WNOHANG) == *child;
    if (!exited) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ::unlink(ready.c_str());
  if (!failure.empty()) {
    // A helper that exited was already reaped and is not signalled.
    if (!exited) {
      ::kill(-*child, SIGKILL);  // its own process group: whatever it started goes too
      ::kill(*child, SIGKILL);
      ::waitpid(*child, nullptr, 0);
    }
    return abandon(failure);  // the staged payload stays for another try
  }
  // On success the call asks the application to quit and leaves restarting_ set, so later
  // DownloadAndInstall and Restart calls are refused.
  if (hooks_.quit) hooks_.quit();
  return {};
}

}  // namespace korvaz::update
