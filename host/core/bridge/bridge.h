#pragma once
// Bound services: the client calls a host method by the 32-bit FNV-1a hash of
// its qualified name ("<package>/<service pkg>.<Type>.<Method>") with
// positional JSON arguments; the answer is JSON (null for none) or an error
// whose text rejects the call unchanged.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace korvaz::bridge {

using Json = nlohmann::json;
using Method = std::function<Result<Json>(const Json& args)>;
// A method whose answer is a string that can be large (file contents): the
// page-facing step may hand it over as a one-time resource rather than inside
// the reply (see PageAnswer::resource).
using StringMethod = std::function<Result<std::string>(const Json& args)>;

constexpr std::uint32_t fnv1a32(std::string_view s) {
  std::uint32_t h = 2166136261u;
  for (char c : s) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  return h;
}

// What goes back to the page for one call: the answer as JSON text, or the
// error text. Both are valid UTF-8 whatever the method produced.
struct PageAnswer {
  bool ok = false;
  std::string text;
  // The answer, a string, is the body of the one-time resource at the
  // address in text (bridge/once.h), not in text itself.
  bool resource = false;
};

// Offered each string answer of a StringMethod; takes it (moving it out) and
// answers the address the page fetches it from, or leaves it and answers
// nothing.
using LargeAnswers = std::function<std::optional<std::string>(std::string& value)>;

// JSON text of a value for the page; invalid UTF-8 in its strings becomes U+FFFD.
std::string pageJson(const Json& value);

// The script that hands a host event to the page's listeners.
std::string eventScript(const std::string& name, const Json& data);

// "<KORVAZ_BRIDGE_PACKAGE>/<pkg>.<Type>.<Method>"
std::string qualifiedName(std::string_view pkg, std::string_view type, std::string_view method);

class Registry {
 public:
  // Registers a method under its qualified name; a clashing id is a
  // programming error and aborts start-up.
  void add(const std::string& qualified, Method fn);
  void addString(const std::string& qualified, StringMethod fn);
  Result<Json> call(std::uint32_t id, const Json& args) const;
  // Decodes a transport message {"id": n, "args": [...]} and calls.
  Result<Json> dispatch(const Json& message) const;
  // The whole page-facing step: decodes the message text, calls, and encodes
  // the answer once. Never throws, whatever the method does.
  PageAnswer answer(std::string_view messageText, const LargeAnswers& large = {}) const noexcept;
  std::vector<std::string> names() const;

 private:
  struct Entry {
    std::string name;
    Method fn;
    StringMethod string;
  };
  std::map<std::uint32_t, Entry> methods_;
};

// Typed argument access for method adapters. Errors name the position.
template <class T>
Result<T> arg(const Json& args, std::size_t i) {
  if (!args.is_array() || i >= args.size()) return fail("missing argument " + std::to_string(i + 1));
  try {
    return args[i].get<T>();
  } catch (const std::exception&) {
    return fail("argument " + std::to_string(i + 1) + " has the wrong type");
  }
}

// How a bound member's result reaches the page: Status answers null or its
// error, Result<T> answers T or its error, any other value is answered as is.
inline Result<Json> toAnswer(const Status& s) {
  if (!s) return fail(s.error());
  return Json(nullptr);
}
template <class T>
Result<Json> toAnswer(Result<T> r) {
  if (!r) return r.errorValue();
  return Json(std::move(*r));
}
template <class T>
Result<Json> toAnswer(T value) {
  return Json(std::move(value));
}

namespace detail {

// Decodes the positional arguments into their parameter types; the first
// that fails names its position.
template <class... A, std::size_t... I>
std::optional<Error> decodeArgs(const Json& args, std::tuple<A...>& out, std::index_sequence<I...>) {
  std::optional<Error> error;
  (
      [&] {
        if (error) return;
        auto r = arg<A>(args, I);
        if (!r)
          error = r.errorValue();
        else
          std::get<I>(out) = std::move(*r);
      }(),
      ...);
  return error;
}

template <class Obj, class Fn, class... A>
Method boundMethod(Obj& object, Fn fn) {
  return [&object, fn](const Json& args) -> Result<Json> {
    std::tuple<std::remove_cvref_t<A>...> decoded;
    if (auto error = decodeArgs(args, decoded, std::index_sequence_for<A...>{})) return *error;
    return toAnswer(std::apply([&](auto&... a) { return (object.*fn)(a...); }, decoded));
  };
}

}  // namespace detail

// A member function as a bound method: its parameter types decode the
// arguments by position, its result type the answer (see toAnswer).
//   bindMethod(registry, name("SetBadge"), shell, &NativeShell::SetBadge);
template <class C, class R, class... A>
void bindMethod(Registry& registry, const std::string& qualified, C& object, R (C::*fn)(A...)) {
  registry.add(qualified, detail::boundMethod<C, R (C::*)(A...), A...>(object, fn));
}
template <class C, class R, class... A>
void bindMethod(Registry& registry, const std::string& qualified, const C& object, R (C::*fn)(A...) const) {
  registry.add(qualified, detail::boundMethod<const C, R (C::*)(A...) const, A...>(object, fn));
}

// Host-to-client events. Emission may come from any task; the sink (the
// window layer) is responsible for delivering on the main thread.
class EventBus {
 public:
  using Sink = std::function<void(const std::string& name, const Json& data)>;
  void setSink(Sink sink);
  void emit(const std::string& name, const Json& data) const;

 private:
  mutable std::mutex mu_;
  Sink sink_;
};

}  // namespace korvaz::bridge
