#pragma once
// What NativeShell needs from the host and the platform. Start-up fills these
// in; tests substitute them.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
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

// A call's deadline. Readers that wait on something outside the process give
// up when it passes.
struct Context {
  using Clock = std::chrono::steady_clock;
  Clock::time_point deadline = Clock::time_point::max();

  Context withTimeout(Clock::duration d) const {
    auto now = Clock::now();
    Context c = *this;
    if (deadline - now > d) c.deadline = now + d;
    return c;
  }
  bool expired() const { return Clock::now() >= deadline; }
};

// Platform clipboard readers: the clipboard's image as encoded image bytes,
// and its copied-files list as URI strings.
using ClipboardImageReader = std::function<Result<std::vector<std::uint8_t>>(const Context&)>;
using ClipboardURIReader = std::function<Result<std::vector<std::string>>(const Context&)>;

struct HttpResponse {
  int status = 0;
  std::string statusText;  // the status line without the protocol: "404 Not Found"
  std::string body;        // at most the limit asked for; the rest is dropped
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // A GET following redirects; transport failures are errors, any HTTP status
  // is an answer. Reading stops after maxBody bytes.
  virtual Result<HttpResponse> Get(const std::string& url,
                                   const std::vector<std::pair<std::string, std::string>>& headers,
                                   std::size_t maxBody) = 0;
};

}  // namespace korvaz::shell
