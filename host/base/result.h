#pragma once
// Results of fallible host operations travel back as values, never as exceptions.

#include <string>
#include <utility>
#include <variant>

namespace orvela::host {

// An error with the host's description of it.
struct Error {
  std::string message;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), ok_(false) {}

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const Error& error() const { return error_; }

 private:
  Error error_;
  bool ok_ = true;
};

using Status = Result<void>;

}  // namespace orvela::host

// Returns the error of a failed Status or Result from the enclosing function, which returns a
// Status or a Result. Plain C++ (no statement expressions), so GCC, Clang and MinGW agree.
#define ORVELA_TRY(expr)                                         \
  do {                                                           \
    if (auto orvela_try_result_ = (expr); !orvela_try_result_) { \
      return orvela_try_result_.error();                         \
    }                                                            \
  } while (false)
