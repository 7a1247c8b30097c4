// Error and Result: the error values every layer returns instead of
// throwing.
//
//   Result<Config> loaded = loadConfig(path);
//   if (!loaded.ok()) return fail(loaded.error().text());
//   Config cfg = std::move(loaded).value();
#pragma once

#include <cassert>
#include <memory>
#include <string>
#include <utility>

namespace brindlow {

// An error value: empty for success, otherwise a text. Errors made once
// (the store's named errors) are compared by identity, so two errors with
// the same text but different origins are told apart.
class [[nodiscard]] Error {
 public:
  Error() = default;  // success
  static Error New(std::string text) {
    return Error(std::make_shared<const std::string>(std::move(text)));
  }

  explicit operator bool() const { return text_ != nullptr; }
  const std::string& text() const {
    static const std::string none;
    return text_ ? *text_ : none;
  }
  friend bool operator==(const Error& a, const Error& b) { return a.text_ == b.text_; }

 private:
  explicit Error(std::shared_ptr<const std::string> text) : text_(std::move(text)) {}
  std::shared_ptr<const std::string> text_;
};

// A value or an error. value() is for a Result known to be ok: asking a
// failed one for its value is a programming error (an assertion in debug
// builds). A caller with a fallback says so with value_or().
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit on purpose
  Result(Error error) : error_(std::move(error)) {}  // NOLINT

  bool ok() const { return !error_; }
  const Error& error() const { return error_; }

  const T& value() const& {
    assert(ok() && "value() of a failed Result");
    return value_;
  }
  T& value() & {
    assert(ok() && "value() of a failed Result");
    return value_;
  }
  // By value, so that `for (auto& x : repo.List().value())` does not loop
  // over a reference into the destroyed temporary Result.
  T value() && {
    assert(ok() && "value() of a failed Result");
    return std::move(value_);
  }

  // The value, or `fallback` on error.
  T value_or(T fallback) const& { return ok() ? value_ : std::move(fallback); }
  T value_or(T fallback) && { return ok() ? std::move(value_) : std::move(fallback); }

 private:
  T value_{};
  Error error_;
};

}  // namespace brindlow
