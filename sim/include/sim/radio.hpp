#pragma once
// The radio's side of the conversation: its state and its answer to each request frame.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// The line as the radio is set, or as the program has set its end.
struct LineConfig {
  int baud = 9600;
  int dataBits = 8;
  char parity = 'N';  // 'N', 'O', 'E'
  int stopBits = 1;
  bool operator==(const LineConfig&) const = default;
};

struct RadioState {
  LineConfig line;
  uint8_t airRate = 0x96;  // BCD of the first two digits of the air bit rate
  uint8_t channel = 1;
  uint8_t power = 4;  // 1..4
  uint8_t workMode = 0x11;
  uint8_t frameHead = 0x7E;
  int trim = 0;  // in 0.1 kHz steps
  // TX and RX frequency of channels 1..32 as packed BCD, 10 Hz resolution.
  std::array<std::array<uint8_t, 8>, 32> table{};
  bool writeAnswerIsAck = false;  // answer a frequency write with 0x20 instead of 0x58
  bool silent = false;            // answers nothing: it took a serial rate it is not heard at

  // 433.000 MHz + 25 kHz per channel, RX equal to TX.
  static RadioState Default();
};

// Packed-BCD bytes of a frequency in units of 10 Hz (43392500 -> 43 39 25 00).
std::array<uint8_t, 4> BcdOf(uint32_t tensOfHz);

// What the radio does about one request.
struct Reaction {
  std::vector<uint8_t> answer;  // empty: no answer
  bool startRssi = false;
  bool stopRssi = false;
  std::optional<LineConfig> newLine;  // takes effect after the answer has gone
  std::string meaning;                // for the log
};

class Radio {
 public:
  explicit Radio(RadioState state = RadioState::Default()) : state_(state) {}
  RadioState& state() { return state_; }
  const RadioState& state() const { return state_; }

  // The reaction to one well-formed frame (55 AA LEN code ... checksum).
  Reaction React(const std::vector<uint8_t>& frame);

 private:
  // A frame's code and its value bytes; a value the frame lacks reads as 0.
  struct Request {
    uint8_t code;
    std::vector<uint8_t> values;
    uint8_t Value(size_t i) const { return i < values.size() ? values[i] : 0; }
  };
  // Each returns false when the code is not of its subject.
  bool ReactToParameter(const Request& q, Reaction& r);
  void ReactToSerialRate(const Request& q, Reaction& r);
  bool ReactToTable(const Request& q, Reaction& r);
  bool ReactToTestOrChange(const Request& q, Reaction& r);

  RadioState state_;
};

// Splits a byte stream into frames: bytes before a start mark and frames with a bad checksum are
// dropped. A partial frame waits for more bytes.
class FrameSplitter {
 public:
  void Push(const uint8_t* bytes, size_t n);
  std::optional<std::vector<uint8_t>> Next();
  void Reset() { buffer_.clear(); }
  size_t Pending() const { return buffer_.size(); }

 private:
  std::vector<uint8_t> buffer_;
};

std::vector<uint8_t> MakeFrame(uint8_t code, const std::vector<uint8_t>& values);
std::string Hex(const std::vector<uint8_t>& bytes);

}  // namespace sim
