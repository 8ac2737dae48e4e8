#pragma once
// The radio as a sequence of request/answer exchanges on a serial line, for programs that wait
// for each answer (the command line). An answer is complete when its length byte and checksum
// say so, not after a quiet gap, so an exchange costs its line time; frames that do not answer
// the request (another code, another channel) are skipped. Plain C++: no Qt, no threads, every
// call blocks the calling thread for at most its exchange's budget.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "protocol/decode.hpp"
#include "protocol/frame.hpp"
#include "protocol/sequences.hpp"
#include "serial/backend.hpp"
#include "serial/deadline.hpp"
#include "serial/settings.hpp"

namespace radio {

// The radio gave no fitting answer within the exchange's budget, on any attempt. what() is the
// whole sentence; unanswered() its part after the subject ("did not answer at 9600 none (...)").
class NoAnswer : public std::runtime_error {
 public:
  explicit NoAnswer(const std::string& sentence) : std::runtime_error(sentence) {}
  NoAnswer(const std::string& subject, std::string unanswered)
      : std::runtime_error(subject + " " + unanswered), unanswered_(std::move(unanswered)) {}
  const std::string& unanswered() const { return unanswered_; }

 private:
  std::string unanswered_;
};
// The radio answered, but with something that cannot be used (an unknown air-rate code).
class BadAnswer : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// The port went away while open (an adapter pulled, a hang-up). what() names the reason.
class PortLost : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// The cancel descriptor became readable (Ctrl-C).
class Cancelled : public std::runtime_error {
 public:
  Cancelled() : std::runtime_error("cancelled") {}
};

// A line that takes no byte for this long is stalled, whatever it says of itself.
inline constexpr int kStallMs = 1000;

struct ClientOptions {
  int timeoutMs = 100;  // how long an answer may take beyond the exchange's line time
  int retries = 2;      // further attempts after the first
};

// What the client saw or did, for a trace.
struct TraceEntry {
  enum class Kind : uint8_t { Sent, Received, Skipped, Event };
  Kind kind;
  std::span<const uint8_t> bytes;  // Sent, Received, Skipped
  std::string text;                // Event: what happened; Skipped: why
};

// Line time in microseconds of n bytes at a rate (the serial library's one rule).
using serial::LineTimeUs;

// The six rates of the radio's serial and air-rate tables, in table order.
inline constexpr const std::array<int, 6>& kRates = protocol::kRateValues;
// The table item of a rate, or -1.
int RateItem(int baud);
// "none", "odd", "even" <-> the item of the parity table.
inline constexpr std::array<const char*, 3> kParityNames = {
    serial::ParityName(serial::kRadioParities[0]).data(),
    serial::ParityName(serial::kRadioParities[1]).data(),
    serial::ParityName(serial::kRadioParities[2]).data()};
int ParityItem(std::string_view name);  // -1 for another name
serial::TParity ParityOf(int item);
int ParityItemOf(serial::TParity parity);
// A rate of kRates (another is taken as 9600) with 8 data bits and one stop bit.
serial::LineSettings LineOf(int baud, int parityItem);

class Client {
 public:
  Client(std::shared_ptr<serial::Backend> backend, int portNo, ClientOptions options = {});
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Opens (or reopens) the port at the settings; throws serial::CommError, or Cancelled when the
  // cancel ends a network port's connect.
  void Open(const serial::LineSettings& settings);
  void Close();
  bool IsOpen() const { return line_ != nullptr; }
  const serial::LineSettings& Settings() const { return settings_; }
  int Baud() const { return serial::BaudValue(settings_.baud); }
  const ClientOptions& Options() const { return options_; }
  // What the line noticed that the operator should know ("this server speaks RFC 2217: ..."), or
  // "" (also when closed).
  std::string Noticed() const { return line_ ? line_->Noticed() : std::string(); }
  // What the port's line can do (sets the radio's line settings, its scan margin).
  serial::Backend::Traits Traits() const { return backend_->TraitsOf(portNo_); }

  void SetTrace(std::function<void(const TraceEntry&)> sink) { trace_ = std::move(sink); }
  // An event of the caller's for the trace ("scanning again").
  void TraceEvent(std::string text) { Trace(TraceEntry::Kind::Event, {}, std::move(text)); }
  // What ends a wait when the operator asks to stop (Ctrl-C).
  void SetCancel(serial::CancelHandle cancel) { cancel_ = cancel; }

  // What an exchange waits for: a frame with one of the codes (and, for frequency answers, the
  // channel), at most answerBytes long.
  struct Expect {
    std::vector<uint8_t> codes;
    std::optional<uint8_t> channel;
    int answerBytes = static_cast<int>(protocol::kMaxFrameSize);
  };
  // One request and its answer: attempts 1 + retries, each waiting the line time of the request
  // and the answer plus marginMs (the timeout when not given). Throws NoAnswer, PortLost,
  // Cancelled.
  protocol::Answer Exchange(std::span<const uint8_t> request, const Expect& expect,
                            std::optional<int> retries = {}, std::optional<int> marginMs = {});

  // One detect exchange of a single attempt: true when the radio answered.
  bool Probe(int marginMs);
  // A channel read of a single attempt: true when the radio answered it. Its answer differs from
  // a detect's, so a detect answer that comes late cannot stand in for it.
  bool Confirm(int marginMs);
  void Detect();
  int ReadAirRate();  // bits per second
  uint8_t ReadChannel();
  int ReadPower();  // 1 to 4
  // Acknowledged by the radio at the old settings; then the port follows the radio to the new
  // ones and a detect exchange confirms them.
  void SetSerialRate(int rateItem, int parityItem);
  void SetAirRate(protocol::AirRateCode code);
  void SetChannel(uint8_t channel);
  void SetPower(uint8_t level);
  void SetWorkMode(bool transparent);
  void SetFrameHead(uint8_t head);
  // A request that the radio acknowledges (tests, trims).
  void Command(protocol::RequestCode code);
  void CommandTrimCoarse(bool up);
  std::array<uint8_t, 8> ReadFrequency(uint8_t channel);
  // Accepts either answer that radios give to a write: "written" or the plain acknowledgement.
  void WriteFrequency(uint8_t channel, std::span<const uint8_t, 4> tx,
                      std::span<const uint8_t, 4> rx);

  // A factory test's start: acknowledged, except the receive test's, which the radio answers
  // with its RSSI stream (read it with Listen). StopTest ends any test.
  void StartTest(const protocol::FactoryTest& test);
  void StopTest();

  // The over-the-air channel change: the change request every kAirChangeRepeatMs until
  // durationMs has passed (none: until cancelled), onSent(count) after each; then the stop steps,
  // which go out after a cancel too. What the radio answered to the stop steps' channel read.
  struct AirChangeResult {
    int sent = 0;
    std::optional<uint8_t> channelRead;
  };
  AirChangeResult AirChange(uint8_t channel, std::optional<int> durationMs,
                            const std::function<void(int sent)>& onSent = {});

  // Sends bytes that no answer follows.
  void Send(std::span<const uint8_t> bytes);
  // Hands every byte that arrives to f until ms pass (the receive test's RSSI stream; rssi
  // tells the trace so). Other bytes (an answer) are handed on in packages, as the window
  // gathers them: a quiet gap of the rate's package gap ends one, so an answer that came paced
  // is one package to f and one line of the trace.
  void Listen(int ms, const std::function<void(std::span<const uint8_t>)>& f, bool rssi = true);
  // Waits ms; a cancellable wait ends early with Cancelled when the cancel descriptor is readable.
  void Pause(int ms, bool cancellable = true);

 private:
  protocol::Answer Acked(std::span<const uint8_t> request);
  // The request built in tx_, one attempt: true when an answer of that code came in its time.
  bool AnsweredOnce(int requestLength, protocol::ResponseCode answer, int marginMs);
  // The request built in tx_ and its answer of one code.
  protocol::Answer Read(int requestLength, protocol::ResponseCode answerCode,
                        std::optional<uint8_t> channel = {});
  void Write(std::span<const uint8_t> bytes);
  // Reads what the line has within waitUs into pending_; false when nothing came.
  bool ReadSome(int64_t waitUs);
  void DiscardInput();
  // The first complete frame in pending_, with bytes before it dropped.
  std::optional<std::vector<uint8_t>> NextFrame();
  void Trace(TraceEntry::Kind kind, std::span<const uint8_t> bytes, std::string text = {});

  std::shared_ptr<serial::Backend> backend_;
  int portNo_;
  ClientOptions options_;
  serial::LineSettings settings_;
  std::unique_ptr<serial::Line> line_;
  std::vector<uint8_t> pending_;
  std::function<void(const TraceEntry&)> trace_;
  serial::CancelHandle cancel_ = serial::kNoCancel;
  protocol::TxFrameBuffer tx_{};
};

// Where a scan found the radio.
struct ScanStep {
  serial::LineSettings settings;
  bool answered = false;
  std::string refused;  // the setting a serial device server could not make ("odd"): skipped
};
// Tries `first`, then the 18 combinations of the six rates and the parities none, odd, even (in
// that order; `first` is not tried twice), one detect attempt each, and stays open at the
// settings that answered. A find after the first step counts when a channel read at the same
// settings confirms it; one that is not confirmed (its answer was an earlier step's, late)
// starts the scan once more with kScanStepMs a step, so a radio that answers slowly is found
// where it is. onStep sees each step
// before it is tried, and once more when it answered or was skipped: a step whose setting a serial
// device server cannot make cannot reach a radio there.
std::optional<serial::LineSettings> Scan(Client& client, const serial::LineSettings& first,
                                         int marginMs,
                                         const std::function<void(const ScanStep&)>& onStep = {});

}  // namespace radio
