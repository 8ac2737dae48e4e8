/*
 * Plays the radio's side of the protocol without any I/O or clock of its own. Received bytes
 * collect in FrameSplitter, which yields one checksummed frame at a time; Radio::React() offers
 * such a frame to three handlers in turn and returns a Reaction for the caller to carry out. An
 * empty answer in it means that the radio stays silent. Settings change in the radio's state at
 * once, except a new serial line, which is only handed back because its acknowledgement still has
 * to leave at the old one.
 */
#include "sim/radio.hpp"

#include <algorithm>
#include <cstdio>

namespace sim {
namespace {

uint16_t Sum(const std::vector<uint8_t>& bytes, size_t from, size_t count) {
  uint32_t s = 0;
  for (size_t i = 0; i < count; ++i) s += bytes[from + i];
  return static_cast<uint16_t>(s);
}

// 0 stands for a code without a rate (4 or 5) and makes ReactToSerialRate() refuse the request.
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

// Eight decimal digits, two to a byte, highest first. 43302500 is filled in from the back as 00,
// 25, 30, 43, giving 43 30 25 00. Digits above the eighth are lost.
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

// LEN counts itself, the code and the values, and the checksum covers just those bytes, high byte
// first. With code 0x20 and no values the frame is 55 AA 02 20 00 22. LEN is one byte, so at most
// 253 values fit.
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
    // A 0x55 at the very end is kept, as its 0xAA may come with the next Push().
    while (skip < buffer_.size() &&
           !(buffer_[skip] == 0x55 && (skip + 1 == buffer_.size() || buffer_[skip + 1] == 0xAA))) {
      ++skip;
    }
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<long>(skip));
    if (buffer_.size() < 3) return std::nullopt;
    // LEN plus two mark bytes and two checksum bytes. With LEN below 2 turned away next, a
    // returned frame has 6 bytes or more, and React() relies on that when it reads the code.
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
    // Only one byte goes, not the whole supposed frame, because a real frame may start inside it.
    buffer_.erase(buffer_.begin());  // bad checksum: look for the next start mark
  }
}

namespace {

std::string Said(const char* format, unsigned value) {
  char text[96];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

const std::vector<uint8_t> kAck = MakeFrame(0x20, {});

}  // namespace

Reaction Radio::React(const std::vector<uint8_t>& f) {
  // LEN - 2 value bytes between the code and the checksum; none for LEN 0 or 1.
  const size_t n = f.size() >= 6 && f[2] >= 2 ? std::min<size_t>(f[2] - 2u, f.size() - 6) : 0;
  const Request q{f[3], std::vector<uint8_t>(f.begin() + 4, f.begin() + 4 + static_cast<long>(n))};
  Reaction r;
  // Each handler returns true for a code it knows, even when it refuses the request, so "unknown
  // code" is logged only when all three pass.
  if (!ReactToParameter(q, r) && !ReactToTable(q, r) && !ReactToTestOrChange(q, r))
    r.meaning = Said("unknown code %02X", q.code);
  return r;
}

// A new serial rate and parity: acknowledged at the old line, the new one taken after.
void Radio::ReactToSerialRate(const Request& q, Reaction& r) {
  // Bits 0 to 2 hold the rate code and bits 4 and 5 the parity: 0x27 is 38400 with odd parity,
  // 0x31 is 4800 with even, and 0x10 is refused. The other bits are ignored.
  const uint8_t p = q.Value(0);
  const int baud = BaudOfRateCode(p & 0x07);
  const uint8_t parityBits = p & 0x30;
  if (baud == 0 || (parityBits != 0 && parityBits != 0x20 && parityBits != 0x30)) {
    r.meaning = "set serial rate: bad parameter";
    return;
  }
  // Changes a copy, so data bits and stop bits carry over and state_ keeps the old line until the
  // server has sent the acknowledgement.
  LineConfig line = state_.line;
  line.baud = baud;
  line.parity = parityBits == 0x20 ? 'O' : parityBits == 0x30 ? 'E' : 'N';
  r.answer = kAck;
  r.newLine = line;
  r.meaning = Said("set serial rate %d", static_cast<unsigned>(baud)) + ", parity " +
              std::string(1, line.parity);
}

// Detection, the line settings and the radio's parameters.
bool Radio::ReactToParameter(const Request& q, Reaction& r) {
  switch (q.code) {
    case 0x27:
      r.answer = MakeFrame(0x27, {0x00, 0x00});
      r.meaning = "detect";
      return true;
    case 0x28:
      ReactToSerialRate(q, r);
      return true;
    case 0x23:
      r.answer = MakeFrame(0x23, {state_.airRate});
      r.meaning = "read air rate";
      return true;
    case 0x20:
      // A refused value is logged but gets no answer.
      if (q.Value(0) == 0x05 && KnownAirRate(q.Value(1))) {
        state_.airRate = q.Value(1);
        r.answer = kAck;
      }
      r.meaning = Said("set air rate %02X", q.Value(1));
      return true;
    case 0x24:
      r.answer = MakeFrame(0x24, {state_.channel});
      r.meaning = "read channel";
      return true;
    case 0x07:
      state_.channel = q.Value(0);
      r.answer = kAck;
      r.meaning = Said("set channel %u", q.Value(0));
      return true;
    case 0x53:
      r.answer = MakeFrame(0x53, {state_.power});
      r.meaning = "read power";
      return true;
    case 0x33:
      if (q.Value(0) >= 1 && q.Value(0) <= 4) {
        state_.power = q.Value(0);
        r.answer = kAck;
      }
      r.meaning = Said("set power %u", q.Value(0));
      return true;
    case 0x81:
      state_.workMode = q.Value(0);
      r.answer = kAck;
      r.meaning =
          q.Value(0) == 0x11 ? "set working mode: transparent" : "set working mode: frame head";
      return true;
    case 0x82:
      state_.frameHead = q.Value(0);
      r.answer = kAck;
      r.meaning = Said("set frame head %02X", q.Value(0));
      return true;
  }
  return false;
}

// The 32-channel frequency table.
bool Radio::ReactToTable(const Request& q, Reaction& r) {
  const uint8_t ch = q.Value(0);
  switch (q.code) {
    case 0x59: {
      r.meaning = Said("read frequency of channel %u", ch);
      if (ch < 1 || ch > 32) return true;
      std::vector<uint8_t> values = {ch};
      values.insert(values.end(), state_.table[ch - 1u].begin(), state_.table[ch - 1u].end());
      r.answer = MakeFrame(0x59, values);
      return true;
    }
    case 0x58:
      r.meaning = Said("write frequency of channel %u", ch);
      // The channel number and its 8 table bytes must all be there before the first is stored, so
      // a short request changes nothing. Channels count from 1, rows from 0.
      if (ch < 1 || ch > 32 || q.values.size() < 9) return true;
      for (size_t i = 0; i < 8; ++i) state_.table[ch - 1u][i] = q.Value(1 + i);
      r.answer = state_.writeAnswerIsAck ? kAck : MakeFrame(0x58, {});
      return true;
  }
  return false;
}

// Factory tests, trims and the over-the-air channel change.
bool Radio::ReactToTestOrChange(const Request& q, Reaction& r) {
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
    if (a.code != q.code) continue;
    // The trim adds up over requests: from 0, two of +1 kHz and one of -0.1 kHz leave 19. The two
    // tests add 0.
    state_.trim += a.trim;
    r.answer = kAck;
    r.meaning = a.meaning;
    return true;
  }
  switch (q.code) {
    case 0x66:
      // No acknowledgement here: the RSSI bytes that the server starts to send are the reply.
      r.startRssi = true;
      r.meaning = "receive test: RSSI stream";
      return true;
    case 0x68:
      r.answer = kAck;
      r.stopRssi = true;
      r.meaning = "stop test";
      return true;
    case 0x96:
      state_.channel = q.Value(0);
      r.meaning = Said("over-the-air channel change to %u", q.Value(0));
      return true;
  }
  return false;
}

}  // namespace sim
