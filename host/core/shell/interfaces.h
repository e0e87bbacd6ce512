#pragma once
// What NativeShell needs from the host and the platform. Start-up fills these
// in; tests substitute them.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/result.h"

namespace korvaz::shell {

struct NotificationOptions {
  std::string id;
  std::string title;
  std::string body;
  std::map<std::string, std::string> data;
  bool silent = false;  // ask for no sound
};

struct NotificationResponse {
  std::string error;  // non-empty when the activation failed
  std::string id;
  std::map<std::string, std::string> userInfo;
};

class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual Status ServiceStartup() = 0;
  virtual void OnNotificationResponse(std::function<void(const NotificationResponse&)> cb) = 0;
  virtual Result<bool> RequestNotificationAuthorization() = 0;
  virtual Status SendNotification(const NotificationOptions& options) = 0;
};

class Badger {
 public:
  virtual ~Badger() = default;
  virtual Status SetBadge(const std::string& label) = 0;
  virtual Status RemoveBadge() = 0;
};

class Host {
 public:
  virtual ~Host() = default;
  virtual void FocusMainWindow() = 0;
  virtual void EmitNotificationClicked(const std::string& id) = 0;
  virtual Status OpenURL(const std::string& url) = 0;
};

class Tray {
 public:
  virtual ~Tray() = default;
  virtual void SetTemplateIcon(const std::vector<std::uint8_t>& png) = 0;
};

class Launcher {
 public:
  virtual ~Launcher() = default;
  virtual Status SetCount(std::int64_t count, bool visible) = 0;
};

class Attention {
 public:
  virtual ~Attention() = default;
  virtual void RequestAttention() = 0;
};

}  // namespace korvaz::shell
