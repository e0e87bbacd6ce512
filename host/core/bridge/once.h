#pragma once
// Large bridge answers travel as one-time resources of the app scheme: the
// script engine's reply path copies an answer several times in each process,
// so a 100 MiB file list would cost gigabytes. The answer names an address
// with an unguessable id instead; the page fetches it once, and the app
// scheme's handler serves it from here. Nothing the page sends becomes a path.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace korvaz::bridge {

class OnceStore {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // The path under the app origin that the resources live at.
  static constexpr std::string_view kPath = "/.korvaz-once/";

  // Kept texts not fetched within ttl are dropped (see expire).
  explicit OnceStore(std::chrono::milliseconds ttl = std::chrono::seconds(30), Clock now = {});

  // Keeps the text and answers its id: 32 hex digits from the system's
  // random source. Any thread.
  std::string put(std::string text);
  // The text kept under the id, removed from the store: a second request for
  // the same id, or one after the time-out, gets nothing. Any thread.
  std::shared_ptr<const std::string> take(std::string_view id);
  // Drops what is past its time-out; answers how many are still kept.
  std::size_t expire();
  // Called after each put with the time-out, so the caller can schedule
  // expire() (the platform's main loop does).
  void onPut(std::function<void(std::chrono::milliseconds)> fn);
  std::chrono::milliseconds ttl() const { return ttl_; }

 private:
  struct Entry {
    std::shared_ptr<const std::string> text;
    std::chrono::steady_clock::time_point deadline;
  };
  std::chrono::steady_clock::time_point now() const;

  std::chrono::milliseconds ttl_;
  Clock clock_;
  mutable std::mutex mu_;
  std::map<std::string, Entry, std::less<>> entries_;
  std::function<void(std::chrono::milliseconds)> onPut_;
};

}  // namespace korvaz::bridge
