#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "protocol/frame.hpp"

namespace serial {

enum class TBaudRate : uint8_t {
  br110,
  br300,
  br600,
  br1200,
  br2400,
  br4800,
  br9600,
  br14400,
  br19200,
  br38400,
  br56000,
  br57600,
  br115200,
  br128000,
  br256000,
};
enum class TParity : uint8_t { ptNoParity, ptOddParity, ptEvenParity, ptMarkParity, ptSpaceParity };
enum class TStopBits : uint8_t { sbOneStopBit, sbOne_5_StopBits, sbTwoStopBit };

// The line's parity of one of the protocol's parities by its name ("None", "Odd", "Even").
constexpr TParity LineParityOf(std::string_view text) {
  return text == "Odd"    ? TParity::ptOddParity
         : text == "Even" ? TParity::ptEvenParity
                          : TParity::ptNoParity;
}
// The parities a radio speaks, in the protocol's order (its parity bits, the window's parity
// selector): taken from the protocol's one table of them.
inline constexpr auto kRadioParities = [] {
  std::array<TParity, protocol::kLineParities.size()> parities{};
  for (size_t i = 0; i < parities.size(); ++i)
    parities[i] = LineParityOf(protocol::kLineParities[i].text);
  return parities;
}();

// "none", "odd", "even", "mark", "space".
constexpr std::string_view ParityName(TParity parity) {
  constexpr std::string_view kNames[] = {"none", "odd", "even", "mark", "space"};
  return kNames[static_cast<size_t>(parity)];
}

// Bits per second of a rate: the number in its name.
int BaudValue(TBaudRate rate);
// The rate named by a number of bits per second, or nothing.
std::optional<TBaudRate> BaudRateOfValue(int bitsPerSecond);

struct LineSettings {
  TBaudRate baud = TBaudRate::br9600;
  uint8_t byteSize = 8;  // stored as given; 5 to 8 can be set on a Linux tty
  TParity parity = TParity::ptNoParity;
  TStopBits stopBits = TStopBits::sbOneStopBit;
  bool operator==(const LineSettings&) const = default;
};

// Event bits of a notification.
namespace events {
inline constexpr uint32_t kPackage = 0x0001;
inline constexpr uint32_t kEventChar = 0x0002;  // a 0x00 byte was received
inline constexpr uint32_t kTxEmpty = 0x0004;
inline constexpr uint32_t kCts = 0x0008;
inline constexpr uint32_t kDsr = 0x0010;
inline constexpr uint32_t kCarrier = 0x0020;
inline constexpr uint32_t kLineError = 0x0080;  // framing error or overrun
inline constexpr uint32_t kRing = 0x0100;
inline constexpr uint32_t kRx80Full = 0x0400;
inline constexpr uint32_t kClosed = kCts | kDsr | kCarrier;  // the one notification of a close
}  // namespace events

}  // namespace serial
