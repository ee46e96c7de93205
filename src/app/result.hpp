#pragma once
// Failures are values: a bound method returns a result or an Error whose text
// the page's promise is rejected with.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace qrv {

struct UserError;

// A failure. `text` is what the page's promise is rejected with. `user` is set when the failure
// is (or wraps) a classified UserError; `code` when the gateway named an error code.
struct Error {
  std::string text;
  std::shared_ptr<const UserError> user = {};
  std::string code = {};
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  const Error& error() const { return std::get<1>(v_); }
  T value_or(T fallback) && { return ok() ? std::move(value()) : std::move(fallback); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}  // NOLINT: implicit by design

  bool ok() const { return !error_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return *error_; }

 private:
  std::optional<Error> error_;
};

}  // namespace qrv
