/*
 * Keeps texts under random ids until they are taken once or expire. put stores the text with a
 * deadline of now plus ttl, then calls the onPut callback so expire can be scheduled. take removes
 * the entry whatever its age, but returns it only before the deadline. An injected clock can
 * replace steady_clock.
 */
#include "bridge/once.h"

#include <sodium.h>

#include <array>

namespace korvaz::bridge {

OnceStore::OnceStore(std::chrono::milliseconds ttl, Clock now) : ttl_(ttl), clock_(std::move(now)) {}

std::chrono::steady_clock::time_point OnceStore::now() const {
  return clock_ ? clock_() : std::chrono::steady_clock::now();
}

std::string OnceStore::put(std::string text) {
  static const bool ready = sodium_init() >= 0;  // the random source, opened once
  (void)ready;
  std::array<unsigned char, 16> raw{};
  randombytes_buf(raw.data(), raw.size());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  for (unsigned char b : raw) {
    id += kHex[b >> 4];
    id += kHex[b & 15];
  }
  std::function<void(std::chrono::milliseconds)> scheduled;
  {
    std::lock_guard lock(mu_);
    // A fresh random id is stored under its own key; the shared_ptr lets a taken text outlive its
    // entry.
    entries_[id] = {std::make_shared<const std::string>(std::move(text)), now() + ttl_};
    scheduled = onPut_;
  }
  // Called outside the lock, so the callback may itself call put or expire.
  if (scheduled) scheduled(ttl_);
  return id;
}

std::shared_ptr<const std::string> OnceStore::take(std::string_view id) {
  std::lock_guard lock(mu_);
  auto it = entries_.find(id);
  if (it == entries_.end()) return nullptr;
  Entry e = std::move(it->second);
  // An expired entry is erased here too, so it does not wait for expire.
  entries_.erase(it);
  if (now() >= e.deadline) return nullptr;
  return e.text;
}

std::size_t OnceStore::expire() {
  std::lock_guard lock(mu_);
  const auto t = now();
  std::erase_if(entries_, [&](const auto& kv) { return t >= kv.second.deadline; });
  return entries_.size();
}

void OnceStore::onPut(std::function<void(std::chrono::milliseconds)> fn) {
  std::lock_guard lock(mu_);
  onPut_ = std::move(fn);
}

}  // namespace korvaz::bridge
