#pragma once
// What every certificate target checks of a text it may show: no control byte is left in it.
#include <cstdlib>
#include <string>

#include "serial/said.hpp"

inline void MustBePrintable(const std::string& text) {
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) std::abort();
  }
}
// And what the library says, in each of its languages.
inline void MustBePrintable(const serial::Said& said) {
  for (const auto l : {protocol::Language::Simplified, protocol::Language::Traditional,
                       protocol::Language::English})
    MustBePrintable(said.In(l));
}
