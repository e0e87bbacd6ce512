#pragma once
// The desktop shell framework as the host sees it: small interfaces that the
// GTK backend (platform/gtk) implements and tests replace with fakes.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace korvaz::platform {

using Json = nlohmann::json;

struct Rgba {
  std::uint8_t r, g, b, a;
};

struct WindowOptions {
  std::string title;
  int width = 0, height = 0;
  int minWidth = 0, minHeight = 0;
  std::string url;
  Rgba background{0, 0, 0, 255};
  bool nativeFileDrop = false;
};

// A cancellable window hook's event.
struct ClosingEvent {
  bool cancelled = false;
  void Cancel() { cancelled = true; }
};

class Window {
 public:
  virtual ~Window() = default;
  // Main thread only.
  virtual void Show() = 0;
  virtual void Hide() = 0;
  virtual void Minimise() = 0;
  virtual void Restore() = 0;
  virtual void Focus() = 0;
  virtual bool IsMinimised() const = 0;
  virtual bool IsFullscreen() const = 0;
  virtual bool IsFocused() const = 0;
  virtual void SetUrgencyHint(bool on) = 0;
  // Any thread: runs a script in the page's main world, fire and forget.
  virtual void ExecJS(const std::string& script) = 0;

  // Hooks, registered once after creation.
  virtual void OnClosing(std::function<void(ClosingEvent&)> hook) = 0;
  // context: {"droppedFiles": [...], "dropTargetDetails": {"attributes": {...}}}
  virtual void OnFilesDropped(std::function<void(const Json& context)> hook) = 0;
  virtual void OnShown(std::function<void()> hook) = 0;
  virtual void OnActivated(std::function<void()> hook) = 0;
};

class Application {
 public:
  virtual ~Application() = default;
  virtual void Show() = 0;  // undoes an application-wide hide
  virtual void Hide() = 0;
  virtual void Quit() = 0;
  // Runs fn on the main thread, without waiting.
  virtual void DispatchMain(std::function<void()> fn) = 0;
  virtual bool HasCurrentWindow() const = 0;
  // Typed host event to every window's client.
  virtual void EmitEvent(const std::string& name, const Json& data) = 0;
  // The platform's browser opener.
  virtual Status OpenURL(const std::string& url) = 0;
};

struct MenuItem {
  std::string label;  // empty: separator
  std::function<void()> onClick;
};

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  virtual void SetIcon(const std::vector<std::uint8_t>& png) = 0;
  virtual void SetTemplateIcon(const std::vector<std::uint8_t>& png) = 0;
  virtual void SetTooltip(const std::string& text) = 0;
  virtual void SetMenu(std::vector<MenuItem> items) = 0;
  virtual void OnClick(std::function<void()> fn) = 0;
};

}  // namespace korvaz::platform
