// Windows: the system's words for its error codes, and those codes as std::error_code.
#include "serial/windows_errors.hpp"

#include <windows.h>

namespace serial {

const std::error_category& WindowsErrorCategory() {
  struct Category : std::error_category {
    const char* name() const noexcept override { return "windows"; }
    std::string message(int code) const override {
      return WindowsErrorText(static_cast<unsigned long>(code));
    }
  };
  static const Category category;
  return category;
}

std::string WindowsErrorText(unsigned long code) {
  char* text = nullptr;
  const DWORD n = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string words = n > 0 && text != nullptr ? std::string(text, n) : std::string();
  if (text != nullptr) ::LocalFree(text);
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' ||
                            words.back() == '.'))
    words.pop_back();
  return words.empty() ? "error " + std::to_string(code) : words;
}

}  // namespace serial
