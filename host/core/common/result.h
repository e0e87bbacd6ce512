#pragma once
// Errors are values carrying a fixed English text; the text is what crosses
// the bridge as a rejected call, so it must stay exactly as written.
#include <string>
#include <utility>
#include <variant>

namespace korvaz {

struct Error {
  std::string text;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Error e) : v_(std::move(e)) {}
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  const std::string& error() const { return std::get<1>(v_).text; }
  const Error& errorValue() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

// An operation that answers nothing but may fail.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Error e) : failed_(true), text_(std::move(e.text)) {}
  static Status success() { return {}; }
  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return text_; }

 private:
  bool failed_ = false;
  std::string text_;
};

inline Error fail(std::string text) { return Error{std::move(text)}; }

}  // namespace korvaz
