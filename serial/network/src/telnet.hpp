#pragma once
// The Telnet layer of an RFC 2217 client: the option states, the COM port option's commands and
// replies, and the stream of the radio's bytes with Telnet's doubling of 0xFF undone. No I/O:
// bytes in, data and answers out, so the receive path can be tested and fuzzed alone.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "serial/said.hpp"
#include "serial/settings.hpp"

namespace serial::telnet {

inline constexpr uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250,
                         kSe = 240;
inline constexpr uint8_t kBinary = 0, kSga = 3, kComPort = 44;

// COM port option commands, client to server; a server's reply is the command plus 100.
enum Command : uint8_t {
  kSetBaudRate = 1,
  kSetDataSize = 2,
  kSetParity = 3,
  kSetStopSize = 4,
  kSetControl = 5,
  kNotifyLineState = 6,
  kNotifyModemState = 7,
  kFlowControlSuspend = 8,
  kFlowControlResume = 9,
  kPurgeData = 12,
};
inline constexpr uint8_t kServerOffset = 100;

// SET-CONTROL's value for no flow control; a server's answer names the flow control it keeps.
inline constexpr uint32_t kNoFlowControl = 1;
// True for an answer that says the server keeps a flow control (XON/XOFF, RTS/CTS, DCD, DSR).
bool IsFlowControl(uint32_t control);
std::string FlowControlName(uint32_t control);  // "hardware (RTS/CTS)"

// Sent once the line is set, not awaited: DTR on, RTS on, purge both buffers.
inline constexpr std::array<std::pair<uint8_t, uint32_t>, 3> kStartCommands = {
    {{kSetControl, 8}, {kSetControl, 11}, {kPurgeData, 3}}};

// A line setting as the option carries it.
struct Setting {
  uint8_t command;
  uint32_t value;
  Phrase what;                         // SettingBaud, SettingDataBits, …
  std::string Text(uint32_t v) const;  // "38400", "8", "even", "2"
};
std::array<Setting, 4> SettingsOf(const LineSettings& settings);

// Data with every 0xFF doubled.
std::vector<uint8_t> Escaped(std::span<const uint8_t> data);

class Session {
 public:
  // What the client asks for at the start: WILL COM-PORT, BINARY and SGA both ways.
  std::vector<uint8_t> Offer();
  // A COM port command with its value (4 bytes for the rate, 1 otherwise), escaped.
  std::vector<uint8_t> Set(uint8_t command, uint32_t value);

  // Takes bytes from the server; returns the answers to send back. Data goes to the inbox.
  std::vector<uint8_t> Feed(std::span<const uint8_t> bytes);

  bool HasData() const { return !inbox_.empty(); }
  // Moves at most buffer.size() bytes of data out; returns how many.
  size_t TakeData(std::span<uint8_t> buffer);
  void TakeData() { inbox_.clear(); }  // drops what came before the line was set

  bool ComPortAnswered() const { return comPortAnswered_; }
  bool ComPortAccepted() const { return us_[kComPort] == Q::Yes; }
  // The value of the server's last reply to a command, if it has replied.
  std::optional<uint32_t> Reply(uint8_t command) const;
  bool Suspended() const { return suspended_; }
  // Line errors the server reported since the last call (events::kLineError).
  uint32_t TakeEvents();

 private:
  void Option(uint8_t verb, uint8_t option, std::vector<uint8_t>& out);
  void Subnegotiation();

  // Each side of each option as RFC 1143 keeps it: on, off, or asked for and not yet answered.
  enum class Q : uint8_t { No, Yes, WantNo, WantYes };

  enum class State : uint8_t { Data, Iac, Verb, Sub, SubIac };
  State state_ = State::Data;
  uint8_t verb_ = 0;
  std::vector<uint8_t> sub_;
  std::vector<uint8_t> inbox_;
  std::array<Q, 256> us_{};   // our side (WILL/WONT, answered by DO/DONT)
  std::array<Q, 256> him_{};  // the server's side (DO/DONT, answered by WILL/WONT)
  bool comPortAnswered_ = false;
  std::array<std::optional<uint32_t>, 16> replies_{};
  bool suspended_ = false;
  uint32_t events_ = 0;
};

}  // namespace serial::telnet
