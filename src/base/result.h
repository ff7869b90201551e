#pragma once

#include <string>
#include <utility>
#include <variant>

namespace vq {

// A value or an error text, for results a caller must act on.
template <typename T>
class Result {
public:
  static Result ok(T value) { return Result(std::in_place_index<0>, std::move(value)); }
  static Result fail(std::string error) { return Result(std::in_place_index<1>, std::move(error)); }

  bool isOk() const { return v_.index() == 0; }
  explicit operator bool() const { return isOk(); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const std::string& error() const { return std::get<1>(v_); }

private:
  template <std::size_t I, typename V>
  Result(std::in_place_index_t<I> i, V&& v) : v_(i, std::forward<V>(v)) {}
  std::variant<T, std::string> v_;
};

}  // namespace vq
