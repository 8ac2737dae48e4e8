#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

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

// The parities a radio speaks, in the order of the window's parity selector and the radio's
// parity bits: none, odd, even.
inline constexpr std::array<TParity, 3> kRadioParities = {TParity::ptNoParity, TParity::ptOddParity,
                                                          TParity::ptEvenParity};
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
