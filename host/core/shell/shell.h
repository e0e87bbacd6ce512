#pragma once
// NativeShell: the bound service through which the embedded client reaches
// the desktop (notifications, badge, attention, clipboard, dropped files,
// external links, cross-origin page fetches). Everything platform-specific
// arrives through the injected interfaces, so each operation runs in tests
// with substitutes.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/bridge.h"
#include "common/base64.h"
#include "common/result.h"
#include "common/utf8.h"
#include "shell/interfaces.h"

namespace korvaz::shell {

inline constexpr std::string_view kServiceName = "NativeShell";

// Bytes of file content one clipboard or drop answer may carry.
inline constexpr std::int64_t kLoadBudget = 104857600;
// Bytes of a fetched page kept; the rest is dropped.
inline constexpr std::size_t kAnnouncementLimit = 1048576;
// A hanging clipboard owner must not hold up a paste for longer.
inline constexpr std::chrono::seconds kClipboardTimeout{3};

inline constexpr const char* kAnnouncementAccept = "application/json, text/html;q=0.9, */*;q=0.1";

struct ClipboardFile {
  std::string name;
  std::string mimeType;
  std::string data;  // standard Base64 with padding
};

class NativeShell {
 public:
  // Filled in at start-up. Any pointer may be null where the platform has no
  // such service; the shell then skips that step.
  struct Deps {
    Notifier* notifier = nullptr;
    Badger* badger = nullptr;
    Host* host = nullptr;
    HttpClient* httpClient = nullptr;
    ClipboardImageReader clipboardImage;
    ClipboardURIReader clipboardURIs;
    Launcher* launcher = nullptr;
    Attention* attention = nullptr;
  };

  explicit NativeShell(Deps deps) : d_(std::move(deps)) {}
  NativeShell(const NativeShell&) = delete;
  NativeShell& operator=(const NativeShell&) = delete;

  // Start-up, before the application runs: the tray and its two icons.
  void AttachTray(Tray* tray, std::vector<std::uint8_t> plain, std::vector<std::uint8_t> dot);

  // Notifications.
  Status ServiceStartup();
  Result<bool> RequestNotificationPermission();
  Status Notify(const std::string& id, const std::string& title, const std::string& body, bool silent);
  void handleResponse(const NotificationResponse& response);

  // Badge.
  Status SetBadge(const std::string& label);
  void ReapplyBadge();
  void RetryBadge();
  Status applyBadge(const std::string& label);

  // Clipboard and dropped files: every failure answers the empty string.
  std::string ReadClipboardImage(const Context& ctx = {});
  std::string ReadClipboardFiles(const Context& ctx = {});
  // ReadClipboardFiles and TakeDroppedFiles as bridge answers (fileListAnswer).
  std::string ReadClipboardFilesAnswer(const Context& ctx = {});
  std::string TakeDroppedFilesAnswer();
  void SetDroppedFiles(std::vector<std::string> paths);
  std::string TakeDroppedFiles();

  // Links and fetches.
  Status OpenExternal(const std::string& url);
  Result<std::string> FetchAnnouncement(const std::string& url);

 private:
  Deps d_;
  std::atomic<bool> available_{false};

  Tray* tray_ = nullptr;
  std::vector<std::uint8_t> trayIconPlain_;
  std::vector<std::uint8_t> trayIconDot_;

  std::mutex dropMu_;
  std::vector<std::string> droppedPaths_;

  std::mutex badgeMu_;
  std::string badgeLabel_;
  bool badgeApplied_ = false;
};

// "99+" -> 99, "7" -> 7; anything unparsable or negative -> 0.
std::int64_t badgeCount(std::string_view label);
bool wantsAttention(std::string_view oldLabel, std::string_view newLabel);

// Reads the regular files named by file URIs, in order, while their sizes fit
// the budget; a later, smaller file may still fit after a skipped one.
std::vector<ClipboardFile> loadClipboardFiles(const std::vector<std::string>& uris, std::int64_t budget);
// The JSON array crossing the bridge ({"name","mimeType","data"} in that
// order); empty when there is no file.
std::string encodeFileList(const std::vector<ClipboardFile>& files);

// The same text as encodeFileList(loadClipboardFiles(uris, budget)), written
// in one pass into one buffer with the Base64 of each file read straight into
// place: at 100 MiB of files the decoded copies and the list are not held at
// once. No file gives "".
std::string fileListAnswer(const std::vector<std::string>& uris, std::int64_t budget);

using korvaz::base64Encode;
using korvaz::validUtf8;

// Binds the client-callable operations under "shell.NativeShell.<Method>".
void registerNativeShell(bridge::Registry& registry, NativeShell& shell);

}  // namespace korvaz::shell
