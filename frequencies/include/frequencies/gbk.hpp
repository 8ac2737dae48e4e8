#pragma once
// GBK (code page 936) at the file boundary; UTF-8 everywhere inside.
#include <memory>
#include <string>
#include <string_view>

namespace frequencies {

// One pair of conversion descriptors for many texts: opening them costs more than converting a
// line. Bytes that are not valid GBK become U+FFFD, one per byte, so what can be read is kept;
// characters that GBK cannot carry become "?".
class GbkConverter {
 public:
  GbkConverter();
  ~GbkConverter();
  GbkConverter(GbkConverter&&) noexcept;
  GbkConverter& operator=(GbkConverter&&) noexcept;

  std::string ToUtf8(std::string_view gbk);
  std::string FromUtf8(std::string_view utf8);

 private:
  struct Descriptors;
  std::unique_ptr<Descriptors> d_;  // opened at the first conversion
};

std::string GbkToUtf8(std::string_view gbk);
std::string Utf8ToGbk(std::string_view utf8);

}  // namespace frequencies
