// Windows: the system's words for its error codes, and those codes as std::error_code.
#include "serial/windows_errors.hpp"

#include <windows.h>

#include <string_view>

namespace serial {

const std::error_category& WindowsErrorCategory() {
  struct Category : std::error_category {
    const char* name() const noexcept override { return "windows"; }
    std::string message(int code) const override {
      return WindowsErrorText(static_cast<unsigned long>(code));
    }
  };
  // Error categories compare by address, so every code must refer to this one object.
  static const Category category;
  return category;
}

std::string WindowsSystemWords(unsigned long code) {
  wchar_t* text = nullptr;
  // The system allocates the buffer, hence the cast pointer and the `LocalFree` below. Inserts are
  // ignored because no arguments are passed for them.
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string words;
  if (n > 0 && text != nullptr) {
    // The first conversion only measures the UTF-8 length; the second writes it.
    const int size =
        ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    words.resize(static_cast<size_t>(size > 0 ? size : 0));
    ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), words.data(), size, nullptr,
                          nullptr);
  }
  if (text != nullptr) ::LocalFree(text);
  // The line's end, and a full stop in either script.
  for (bool cut = true; cut && !words.empty();) {
    // Repeats until a pass removes nothing, as endings can be stacked: "Access is denied.\r\n"
    // becomes "Access is denied".
    cut = false;
    for (const std::string_view end : {"\n", "\r", " ", ".", "\xE3\x80\x82"}) {
      if (words.ends_with(end)) {
        words.resize(words.size() - end.size());
        cut = true;
      }
    }
  }
  return words;
}

std::string WindowsErrorText(unsigned long code) {
  const std::string words = WindowsSystemWords(code);
  // A code without a system text still says something: "error 12345".
  return words.empty() ? "error " + std::to_string(code) : words;
}

}  // namespace serial
