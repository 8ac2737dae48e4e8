#pragma once
// The operator's three languages, one enum for the window, its trace and the command line, and
// one shape of a text written in all three.
#include <array>
#include <cstddef>
#include <cstdint>

namespace protocol {

enum class Language : uint8_t { Simplified, Traditional, English };
inline constexpr int kLanguages = 3;

// The language of the window's language index (0 Simplified, 1 Traditional, 2 English); any other
// index is Simplified Chinese, the window's own.
constexpr Language LanguageOfIndex(int index) {
  return index == 1 ? Language::Traditional : index == 2 ? Language::English : Language::Simplified;
}

// A text in the three languages, in Language's order.
struct Texts {
  std::array<const char*, kLanguages> text;
  constexpr const char* In(Language l) const { return text[static_cast<size_t>(l)]; }
};

}  // namespace protocol
