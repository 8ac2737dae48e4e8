#pragma once
// A small JSON value for the command line's output and report lines: objects keep the order in
// which their members were added.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace cli {

class Json {
 public:
  using Object = std::vector<std::pair<std::string, Json>>;
  using Array = std::vector<Json>;

  Json() = default;  // null
  Json(bool b) : value_(b) {}
  Json(int v) : value_(int64_t{v}) {}
  Json(int64_t v) : value_(v) {}
  Json(std::string s) : value_(std::move(s)) {}
  Json(const char* s) : value_(std::string(s)) {}
  Json(Array a) : value_(std::move(a)) {}
  Json(Object o) : value_(std::move(o)) {}
  static Json MakeObject(std::initializer_list<std::pair<std::string, Json>> members) {
    return Json(Object(members));
  }

  // Adds a member to an object (a null value becomes an object first).
  Json& Set(std::string key, Json value);
  // Appends to an array (a null value becomes an array first).
  Json& Push(Json value);

  // An array's length and its items (0 and nothing for any other value).
  size_t Size() const {
    const Array* a = std::get_if<Array>(&value_);
    return a ? a->size() : 0;
  }
  const Json& At(size_t i) const { return std::get<Array>(value_).at(i); }

  // Compact, one line, UTF-8 passed through, control characters escaped.
  std::string Dump() const;

 private:
  void DumpTo(std::string& out) const;
  std::variant<std::monostate, bool, int64_t, std::string, Array, Object> value_;
};

}  // namespace cli
