/*
 * Converts between GBK and UTF-8 with iconv, putting a replacement where the input can't be
 * converted instead of failing. A GbkConverter opens both descriptors at its first conversion and
 * keeps them for later ones, while the free functions open and close a pair on each call. A
 * conversion changes the descriptor's state, so two threads must not use one converter at the same
 * time.
 */
#include "frequencies/gbk.hpp"

#include <iconv.h>

#include <cerrno>
#include <stdexcept>

namespace frequencies {
namespace {

const iconv_t kClosed = reinterpret_cast<iconv_t>(-1);

iconv_t Open(const char* to, const char* from) {
  const iconv_t cd = iconv_open(to, from);
  if (cd == kClosed) throw std::runtime_error("iconv cannot convert GBK");
  return cd;
}

// An invalid or unconvertible sequence is skipped (one input byte, or one UTF-8 character) and
// replaced.
std::string Convert(iconv_t cd, std::string_view in, std::string_view replacement, bool fromUtf8) {
  std::string out;
  out.reserve(in.size() * 3 / 2 + 8);
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char buffer[1024];
  while (srcLeft > 0) {
    char* dst = buffer;
    size_t dstLeft = sizeof buffer;
    const size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    // Taken before the result is looked at, because iconv also delivers what it converted ahead of
    // an error.
    out.append(buffer, static_cast<size_t>(dst - buffer));
    if (r != static_cast<size_t>(-1)) continue;
    // The buffer was full; src and srcLeft have moved on, so the next pass continues from there.
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL (a sequence cut at the end): replace and skip.
    size_t skip = 1;
    if (fromUtf8) {
      const auto lead = static_cast<unsigned char>(*src);
      // A lead byte 0xE4 skips three bytes, so a character that GBK lacks gives one "?" and not
      // three.
      skip = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      if (skip > srcLeft) skip = srcLeft;
    }
    out += replacement;
    src += skip;
    srcLeft -= skip;
    // Returns the descriptor to its initial state before the input after the skipped sequence.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}

}  // namespace

struct GbkConverter::Descriptors {
  Descriptors() : toUtf8(Open("UTF-8", "GBK")) {
    try {
      fromUtf8 = Open("GBK", "UTF-8");
    } catch (...) {
      // A constructor that throws never gets its destructor run, so the first descriptor must be
      // closed here.
      iconv_close(toUtf8);
      throw;
    }
  }
  ~Descriptors() {
    iconv_close(toUtf8);
    iconv_close(fromUtf8);
  }
  // A copy would close the same descriptors a second time.
  Descriptors(const Descriptors&) = delete;
  Descriptors& operator=(const Descriptors&) = delete;
  iconv_t toUtf8 = kClosed;
  iconv_t fromUtf8 = kClosed;
};

// Defaulted here and not in the class, since destroying what d_ owns needs the complete
// Descriptors.
GbkConverter::GbkConverter() = default;
GbkConverter::~GbkConverter() = default;
GbkConverter::GbkConverter(GbkConverter&&) noexcept = default;
GbkConverter& GbkConverter::operator=(GbkConverter&&) noexcept = default;

std::string GbkConverter::ToUtf8(std::string_view gbk) {
  if (!d_) d_ = std::make_unique<Descriptors>();
  return Convert(d_->toUtf8, gbk, "\xEF\xBF\xBD", false);
}

std::string GbkConverter::FromUtf8(std::string_view utf8) {
  if (!d_) d_ = std::make_unique<Descriptors>();
  return Convert(d_->fromUtf8, utf8, "?", true);
}

std::string GbkToUtf8(std::string_view gbk) {
  return GbkConverter().ToUtf8(gbk);
}

std::string Utf8ToGbk(std::string_view utf8) {
  return GbkConverter().FromUtf8(utf8);
}

}  // namespace frequencies
