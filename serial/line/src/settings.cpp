/*
 * Converts between `TBaudRate` and bits per second through one table indexed by the enum's value,
 * so the table's order must match the enum's.
 */
#include "serial/settings.hpp"

#include <algorithm>
#include <iterator>

namespace serial {

namespace {

constexpr int kBaudValues[] = {110,   300,   600,   1200,  2400,   4800,   9600,  14400,
                               19200, 38400, 56000, 57600, 115200, 128000, 256000};

}  // namespace

int BaudValue(TBaudRate rate) {
  return kBaudValues[static_cast<size_t>(rate)];
}

// Only exact values match: 9600 gives index 6, 9601 nothing.
std::optional<TBaudRate> BaudRateOfValue(int bitsPerSecond) {
  const auto* at = std::find(std::begin(kBaudValues), std::end(kBaudValues), bitsPerSecond);
  if (at == std::end(kBaudValues)) return std::nullopt;
  return static_cast<TBaudRate>(at - std::begin(kBaudValues));
}

}  // namespace serial
