/*
 * Turns packages of bytes into typed values: Decode reads what the radio answers, DecodeRequest
 * reads what was sent to it. Both put the package through FrameDrop, which asks CheckFrame whether
 * it is exactly one frame, and then switch on the code at position 3. Decode reports a failed
 * check as a Dropped with its reason, while DecodeRequest reports Unknown. The functions share no
 * state, so packages can be decoded in any order.
 */
#include "protocol/decode.hpp"

#include <algorithm>
#include <cstdio>

namespace protocol {

// Each byte gives two hex digits, high half first, and the point goes after the third of the
// eight. The bytes 43 39 20 00 (hex) become "43392000" and then "433.92000".
std::string FrequencyBytesToText(std::span<const uint8_t, 4> bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string hex;
  for (uint8_t b : bytes) {
    hex += kHex[b >> 4];
    hex += kHex[b & 0x0F];
  }
  return hex.substr(0, 3) + "." + hex.substr(3);
}

// Levels count from 1, so 0, a negative level and one above kPowerLevels have no name.
bool answer::Power::Named() const {
  return level >= 1 && level <= kPowerLevels;
}

// The code appears in the text for the two unknown-code reasons alone, as two hex digits: 7 is
// written "07".
std::string answer::Dropped::Text() const {
  char code2[8];
  std::snprintf(code2, sizeof code2, "%02X", code);
  switch (reason) {
    case DropReason::TooShort:
      return "too short";
    case DropReason::WrongStart:
      return "wrong start";
    case DropReason::WrongLength:
      return "wrong length";
    case DropReason::TwoFrames:
      return "two frames in one package";
    case DropReason::WrongChecksum:
      return "wrong checksum";
    case DropReason::UnknownCode:
      return std::string("unknown answer code ") + code2;
    case DropReason::AirRateWithoutValue:
      return "air rate without a value";
    case DropReason::UnknownAirRate:
      return std::string("unknown air-rate code ") + code2;
    case DropReason::ChannelWithoutValue:
      return "channel without a value";
    case DropReason::FrequencyTooShort:
      return "frequency answer too short";
  }
  // Reached by a reason value that has no case above.
  return "dropped";
}

namespace {

using answer::DropReason;

// Why a package is not one frame, or nothing when it is.
std::optional<answer::Dropped> FrameDrop(std::span<const uint8_t> package) {
  const int n = static_cast<int>(package.size());
  switch (CheckFrame(package.data(), n)) {
    case FrameFault::None:
      return std::nullopt;
    case FrameFault::TooShort:
      return answer::Dropped{DropReason::TooShort};
    case FrameFault::WrongStart:
      return answer::Dropped{DropReason::WrongStart};
    // CheckFrame gives this fault only after it has seen four bytes and the right start, so
    // position 2 can be read here.
    case FrameFault::WrongLength: {
      const int end = FrameLength(package[2]);  // where a second frame would start
      // Testing n first keeps both reads inside the package. If the first frame ends at 8, the
      // package needs at least 10 bytes, and positions 8 and 9 must hold the start bytes. The rest
      // of the second frame is not checked.
      const bool two = n > end + 1 && package[static_cast<size_t>(end)] == kStart0 &&
                       package[static_cast<size_t>(end) + 1] == kStart1;
      return answer::Dropped{two ? DropReason::TwoFrames : DropReason::WrongLength};
    }
    case FrameFault::WrongChecksum:
      return answer::Dropped{DropReason::WrongChecksum};
  }
  return answer::Dropped{DropReason::WrongLength};
}

// The value bytes of a valid frame: LEN - 2 of them from position 4.
size_t ValueCount(std::span<const uint8_t> frame) {
  // LEN counts itself and the code, so a LEN of 6 means four values. The subtraction is unsigned:
  // without the test, a LEN of 0 or 1 would wrap to a huge count.
  return frame[2] >= 2 ? frame[2] - 2u : 0u;
}

}  // namespace

Answer Decode(std::span<const uint8_t> package) {
  if (auto dropped = FrameDrop(package)) return *dropped;
  const uint8_t code = package[3];
  const auto value = [&](size_t i) -> int { return 4 + i < package.size() ? package[4 + i] : -1; };
  // The cast accepts any byte; a code without a case leaves the switch and ends as UnknownCode
  // with that byte.
  switch (static_cast<ResponseCode>(code)) {
    case ResponseCode::rspAck:
      return answer::Ack{};
    case ResponseCode::rspAirRate: {
      const int v = value(0);
      if (v < 0) return answer::Dropped{DropReason::AirRateWithoutValue};
      // The item found in the code table is used as the index into kRateValues, so the two tables
      // must keep the same order.
      const int item = AirRateItemOf(static_cast<uint8_t>(v));
      if (item < 0) return answer::Dropped{DropReason::UnknownAirRate, static_cast<uint8_t>(v)};
      return answer::AirRate{static_cast<uint8_t>(v), kRateValues[static_cast<size_t>(item)]};
    }
    case ResponseCode::rspChannel:
      if (value(0) < 0) return answer::Dropped{DropReason::ChannelWithoutValue};
      return answer::Channel{static_cast<uint8_t>(value(0))};
    case ResponseCode::rspDetect:
      return answer::Detect{};
    case ResponseCode::rspPower:
      return answer::Power{value(0)};
    case ResponseCode::rspFrequencyWritten:
      // The answer may come without a value byte; -1 then stands for the channel, which no real
      // byte can equal.
      return answer::FrequencyWritten{ValueCount(package) >= 1 ? package[4] : -1};
    case ResponseCode::rspFrequency: {
      // A frame shorter than channel plus eight frequency bytes would be read past its end.
      if (ValueCount(package) < 9) return answer::Dropped{DropReason::FrequencyTooShort};
      answer::Frequency f;
      f.channel = package[4];
      // With the channel at position 4, the eight frequency bytes lie at 5 to 12. They are kept
      // raw, in the order received.
      std::copy_n(package.begin() + 5, f.bytes.size(), f.bytes.begin());
      return f;
    }
  }
  return answer::Dropped{DropReason::UnknownCode, code};
}

namespace {

// A serial rate's request from its value byte: the rate's code and the parity's bits.
request::SerialRate SerialRateRequest(uint8_t value) {
  // The low three bits select the rate, and bits 4 and 5 the parity. A value of 0x13 splits into
  // rate bits 3 and parity bits 0x10; the other bits are ignored.
  const int item = SerialRateItemOf(value & 0x07);
  const auto bits = static_cast<ParityBits>(value & 0x30);
  const auto parity = std::find(kParityBits.begin(), kParityBits.end(), bits);
  // Unmatched bits do not reject the request: an unknown rate becomes 0 and an unknown parity
  // becomes item 0, which a caller cannot tell from the table's first parity.
  return request::SerialRate{
      item < 0 ? 0 : kRateValues[static_cast<size_t>(item)],
      parity == kParityBits.end() ? 0 : static_cast<int>(parity - kParityBits.begin())};
}

}  // namespace

Request DecodeRequest(std::span<const uint8_t> package) {
  // The burst is bare start bytes without length, code or checksum, so it has to be recognised
  // before the frame check.
  if (package.size() == 7 &&
      std::all_of(package.begin(), package.end(), [](uint8_t b) { return b == kStart0; }))
    return request::WakeBurst{};
  // The reason for the drop is not kept. The byte at position 3 is passed on although the frame
  // failed its check, and -1 marks a package too short to have one.
  if (FrameDrop(package)) return request::Unknown{package.size() >= 4 ? package[3] : -1};
  const uint8_t code = package[3];
  const size_t values = ValueCount(package);
  // The 0 is only a filler: each case that uses first tests the number of values before.
  const uint8_t first = values >= 1 ? package[4] : 0;
  using R = RequestCode;
  switch (const auto c = static_cast<R>(code)) {
    case R::cmdDetect:
    case R::cmdReadAirRate:
    case R::cmdReadChannel:
    case R::cmdReadPower:
    case R::cmdCarrierTest:
    case R::cmdZeroOneTest:
    case R::cmdReceiveTest:
    case R::cmdStopTest:
    case R::cmdTrimUpFine:
    case R::cmdTrimDownFine:
    case R::cmdTrimUpCoarse:
    case R::cmdTrimDownCoarse:
      return request::Plain{c};
    case R::cmdSetSerialRate:
      // A known code with too few values is still reported by its code, as Plain, here and in the
      // cases below.
      if (values < 1) return request::Plain{c};
      return SerialRateRequest(first);
    case R::cmdSetAirRate: {
      // The code follows a fixed 0x05.
      if (values < 2) return request::Plain{c};
      const int item = AirRateItemOf(package[5]);
      // The raw code is kept beside the rate, so an unknown one still shows, with rate 0, where
      // Decode would drop the answer.
      return request::AirRate{package[5], item < 0 ? 0 : kRateValues[static_cast<size_t>(item)]};
    }
    case R::cmdSetChannel:
    case R::cmdSetPower:
    case R::cmdAirChangeChannel:
      if (values < 1) return request::Plain{c};
      return request::Number{c, first};
    case R::cmdSetWorkMode:
      if (values < 1) return request::Plain{c};
      return request::WorkMode{first};
    case R::cmdSetFrameHead:
      if (values < 1) return request::Plain{c};
      return request::FrameHead{first};
    case R::cmdReadFrequency:
      if (values < 1) return request::Plain{c};
      return request::ReadFrequency{first};
    case R::cmdWriteFrequency: {
      // Nine values are the channel and eight frequency bytes; fewer would make the copy below run
      // past the values.
      if (values < 9) return request::Plain{c};
      request::WriteFrequency w{first, {}};
      std::copy_n(package.begin() + 5, w.bytes.size(), w.bytes.begin());
      return w;
    }
  }
  return request::Unknown{code};
}

}  // namespace protocol
