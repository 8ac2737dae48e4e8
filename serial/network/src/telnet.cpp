/*
 * Runs the client's side of the Telnet negotiation and of the COM port option as a state machine
 * over single bytes. Feed sorts what the server sends: data goes to the inbox, option verbs to
 * Option, which may append an answer to the returned bytes, and subnegotiations to Subnegotiation,
 * which fills the reply slots, the suspend flag and the event bits. Offer has to come before the
 * server's answers are fed, as it marks the options as asked for. Set empties a command's reply
 * slot, so Reply gives nothing until an answer is fed after it.
 */
#include "telnet.hpp"

#include <algorithm>
#include <utility>

namespace serial::telnet {
namespace {

constexpr size_t kMaxSub = 64;  // a longer subnegotiation is not one of the option's

// Options we take on our side, and on the server's (the COM port option is the client's only).
bool WantedHere(uint8_t option) {
  return option == kBinary || option == kSga || option == kComPort;
}
bool WantedThere(uint8_t option) {
  return option == kBinary || option == kSga;
}

}  // namespace

bool IsFlowControl(uint32_t control) {
  return control == 2 || control == 3 || control == 17 || control == 19;
}

std::string FlowControlName(uint32_t control) {
  switch (control) {
    case 2:
      return "XON/XOFF";
    case 3:
      return "hardware (RTS/CTS)";
    case 17:
      return "DCD";
    case 19:
      return "DSR";
    default:
      return "no";
  }
}

namespace {

// RFC 2217's values of the parities and the stop bits.
constexpr std::pair<TParity, uint32_t> kParityValues[] = {
    {TParity::ptNoParity, 1},   {TParity::ptOddParity, 2},   {TParity::ptEvenParity, 3},
    {TParity::ptMarkParity, 4}, {TParity::ptSpaceParity, 5},
};
constexpr std::pair<TStopBits, uint32_t> kStopValues[] = {
    {TStopBits::sbOneStopBit, 1}, {TStopBits::sbTwoStopBit, 2}, {TStopBits::sbOne_5_StopBits, 3}};

}  // namespace

// Prints the v passed in, not the setting's own value, so one Setting can word both what was asked
// for and what a server answered.
std::string Setting::Text(uint32_t v) const {
  switch (command) {
    case kSetParity:
      for (const auto& [parity, value] : kParityValues)
        if (value == v) return std::string(ParityName(parity));
      return std::to_string(v);
    case kSetStopSize:
      // Code 3 means one and a half stop bits; codes 1 and 2 read as their own number.
      return v == 3 ? "1.5" : std::to_string(v);
    default:
      return std::to_string(v);
  }
}

std::array<Setting, 4> SettingsOf(const LineSettings& s) {
  // 1 is no parity and one stop bit, which stand when a table below has no entry for the setting.
  uint32_t parity = 1, stop = 1;
  for (const auto& [p, value] : kParityValues)
    if (p == s.parity) parity = value;
  for (const auto& [b, value] : kStopValues)
    if (b == s.stopBits) stop = value;
  return {Setting{kSetBaudRate, static_cast<uint32_t>(BaudValue(s.baud)), Phrase::SettingBaud},
          Setting{kSetDataSize, s.byteSize, Phrase::SettingDataBits},
          Setting{kSetParity, parity, Phrase::SettingParity},
          Setting{kSetStopSize, stop, Phrase::SettingStopBits}};
}

std::vector<uint8_t> Escaped(std::span<const uint8_t> data) {
  std::vector<uint8_t> out;
  out.reserve(data.size() + 4);
  for (uint8_t b : data) {
    out.push_back(b);
    if (b == kIac) out.push_back(kIac);
  }
  return out;
}

std::vector<uint8_t> Session::Offer() {
  // Marked before the server answers: its DO then finds WantYes and is taken silently, where No
  // would send a second WILL.
  us_[kComPort] = us_[kBinary] = us_[kSga] = Q::WantYes;
  him_[kBinary] = him_[kSga] = Q::WantYes;
  return {kIac,    kWill, kComPort, kIac, kWill, kBinary, kIac, kDo,
          kBinary, kIac,  kWill,    kSga, kIac,  kDo,     kSga};
}

// Set(kSetBaudRate, 9600) gives FF FA 2C 01 00 00 25 80 FF F0: the rate goes high byte first.
std::vector<uint8_t> Session::Set(uint8_t command, uint32_t value) {
  std::vector<uint8_t> raw = {command};
  if (command == kSetBaudRate) {
    for (int shift : {24, 16, 8, 0}) raw.push_back(static_cast<uint8_t>(value >> shift));
  } else {
    raw.push_back(static_cast<uint8_t>(value));
  }
  if (command < replies_.size()) replies_[command].reset();  // a new reply is awaited
  std::vector<uint8_t> out = {kIac, kSb, kComPort};
  // Only the command and value are escaped; the IACs of the frame must stay single to be read as
  // commands.
  const std::vector<uint8_t> body = Escaped(raw);
  out.insert(out.end(), body.begin(), body.end());
  out.insert(out.end(), {kIac, kSe});
  return out;
}

// The state outlives the call, so a sequence may be split anywhere: a 255 ending one call and a
// 255 starting the next make one 0xFF of data.
std::vector<uint8_t> Session::Feed(std::span<const uint8_t> bytes) {
  std::vector<uint8_t> out;
  for (uint8_t b : bytes) {
    switch (state_) {
      case State::Data:
        if (b == kIac)
          state_ = State::Iac;
        else
          inbox_.push_back(b);
        break;
      case State::Iac:
        if (b == kIac) {
          inbox_.push_back(kIac);
          state_ = State::Data;
        } else if (b == kWill || b == kWont || b == kDo || b == kDont) {
          verb_ = b;
          state_ = State::Verb;
        } else if (b == kSb) {
          sub_.clear();
          state_ = State::Sub;
        } else {
          state_ = State::Data;  // NOP, GA and the like carry nothing for us
        }
        break;
      case State::Verb:
        Option(verb_, b, out);
        state_ = State::Data;
        break;
      case State::Sub:
        // Bytes past kMaxSub are dropped but still scanned, so the closing IAC SE is found and
        // sub_ stays bounded.
        if (b == kIac)
          state_ = State::SubIac;
        else if (sub_.size() < kMaxSub)
          sub_.push_back(b);
        break;
      case State::SubIac:
        if (b == kIac) {
          if (sub_.size() < kMaxSub) sub_.push_back(kIac);
          state_ = State::Sub;
        } else {
          if (b == kSe) Subnegotiation();
          state_ = State::Data;
        }
        break;
    }
  }
  return out;
}

// RFC 1143's method: a side answers only when its state changes, so two parties never answer each
// other forever, and every later change of the server's mind is answered again.
void Session::Option(uint8_t verb, uint8_t option, std::vector<uint8_t>& out) {
  const auto say = [&](uint8_t v) { out.insert(out.end(), {kIac, v, option}); };
  // A refusal counts as an answer too; ComPortAccepted tells the two apart.
  if (option == kComPort && (verb == kDo || verb == kDont)) comPortAnswered_ = true;
  const bool enable = verb == kDo || verb == kWill;
  const bool ours = verb == kDo || verb == kDont;  // DO/DONT speak of our side
  Q& q = ours ? us_[option] : him_[option];
  const bool wanted = ours ? WantedHere(option) : WantedThere(option);
  const uint8_t yes = ours ? kWill : kDo, no = ours ? kWont : kDont;
  if (enable) {
    switch (q) {
      case Q::No:
        if (wanted) {
          q = Q::Yes;
          say(yes);
        } else {
          // The state stays No, so a repeated request for an unwanted option is refused again.
          say(no);
        }
        break;
      case Q::Yes:
        break;
      case Q::WantNo:  // our refusal answered by a request: it stays off
        q = Q::No;
        break;
      case Q::WantYes:
        q = Q::Yes;
        break;
    }
  } else {
    // Switching off an option that was on is acknowledged; from WantYes the refusal is itself the
    // answer to our offer and needs none.
    if (q == Q::Yes) say(no);
    q = Q::No;
  }
}

void Session::Subnegotiation() {
  // Codes below 100 are the client's own commands; dropping them also keeps the subtraction below
  // from wrapping.
  if (sub_.size() < 2 || sub_[0] != kComPort || sub_[1] < kServerOffset) return;
  const uint8_t command = static_cast<uint8_t>(sub_[1] - kServerOffset);
  const std::span<const uint8_t> value(sub_.data() + 2, sub_.size() - 2);
  uint32_t v = 0;
  // The bytes 44 101 0 0 37 128 give command 1 and v = 37 * 256 + 128 = 9600. Four bytes at most
  // are read, as many as v holds.
  for (uint8_t b : value.first(std::min<size_t>(value.size(), 4))) v = v << 8 | b;
  switch (command) {
    case kFlowControlSuspend:
      suspended_ = true;
      return;
    case kFlowControlResume:
      suspended_ = false;
      return;
    case kNotifyLineState:
      // Overrun, parity and framing errors, and a break, count as a tty's line errors do.
      if (!value.empty() && (value[0] & 0x1E) != 0) events_ |= events::kLineError;
      return;
    default:
      // The command can be as high as 155 here while replies_ has 16 slots, hence the bound.
      if (command < replies_.size() && !value.empty()) replies_[command] = v;
  }
}

std::optional<uint32_t> Session::Reply(uint8_t command) const {
  return command < replies_.size() ? replies_[command] : std::nullopt;
}

size_t Session::TakeData(std::span<uint8_t> buffer) {
  // What does not fit the buffer stays in the inbox, in order, for the next call.
  const size_t n = std::min(buffer.size(), inbox_.size());
  std::copy_n(inbox_.begin(), n, buffer.begin());
  inbox_.erase(inbox_.begin(), inbox_.begin() + static_cast<long>(n));
  return n;
}

uint32_t Session::TakeEvents() {
  return std::exchange(events_, 0);
}

}  // namespace serial::telnet
