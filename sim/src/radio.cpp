#include "sim/radio.hpp"

#include <cstdio>

namespace sim {
namespace {

uint16_t Sum(const std::vector<uint8_t>& bytes, size_t from, size_t count) {
  uint32_t s = 0;
  for (size_t i = 0; i < count; ++i) s += bytes[from + i];
  return static_cast<uint16_t>(s);
}

int BaudOfRateCode(uint8_t code) {
  switch (code) {
    case 3:
      return 1200;
    case 2:
      return 2400;
    case 1:
      return 4800;
    case 0:
      return 9600;
    case 6:
      return 19200;
    case 7:
      return 38400;
    default:
      return 0;
  }
}

bool KnownAirRate(uint8_t code) {
  for (uint8_t c : {0x12, 0x24, 0x48, 0x96, 0x19, 0x38}) {
    if (c == code) return true;
  }
  return false;
}

}  // namespace

std::array<uint8_t, 4> BcdOf(uint32_t tensOfHz) {
  std::array<uint8_t, 4> out{};
  for (int i = 3; i >= 0; --i) {
    const uint8_t low = tensOfHz % 10;
    tensOfHz /= 10;
    const uint8_t high = tensOfHz % 10;
    tensOfHz /= 10;
    out[static_cast<size_t>(i)] = static_cast<uint8_t>(high << 4 | low);
  }
  return out;
}

RadioState RadioState::Default() {
  RadioState s;
  for (size_t ch = 0; ch < s.table.size(); ++ch) {
    const auto bcd = BcdOf(43300000u + 2500u * static_cast<uint32_t>(ch));
    for (size_t i = 0; i < 4; ++i) s.table[ch][i] = s.table[ch][4 + i] = bcd[i];
  }
  return s;
}

std::vector<uint8_t> MakeFrame(uint8_t code, const std::vector<uint8_t>& values) {
  std::vector<uint8_t> f;
  f.reserve(values.size() + 6);
  for (uint8_t b : {uint8_t{0x55}, uint8_t{0xAA}, static_cast<uint8_t>(values.size() + 2), code})
    f.push_back(b);
  for (uint8_t v : values) f.push_back(v);
  const uint16_t sum = Sum(f, 2, f[2]);
  f.push_back(static_cast<uint8_t>(sum >> 8));
  f.push_back(static_cast<uint8_t>(sum & 0xFF));
  return f;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string s;
  char b[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(b, sizeof b, i ? " %02X" : "%02X", bytes[i]);
    s += b;
  }
  return s;
}

void FrameSplitter::Push(const uint8_t* bytes, size_t n) {
  buffer_.insert(buffer_.end(), bytes, bytes + n);
}

std::optional<std::vector<uint8_t>> FrameSplitter::Next() {
  for (;;) {
    size_t skip = 0;
    while (skip < buffer_.size() &&
           !(buffer_[skip] == 0x55 && (skip + 1 == buffer_.size() || buffer_[skip + 1] == 0xAA))) {
      ++skip;
    }
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<long>(skip));
    if (buffer_.size() < 3) return std::nullopt;
    const size_t total = static_cast<size_t>(buffer_[2]) + 4;
    if (buffer_[2] < 2) {  // too short to carry a code: not a frame start
      buffer_.erase(buffer_.begin());
      continue;
    }
    if (buffer_.size() < total) return std::nullopt;
    std::vector<uint8_t> frame(buffer_.begin(), buffer_.begin() + static_cast<long>(total));
    const uint16_t sum = Sum(frame, 2, frame[2]);
    if (frame[total - 2] == (sum >> 8) && frame[total - 1] == (sum & 0xFF)) {
      buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<long>(total));
      return frame;
    }
    buffer_.erase(buffer_.begin());  // bad checksum: look for the next start mark
  }
}

Reaction Radio::React(const std::vector<uint8_t>& f) {
  Reaction r;
  const uint8_t code = f[3];
  const size_t nValues = f[2] - 2u;
  const auto value = [&](size_t i) -> uint8_t { return i < nValues ? f[4 + i] : 0; };
  const std::vector<uint8_t> ack = MakeFrame(0x20, {});
  char text[96];
  // Tests and trims: acknowledged, with the trim moved in 0.1 kHz steps.
  struct Acked {
    uint8_t code;
    int trim;
    const char* meaning;
  };
  static constexpr Acked kAcked[] = {
      {0x67, 0, "carrier test"},   {0x69, 0, "0/1 code test"}, {0x71, 1, "trim +0.1 kHz"},
      {0x72, -1, "trim -0.1 kHz"}, {0x51, 10, "trim +1 kHz"},  {0x52, -10, "trim -1 kHz"},
  };
  for (const Acked& a : kAcked) {
    if (a.code != code) continue;
    state_.trim += a.trim;
    r.answer = ack;
    r.meaning = a.meaning;
    return r;
  }
  switch (code) {
    case 0x27:
      r.answer = MakeFrame(0x27, {0x00, 0x00});
      r.meaning = "detect";
      break;
    case 0x28: {
      const uint8_t p = value(0);
      const int baud = BaudOfRateCode(p & 0x07);
      const uint8_t parityBits = p & 0x30;
      if (baud == 0 || (parityBits != 0 && parityBits != 0x20 && parityBits != 0x30)) {
        r.meaning = "set serial rate: bad parameter";
        break;
      }
      LineConfig line = state_.line;
      line.baud = baud;
      line.parity = parityBits == 0x20 ? 'O' : parityBits == 0x30 ? 'E' : 'N';
      r.answer = ack;
      r.newLine = line;
      std::snprintf(text, sizeof text, "set serial rate %d, parity %c", baud, line.parity);
      r.meaning = text;
      break;
    }
    case 0x23:
      r.answer = MakeFrame(0x23, {state_.airRate});
      r.meaning = "read air rate";
      break;
    case 0x20:
      if (value(0) == 0x05 && KnownAirRate(value(1))) {
        state_.airRate = value(1);
        r.answer = ack;
      }
      std::snprintf(text, sizeof text, "set air rate %02X", value(1));
      r.meaning = text;
      break;
    case 0x24:
      r.answer = MakeFrame(0x24, {state_.channel});
      r.meaning = "read channel";
      break;
    case 0x07:
      state_.channel = value(0);
      r.answer = ack;
      std::snprintf(text, sizeof text, "set channel %u", value(0));
      r.meaning = text;
      break;
    case 0x53:
      r.answer = MakeFrame(0x53, {state_.power});
      r.meaning = "read power";
      break;
    case 0x33:
      if (value(0) >= 1 && value(0) <= 4) {
        state_.power = value(0);
        r.answer = ack;
      }
      std::snprintf(text, sizeof text, "set power %u", value(0));
      r.meaning = text;
      break;
    case 0x81:
      state_.workMode = value(0);
      r.answer = ack;
      r.meaning =
          value(0) == 0x11 ? "set working mode: transparent" : "set working mode: frame head";
      break;
    case 0x82:
      state_.frameHead = value(0);
      r.answer = ack;
      std::snprintf(text, sizeof text, "set frame head %02X", value(0));
      r.meaning = text;
      break;
    case 0x66:
      r.startRssi = true;
      r.meaning = "receive test: RSSI stream";
      break;
    case 0x68:
      r.answer = ack;
      r.stopRssi = true;
      r.meaning = "stop test";
      break;
    case 0x59: {
      const uint8_t ch = value(0);
      std::snprintf(text, sizeof text, "read frequency of channel %u", ch);
      r.meaning = text;
      if (ch < 1 || ch > 32) break;
      std::vector<uint8_t> values = {ch};
      values.insert(values.end(), state_.table[ch - 1u].begin(), state_.table[ch - 1u].end());
      r.answer = MakeFrame(0x59, values);
      break;
    }
    case 0x58: {
      const uint8_t ch = value(0);
      std::snprintf(text, sizeof text, "write frequency of channel %u", ch);
      r.meaning = text;
      if (ch < 1 || ch > 32 || nValues < 9) break;
      for (size_t i = 0; i < 8; ++i) state_.table[ch - 1u][i] = value(1 + i);
      r.answer = state_.writeAnswerIsAck ? ack : MakeFrame(0x58, {});
      break;
    }
    case 0x96:
      state_.channel = value(0);
      std::snprintf(text, sizeof text, "over-the-air channel change to %u", value(0));
      r.meaning = text;
      break;
    default:
      std::snprintf(text, sizeof text, "unknown code %02X", code);
      r.meaning = text;
      break;
  }
  return r;
}

}  // namespace sim
