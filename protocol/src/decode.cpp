#include "protocol/decode.hpp"

#include <cstdio>

#include "protocol/frame.hpp"

namespace protocol {

bool answer::Power::Named() const {
  return level >= 1 && level <= kPowerLevels;
}

namespace {

std::string CodeText(const char* what, uint8_t code) {
  char text[64];
  std::snprintf(text, sizeof text, "%s %02X", what, code);
  return text;
}

}  // namespace

Answer Decode(std::span<const uint8_t> package) {
  switch (CheckFrame(package.data(), static_cast<int>(package.size()))) {
    case FrameFault::None:
      break;
    case FrameFault::TooShort:
      return answer::Dropped{"too short"};
    case FrameFault::WrongStart:
      return answer::Dropped{"wrong start"};
    case FrameFault::WrongLength:
      return answer::Dropped{"wrong length"};
    case FrameFault::WrongChecksum:
      return answer::Dropped{"wrong checksum"};
  }
  const uint8_t code = package[3];
  const auto value = [&](size_t i) -> int { return 4 + i < package.size() ? package[4 + i] : -1; };
  switch (static_cast<ResponseCode>(code)) {
    case ResponseCode::rspAck:
      return answer::Ack{};
    case ResponseCode::rspAirRate: {
      const int v = value(0);
      if (v < 0) return answer::Dropped{"air rate without a value"};
      const int item = AirRateItemOf(static_cast<uint8_t>(v));
      if (item < 0)
        return answer::Dropped{CodeText("unknown air-rate code", static_cast<uint8_t>(v))};
      return answer::AirRate{static_cast<uint8_t>(v), kRateValues[static_cast<size_t>(item)]};
    }
    case ResponseCode::rspChannel:
      if (value(0) < 0) return answer::Dropped{"channel without a value"};
      return answer::Channel{static_cast<uint8_t>(value(0))};
    case ResponseCode::rspDetect:
      return answer::Detect{};
    case ResponseCode::rspPower:
      return answer::Power{value(0)};
    case ResponseCode::rspFrequencyWritten:
      return answer::FrequencyWritten{};
    case ResponseCode::rspFrequency: {
      // A frame shorter than channel plus eight frequency bytes would be read past its end.
      const size_t values = package[2] >= 2 ? package[2] - 2u : 0u;
      if (values < 9) return answer::Dropped{"frequency answer too short"};
      answer::Frequency f;
      f.channel = package[4];
      for (size_t i = 0; i < f.bytes.size(); ++i) f.bytes[i] = package[5 + i];
      return f;
    }
  }
  return answer::Dropped{CodeText("unknown answer code", code)};
}

}  // namespace protocol
