/*
 * Builds JSON values in memory and writes them out as one line of text. Set and Push grow a value
 * in place and return it for chaining. Dump then walks it recursively through DumpTo, every level
 * appending to the same string, and Quote escapes member names and string values alike.
 */
#include "json.hpp"

#include <cstdio>

namespace cli {
namespace {

void Quote(std::string& out, std::string_view s) {
  out += '"';
  for (const char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char b[8];
          std::snprintf(b, sizeof b, "\\u%04x", static_cast<unsigned>(c));
          out += b;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

}  // namespace

Json& Json::Set(std::string key, Json value) {
  if (std::holds_alternative<std::monostate>(value_)) value_ = Object{};
  // The key is not looked up first, so setting it twice puts it in the output twice. A value that
  // already holds another type makes std::get throw.
  std::get<Object>(value_).emplace_back(std::move(key), std::move(value));
  return *this;
}

Json& Json::Push(Json value) {
  if (std::holds_alternative<std::monostate>(value_)) value_ = Array{};
  std::get<Array>(value_).push_back(std::move(value));
  return *this;
}

std::string Json::Dump() const {
  std::string out;
  DumpTo(out);
  return out;
}

void Json::DumpTo(std::string& out) const {
  if (std::holds_alternative<std::monostate>(value_)) {
    out += "null";
  } else if (const bool* b = std::get_if<bool>(&value_)) {
    out += *b ? "true" : "false";
  } else if (const int64_t* i = std::get_if<int64_t>(&value_)) {
    out += std::to_string(*i);
  } else if (const std::string* s = std::get_if<std::string>(&value_)) {
    Quote(out, *s);
  } else if (const Array* a = std::get_if<Array>(&value_)) {
    out += '[';
    for (size_t k = 0; k < a->size(); ++k) {
      if (k) out += ',';
      (*a)[k].DumpTo(out);
    }
    out += ']';
  } else {
    // The last case is taken without a test: a new type in the variant needs its own branch above,
    // or std::get throws here.
    const Object& o = std::get<Object>(value_);
    out += '{';
    for (size_t k = 0; k < o.size(); ++k) {
      if (k) out += ',';
      Quote(out, o[k].first);
      out += ':';
      o[k].second.DumpTo(out);
    }
    out += '}';
  }
}

}  // namespace cli
