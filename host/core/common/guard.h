#pragma once
// C callbacks (GLib sources, WebKit and D-Bus handlers) must never let an
// exception through: it would end the program from inside the main loop.
#include <exception>
#include <string_view>

#include "common/log.h"

namespace korvaz {

// Runs fn; answers false when it threw (the exception is logged).
template <class F>
bool guarded(std::string_view where, F&& fn) noexcept {
  try {
    fn();
    return true;
  } catch (const std::exception& e) {
    try {
      log::error("callback failed", {{"where", std::string(where)}, {"error", e.what()}});
    } catch (...) {
    }
  } catch (...) {
    try {
      log::error("callback failed", {{"where", std::string(where)}, {"error", "unknown exception"}});
    } catch (...) {
    }
  }
  return false;
}

}  // namespace korvaz
