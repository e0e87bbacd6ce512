/*
 * Keeps bound methods in a map keyed by the FNV-1a hash of their qualified name, and keeps the
 * host event bus. call runs one method and turns any exception into an error result. answer parses
 * the page's text and sends string methods given array arguments down a direct route, so a large
 * string can be handed to the LargeAnswers callback. Every other message goes through dispatch and
 * call, and the reply is encoded once with pageJson. EventBus copies its sink under a lock and
 * calls it outside the lock.
 */
#include "bridge/bridge.h"

#include <cstdlib>

#include "common/log.h"
#include "common/utf8.h"

namespace korvaz::bridge {

std::string qualifiedName(std::string_view pkg, std::string_view type, std::string_view method) {
  std::string out = KORVAZ_BRIDGE_PACKAGE;
  out += "/";
  out += pkg;
  out += ".";
  out += type;
  out += ".";
  out += method;
  return out;
}

void Registry::add(const std::string& qualified, Method fn) {
  // A second name with the same hash, or the same name added twice, leaves the first entry in
  // place and is fatal, so no method silently replaces another.
  auto id = fnv1a32(qualified);
  auto [it, inserted] = methods_.emplace(id, Entry{qualified, std::move(fn), {}});
  if (!inserted) log::fatal("bound method id clash", {{"a", it->second.name}, {"b", qualified}});
}

void Registry::addString(const std::string& qualified, StringMethod fn) {
  // Direct callers (dispatch, call) get the value as JSON.
  add(qualified, [fn](const Json& args) -> Result<Json> {
    auto text = fn(args);
    if (!text) return text.errorValue();
    return Json(std::move(*text));
  });
  // Fills in the string form of the entry that add just created; answer uses it to see the raw
  // string before it becomes JSON.
  methods_[fnv1a32(qualified)].string = std::move(fn);
}

Result<Json> Registry::call(std::uint32_t id, const Json& args) const {
  auto it = methods_.find(id);
  if (it == methods_.end()) return fail("unknown bound method " + std::to_string(id));
  try {
    // Null args become an empty array, so adapters see no arguments rather than a type error.
    return it->second.fn(args.is_null() ? Json::array() : args);
  } catch (const std::exception& e) {
    // Exceptions never cross the bridge; report the method, not internals.
    log::error("bound method threw", {{"method", it->second.name}, {"error", e.what()}});
    return fail("internal error in " + it->second.name);
  } catch (...) {
    log::error("bound method threw", {{"method", it->second.name}, {"error", "unknown exception"}});
    return fail("internal error in " + it->second.name);
  }
}

PageAnswer Registry::answer(std::string_view messageText, const LargeAnswers& large) const noexcept {
  try {
    // A string the page cut inside a surrogate pair still arrives, repaired.
    Json message = Json::parse(repairJsonSurrogates(std::string(messageText)), nullptr, false);
    if (message.is_object() && message.contains("id") && message["id"].is_number_integer()) {
      auto id = message["id"].get<std::int64_t>();
      // Ids outside 0..2^32-1 find nothing here and fall through to dispatch, which rejects them
      // as malformed.
      auto it = id >= 0 && id <= 0xffffffffLL ? methods_.find(std::uint32_t(id)) : methods_.end();
      const Json& args = message.contains("args") ? message["args"] : Json::array();
      // Only string methods called with an array take this route; an unknown id or non-array args
      // fall through to dispatch, which writes the error text.
      if (it != methods_.end() && it->second.string && args.is_array()) {
        Result<std::string> text = [&]() -> Result<std::string> {
          try {
            return it->second.string(args);
          } catch (const std::exception& e) {
            log::error("bound method threw", {{"method", it->second.name}, {"error", e.what()}});
          } catch (...) {
            log::error("bound method threw", {{"method", it->second.name}, {"error", "unknown exception"}});
          }
          return fail("internal error in " + it->second.name);
        }();
        if (!text) return {false, validUtf8(text.error())};
        // If the callback takes the string, text is moved out and the reply carries only the
        // resource address.
        if (large)
          if (auto where = large(*text)) return {true, std::move(*where), true};
        return {true, pageJson(Json(std::move(*text)))};
      }
    }
    Result<Json> r = dispatch(message);
    if (!r) return {false, validUtf8(r.error())};
    return {true, pageJson(r.value())};
  } catch (const std::exception& e) {
    // Out of memory while encoding a large answer, most likely.
    return {false, validUtf8(std::string("bridge: ") + e.what())};
  } catch (...) {
    return {false, "bridge: internal error"};
  }
}

// Compact output with non-ASCII kept as is; invalid UTF-8 in strings is replaced with U+FFFD
// instead of throwing.
std::string pageJson(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string eventScript(const std::string& name, const Json& data) {
  // The detail is JSON text carried as a JS string literal (a JSON string is
  // a valid JS expression).
  std::string detail = pageJson(Json{{"name", name}, {"data", data}});
  // Encoding the detail text a second time makes it one quoted JS string, so quotes or backslashes
  // in the name or data stay inside the literal.
  return "document.dispatchEvent(new CustomEvent('korvaz-bridge:event', { detail: " + pageJson(Json(detail)) + " }));";
}

Result<Json> Registry::dispatch(const Json& message) const {
  if (!message.is_object() || !message.contains("id") || !message["id"].is_number_integer())
    return fail("malformed bridge call");
  auto id = message["id"].get<std::int64_t>();
  // Ids above 0xffffffff would wrap in the uint32 cast and could reach another method, so they are
  // rejected first.
  if (id < 0 || id > 0xffffffffLL) return fail("malformed bridge call");
  const Json& args = message.contains("args") ? message["args"] : Json::array();
  if (!args.is_array()) return fail("malformed bridge call");
  return call(std::uint32_t(id), args);
}

std::vector<std::string> Registry::names() const {
  std::vector<std::string> out;
  for (const auto& [id, e] : methods_) out.push_back(e.name);
  return out;
}

void EventBus::setSink(Sink sink) {
  std::lock_guard lock(mu_);
  sink_ = std::move(sink);
}

void EventBus::emit(const std::string& name, const Json& data) const {
  // The sink is copied under the lock and called outside it, so a sink that calls setSink or emit
  // does not deadlock, and a concurrent setSink does not change the sink during a call.
  Sink sink;
  {
    std::lock_guard lock(mu_);
    sink = sink_;
  }
  if (sink) sink(name, data);
}

}  // namespace korvaz::bridge
