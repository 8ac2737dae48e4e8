#pragma once
// GBK (code page 936) at the file boundary; UTF-8 everywhere inside.
#include <string>
#include <string_view>

namespace frequencies {

// Bytes that are not valid GBK become U+FFFD, one per byte, so what can be read is kept.
std::string GbkToUtf8(std::string_view gbk);
// Characters that GBK cannot carry become "?".
std::string Utf8ToGbk(std::string_view utf8);

}  // namespace frequencies
