/*
 * Carries either a value or an Error out of a function. The caller tests the result first, then
 * reads the value or passes the failure on with take_error(), whose Error converts to a Result of
 * another type. Reading the wrong side is a programming error, caught by the asserts in debug
 * builds.
 */
#pragma once

// A value or one human-readable error text. Commands and the services they use
// report failures this way; the text reaches the page unchanged.

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace tovrin {

struct Error {
  std::string text;
};

inline Error error(std::string text) { return Error{std::move(text)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  // Both constructors are implicit so that a function can simply return a T or an Error.
  Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}
  Result(Error err) : data_(std::in_place_index<1>, std::move(err)) {}

  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(data_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(data_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(data_));
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const std::string& error() const {
    assert(!ok());
    return std::get<1>(data_).text;
  }
  // Callable on an rvalue only: the std::move at the call shows that the text is moved out.
  Error take_error() && {
    assert(!ok());
    return std::get<1>(std::move(data_));
  }

 private:
  std::variant<T, Error> data_;
};

// A variant cannot hold void, so a flag marks failure here. The default state is success, which is
// what "return {}" yields.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error err) : error_(std::move(err.text)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const {
    assert(failed_);
    return error_;
  }
  Error take_error() && {
    assert(failed_);
    return Error{std::move(error_)};
  }

 private:
  std::string error_;
  bool failed_ = false;
};

}  // namespace tovrin
