// GBK on Windows: code page 936 of the system, a character at a time, so that an invalid byte
// becomes one U+FFFD and a character GBK cannot carry one "?", as with iconv on Linux.
#include <windows.h>

#include "frequencies/gbk.hpp"

namespace frequencies {
namespace {

constexpr UINT kGbk = 936;

void AppendUtf8(std::string& out, wchar_t const* wide, int count) {
  // One UTF-16 unit takes at most three UTF-8 bytes, so the buffer is ample for the single units
  // passed in below.
  if (count <= 0) return;
  char buffer[16];
  const int n =
      ::WideCharToMultiByte(CP_UTF8, 0, wide, count, buffer, sizeof buffer, nullptr, nullptr);
  out.append(buffer, static_cast<size_t>(n > 0 ? n : 0));
}

}  // namespace

// Empty because the system calls take a code page number and need no open handle; the type still
// has to be complete for the defaulted members that follow.
struct GbkConverter::Descriptors {};

GbkConverter::GbkConverter() = default;
GbkConverter::~GbkConverter() = default;
GbkConverter::GbkConverter(GbkConverter&&) noexcept = default;
GbkConverter& GbkConverter::operator=(GbkConverter&&) noexcept = default;

std::string GbkConverter::ToUtf8(std::string_view gbk) {
  std::string out;
  out.reserve(gbk.size() * 3 / 2 + 8);
  size_t i = 0;
  while (i < gbk.size()) {
    const auto lead = static_cast<unsigned char>(gbk[i]);
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      ++i;
      continue;
    }
    wchar_t wide[2];
    // A double-byte character, else a single byte the code page knows (0x80), else invalid.
    int n = 0;
    // Not tried on the last byte, which has no partner to read; n then stays 0.
    if (i + 1 < gbk.size())
      n = ::MultiByteToWideChar(kGbk, MB_ERR_INVALID_CHARS, gbk.data() + i, 2, wide, 2);
    // The count tells one double-byte character from two single-byte ones, which would give 2.
    if (n == 1 && lead >= 0x81 && lead <= 0xFE) {
      AppendUtf8(out, wide, 1);
      i += 2;
      continue;
    }
    n = ::MultiByteToWideChar(kGbk, MB_ERR_INVALID_CHARS, gbk.data() + i, 1, wide, 2);
    // A failed pair gives up only its first byte, and the second is read afresh: 0x81 0x20 becomes
    // U+FFFD and a space.
    if (n == 1 && lead == 0x80)
      AppendUtf8(out, wide, 1);
    else
      out += "\xEF\xBF\xBD";
    ++i;
  }
  return out;
}

std::string GbkConverter::FromUtf8(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      ++i;
      continue;
    }
    // The lead byte gives the length, cut to what is left, so a sequence broken off at the end is
    // still passed within bounds and fails as invalid.
    size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (length > utf8.size() - i) length = utf8.size() - i;
    // A four-byte character becomes a surrogate pair, so w is 2 for it and 0 for an invalid
    // sequence.
    wchar_t wide[4];
    const int w = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data() + i,
                                        static_cast<int>(length), wide, 4);
    char gbk[8];
    BOOL defaulted = FALSE;
    // Without the flag the system may substitute a similar-looking character and not report it. A
    // default character also gives n above 0, so defaulted must be tested as well.
    const int n = w > 0 ? ::WideCharToMultiByte(kGbk, WC_NO_BEST_FIT_CHARS, wide, w, gbk,
                                                sizeof gbk, nullptr, &defaulted)
                        : 0;
    if (n > 0 && !defaulted)
      out.append(gbk, static_cast<size_t>(n));
    else
      out += '?';
    i += length;
  }
  return out;
}

std::string GbkToUtf8(std::string_view gbk) {
  return GbkConverter().ToUtf8(gbk);
}

std::string Utf8ToGbk(std::string_view utf8) {
  return GbkConverter().FromUtf8(utf8);
}

}  // namespace frequencies
