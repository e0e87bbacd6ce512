#pragma once
// The updater engine: manifest check, download with progress, verification,
// staging, and the restart handshake with the helper copy of the program.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "update/archive.h"
#include "update/crypto.h"
#include "update/endpoint.h"
#include "update/release.h"
#include "update/service.h"

namespace korvaz::update {

// Host events; the app connects this to its event bus.
using Emit = std::function<void(const std::string& name, const nlohmann::json& data)>;

struct UpdaterConfig {
  std::string currentVersion;
  std::vector<std::shared_ptr<Provider>> providers;
  std::string publicKey;                            // PEM, DER, raw 32 bytes or Base64; required
  std::string platform;                             // empty: the running system's name
  std::string arch;                                 // empty: the running system's name
  std::string channel;                              // empty: none
  std::chrono::milliseconds helperReadyTimeout{0};  // 0: 30 s
};

// What the updater needs from the process; tests substitute it.
struct UpdaterHooks {
  std::function<Result<std::string>()> executable;  // default: this program's path
  std::function<void()> quit;                       // quits the application
  std::string helperProgram;                        // default: the executable itself
  std::string tempDir;                              // default: $TMPDIR or /tmp
  UnpackLimits unpackLimits;
  std::chrono::milliseconds progressInterval{100};
  // No artifact is larger, whatever the manifest says: a server that never
  // stops sending must not fill the disk beside the program.
  std::int64_t maxDownload = 512ll * 1024 * 1024;
  // How long the new program may take to report its version.
  std::chrono::milliseconds versionReportTimeout{10000};
};

Result<std::string> selfExecutable();
std::string tempDirectory();

class Updater : public Engine {
 public:
  explicit Updater(Emit emit, UpdaterHooks hooks = {});
  ~Updater() override;

  // Fails without a provider or without a usable public key; the updater
  // then answers "updater: Init has not been called".
  Status Init(UpdaterConfig config);

  Result<std::optional<Release>> Check() override;
  Status DownloadAndInstall() override;
  Status Restart() override;

  // "idle", "checking", "available", "up-to-date", "downloading",
  // "verifying", "installing", "ready" or "error".
  std::string state() const;
  std::string stagedPayload() const;

 private:
  void setState(const char* s);
  void emit(const std::string& name, const nlohmann::json& data) const;
  Status failInstall(const char* stage, const std::string& message, const std::string& provider,
                     const std::string& stagingDir);
  Status install(const Release& rel, const std::shared_ptr<Provider>& provider, const PublicKey& key);
  std::string versionProblem(const std::string& payload, const std::string& expected) const;

  Emit emit_;
  UpdaterHooks hooks_;
  UpdaterConfig config_;
  std::optional<PublicKey> key_;
  bool initialised_ = false;

  mutable std::shared_mutex mu_;  // state, pending release, staged payload
  std::string state_ = "idle";
  std::optional<Release> pending_;
  std::shared_ptr<Provider> pendingProvider_;
  std::string staged_;
  std::string stagingDir_;
  bool restarting_ = false;

  std::mutex downloadMu_;  // held for a whole download-and-install
};

}  // namespace korvaz::update
