#pragma once
// The bound update service the client calls, and the lazy engine that lets
// the service exist before the updater is initialised.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "bridge/bridge.h"
#include "common/result.h"
#include "update/release.h"

namespace korvaz::update {

// The answer of Check.
struct Info {
  std::string version;
  std::string notes;
};

class Engine {
 public:
  virtual ~Engine() = default;
  virtual Result<std::optional<Release>> Check() = 0;
  virtual Status DownloadAndInstall() = 0;
  virtual Status Restart() = 0;
};

inline constexpr const char* kDisabledText = "updates are disabled in development builds";

// Stands in for the updater until start-up points it there; while unset a
// check finds nothing and the other operations are refused.
class LazyUpdater : public Engine {
 public:
  void setTarget(std::shared_ptr<Engine> target);
  Result<std::optional<Release>> Check() override;
  Status DownloadAndInstall() override;
  Status Restart() override;

 private:
  std::shared_ptr<Engine> get() const;
  mutable std::mutex mu_;
  std::shared_ptr<Engine> target;
};

// Can a folder be created in `folder`? The probe is removed at once.
bool dirWritable(const std::string& folder);

struct Service {
  std::string version;
  bool enabled = false;
  std::shared_ptr<Engine> engine;
  // The restart hook; answers the undo to run when the restart fails.
  std::function<std::function<void()>()> beforeRestart;
  bool managed = false;
  std::function<Result<std::string>()> executable;
  std::function<bool(const std::string& folder)> writable = dirWritable;

  std::string CurrentVersion() const { return version; }
  bool Enabled() const { return enabled; }
  bool Silent() const { return enabled && !managed; }
  // "", "translocated" or "readonly".
  std::string InstallBlocker() const;
  Result<std::optional<Info>> Check(const std::string& locale) const;
  Status Install() const;
  Status Restart() const;
};

// Binds CurrentVersion, Enabled, Silent, InstallBlocker, Check, Install and
// Restart as "update.Service.<Method>". The service must outlive the registry.
void registerUpdateService(bridge::Registry& registry, Service& service);

}  // namespace korvaz::update
