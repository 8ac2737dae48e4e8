#include "radio/client.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

#include "serial/errors.hpp"

namespace radio {
namespace {

using Clock = std::chrono::steady_clock;
using protocol::ResponseCode;

constexpr uint8_t Code(ResponseCode c) {
  return static_cast<uint8_t>(c);
}

}  // namespace

int RateItem(int baud) {
  return protocol::RateItemOf(baud);
}

int ParityItem(std::string_view name) {
  for (size_t i = 0; i < kParityNames.size(); ++i) {
    if (name == kParityNames[i]) return static_cast<int>(i);
  }
  return -1;
}

serial::TParity ParityOf(int item) {
  return item >= 0 && item < static_cast<int>(serial::kRadioParities.size())
             ? serial::kRadioParities[static_cast<size_t>(item)]
             : serial::TParity::ptNoParity;
}

int ParityItemOf(serial::TParity parity) {
  const auto& p = serial::kRadioParities;
  const auto at = std::find(p.begin(), p.end(), parity);
  return at == p.end() ? 0 : static_cast<int>(at - p.begin());
}

serial::LineSettings LineOf(int baud, int parityItem) {
  serial::LineSettings s;
  s.baud = *serial::BaudRateOfValue(RateItem(baud) < 0 ? 9600 : baud);  // every table rate has one
  s.parity = ParityOf(parityItem);
  return s;
}

Client::Client(std::shared_ptr<serial::Backend> backend, int portNo, ClientOptions options)
    : backend_(std::move(backend)), portNo_(portNo), options_(options) {}

Client::~Client() {
  Close();
}

void Client::Open(const serial::LineSettings& settings) {
  // A line that takes new settings while open (an RFC 2217 connection) keeps its connection;
  // any other is opened again, as the window does.
  try {
    if (line_ && line_->Reconfigure(settings)) {
      pending_.clear();
    } else {
      Close();
      line_ = backend_->Open(portNo_, settings);
    }
  } catch (const serial::OpenCancelled&) {
    throw Cancelled();
  }
  settings_ = settings;
  pending_.clear();
  char text[64];
  std::snprintf(text, sizeof text, "open at %d %s", Baud(),
                kParityNames[static_cast<size_t>(ParityItemOf(settings.parity))]);
  Trace(TraceEntry::Kind::Event, {}, text);
}

void Client::Close() {
  if (!line_) return;
  // What was sent without an answer to wait for (a wake burst, a test's start) must reach the
  // line before the close drops it; a line that stops taking bytes is not waited for long.
  const auto deadline = Clock::now() + std::chrono::milliseconds(500);
  // First what the line holds itself (it reaches the system only while someone waits on it).
  while (line_->Unsent() > 0) {
    const int64_t left = serial::UsUntil(deadline);
    const auto r = left > 0 ? line_->WaitWritable(static_cast<int>((left + 999) / 1000))
                            : serial::Line::Readiness::Timeout;
    if (r != serial::Line::Readiness::Ready) {
      Trace(TraceEntry::Kind::Event, {},
            std::to_string(line_->Unsent()) + " bytes written were not sent: " + line_->Name() +
                (r == serial::Line::Readiness::HungUp ? " is gone" : " takes no data"));
      break;
    }
  }
  for (int queued = line_->OutputQueued(); queued > 0; queued = line_->OutputQueued()) {
    const int64_t left = serial::UsUntil(deadline);
    if (left <= 0) break;
    const int64_t wait = std::min<int64_t>(left, LineTimeUs(queued, Baud()) + 200);
    std::this_thread::sleep_for(std::chrono::microseconds(wait));
  }
  line_->DiscardOutput();
  line_.reset();
}

void Client::Trace(TraceEntry::Kind kind, std::span<const uint8_t> bytes, std::string text) {
  if (trace_) trace_(TraceEntry{kind, bytes, std::move(text)});
}

void Client::Write(std::span<const uint8_t> bytes) {
  if (!line_) throw PortLost("the port is not open");
  Trace(TraceEntry::Kind::Sent, bytes);
  // A line that takes no byte for the stall time is stalled, whatever its waits say (a server
  // that suspended the flow for good, a COM port whose writes time out): the adapter is gone in
  // all but name. The request counts as sent once the line holds none of it itself.
  auto stalledAt = Clock::now() + std::chrono::milliseconds(kStallMs);
  bool saidReady = false;
  size_t done = 0;
  while (done < bytes.size() || line_->Unsent() > 0) {
    const size_t unsent = line_->Unsent();
    const serial::IoResult sent =
        done < bytes.size() ? line_->Write(bytes.subspan(done)) : serial::IoResult::Again();
    if (sent.moved() && sent.bytes > 0) {
      done += sent.bytes;
      stalledAt = Clock::now() + std::chrono::milliseconds(kStallMs);
      continue;
    }
    if (sent.kind == serial::IoResult::Kind::Failed || sent.kind == serial::IoResult::Kind::HungUp)
      throw PortLost(line_->Name() + " was lost: " + sent.Why());
    const int64_t left = serial::UsUntil(stalledAt);
    if (left <= 0) throw PortLost(line_->Name() + " takes no data");
    const int waitMs = static_cast<int>((left + 999) / 1000);
    // A line that said it would take bytes and took none is not asked again at once.
    if (saidReady && serial::WaitForCancel(cancel_, std::min(waitMs, 10))) throw Cancelled();
    const serial::Line::Readiness r = line_->WaitWritable(waitMs, cancel_);
    if (r == serial::Line::Readiness::Cancelled) throw Cancelled();
    if (r == serial::Line::Readiness::HungUp) throw PortLost(line_->Name() + " hung up");
    saidReady = r == serial::Line::Readiness::Ready;
    if (line_->Unsent() < unsent) stalledAt = Clock::now() + std::chrono::milliseconds(kStallMs);
  }
}

bool Client::ReadSome(int64_t waitUs) {
  if (!line_) throw PortLost("the port is not open");
  switch (line_->WaitReadable(waitUs, cancel_)) {
    case serial::Line::Readiness::Cancelled:
      throw Cancelled();
    case serial::Line::Readiness::Timeout:
      return false;
    case serial::Line::Readiness::HungUp:
      throw PortLost(line_->Name() + " cannot be watched");
    case serial::Line::Readiness::Ready:
      break;
  }
  uint8_t buffer[512];
  const serial::IoResult got = line_->Read(buffer);
  if (got.moved()) {
    pending_.insert(pending_.end(), buffer, buffer + got.bytes);
    return true;
  }
  if (got.kind == serial::IoResult::Kind::Again) return false;
  // End of file or EIO/ENXIO: the device has gone (its master closed, its adapter pulled).
  throw PortLost(got.kind == serial::IoResult::Kind::HungUp
                     ? line_->Name() + " hung up"
                     : line_->Name() + " was lost: " + got.Why());
}

void Client::DiscardInput() {
  while (ReadSome(0)) {
  }
  if (!pending_.empty()) Trace(TraceEntry::Kind::Skipped, pending_, "stale input");
  pending_.clear();
}

std::optional<std::vector<uint8_t>> Client::NextFrame() {
  for (;;) {
    size_t start = 0;
    while (start < pending_.size() &&
           !(pending_[start] == protocol::kStart0 &&
             (start + 1 == pending_.size() || pending_[start + 1] == protocol::kStart1))) {
      ++start;
    }
    if (start > 0) {
      Trace(TraceEntry::Kind::Skipped, std::span(pending_).first(start), "no frame");
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(start));
    }
    if (pending_.size() < 3) return std::nullopt;
    const auto total = static_cast<size_t>(protocol::FrameLength(pending_[2]));
    // No frame of the radio's is longer than a frequency answer: a longer length is noise, and
    // waiting for its bytes would hold up the answer behind it.
    if (pending_[2] >= 2 && total <= protocol::kMaxFrameSize) {
      if (pending_.size() < total) return std::nullopt;
      if (protocol::IsValidFrame(pending_.data(), static_cast<int>(total))) {
        std::vector<uint8_t> frame(pending_.begin(), pending_.begin() + static_cast<long>(total));
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(total));
        return frame;
      }
    }
    // Too short to carry a code, too long, or a wrong checksum: the start mark was not a frame's.
    Trace(TraceEntry::Kind::Skipped, std::span(pending_).first(1), "no frame");
    pending_.erase(pending_.begin());
  }
}

protocol::Answer Client::Exchange(std::span<const uint8_t> request, const Expect& expect,
                                  std::optional<int> retries, std::optional<int> marginMs) {
  const int attempts = 1 + std::max(0, retries.value_or(options_.retries));
  const int64_t budgetUs =
      LineTimeUs(static_cast<int>(request.size()) + expect.answerBytes, Baud()) +
      int64_t{std::max(0, marginMs.value_or(options_.timeoutMs))} * 1000;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    DiscardInput();
    Write(request);
    const auto deadline = Clock::now() + std::chrono::microseconds(budgetUs);
    for (;;) {
      while (auto frame = NextFrame()) {
        const uint8_t code = (*frame)[3];
        const bool codeFits =
            std::find(expect.codes.begin(), expect.codes.end(), code) != expect.codes.end();
        const bool channelFits =
            !expect.channel || (frame->size() > 4 && (*frame)[4] == *expect.channel);
        if (!codeFits || !channelFits) {
          Trace(TraceEntry::Kind::Skipped, *frame, "not the answer to this request");
          continue;
        }
        Trace(TraceEntry::Kind::Received, *frame);
        return protocol::Decode(*frame);
      }
      const int64_t left = serial::UsUntil(deadline);
      if (left <= 0) break;
      ReadSome(left);
    }
    if (attempt + 1 < attempts) Trace(TraceEntry::Kind::Event, {}, "no answer; sending again");
  }
  char text[160];
  std::snprintf(text, sizeof text,
                "did not answer at %d %s (%d attempt%s, each its line time + %d ms)", Baud(),
                kParityNames[static_cast<size_t>(ParityItemOf(settings_.parity))], attempts,
                attempts == 1 ? "" : "s", std::max(0, marginMs.value_or(options_.timeoutMs)));
  throw NoAnswer("the radio", text);
}

bool Client::AnsweredOnce(int requestLength, ResponseCode answer, int marginMs) {
  try {
    Exchange(std::span(tx_).first(static_cast<size_t>(requestLength)),
             {{Code(answer)}, {}, protocol::AnswerLength(answer)}, 0, marginMs);
    return true;
  } catch (const NoAnswer&) {
    return false;
  }
}

bool Client::Probe(int marginMs) {
  return AnsweredOnce(protocol::BuildDetect(tx_), ResponseCode::rspDetect, marginMs);
}

bool Client::Confirm(int marginMs) {
  // Answers still on their way to earlier requests (this program's, or those of a program that
  // closed the port just before) pass first: what confirms must answer its own request. A line
  // that never falls quiet confirms nothing.
  constexpr int kMostQuietWaits = 8;
  int waits = 0;
  for (; waits < kMostQuietWaits && ReadSome(int64_t{1000} * marginMs); ++waits) {
    Trace(TraceEntry::Kind::Skipped, pending_, "a late answer");
    pending_.clear();
  }
  if (waits == kMostQuietWaits) return false;
  return AnsweredOnce(protocol::BuildReadChannel(tx_), ResponseCode::rspChannel, marginMs);
}

void Client::Detect() {
  const int n = protocol::BuildDetect(tx_);
  Exchange(std::span(tx_).first(static_cast<size_t>(n)),
           {{Code(ResponseCode::rspDetect)}, {}, protocol::AnswerLength(ResponseCode::rspDetect)});
}

namespace {

// The answer of the kind asked for, or why the radio's answer cannot be used.
template <class Kind>
const Kind& Usable(const protocol::Answer& a, const char* what) {
  if (const auto* k = std::get_if<Kind>(&a)) return *k;
  throw BadAnswer(std::string("the radio's ") + what +
                  " answer is not usable: " + std::get<protocol::answer::Dropped>(a).Text());
}

}  // namespace

protocol::Answer Client::Read(int requestLength, ResponseCode answerCode,
                              std::optional<uint8_t> channel) {
  return Exchange(std::span(tx_).first(static_cast<size_t>(requestLength)),
                  {{Code(answerCode)}, channel, protocol::AnswerLength(answerCode)});
}

int Client::ReadAirRate() {
  const auto a = Read(protocol::BuildReadAirRate(tx_), ResponseCode::rspAirRate);
  return Usable<protocol::answer::AirRate>(a, "air-rate").bitsPerSecond;
}

uint8_t Client::ReadChannel() {
  const auto a = Read(protocol::BuildReadChannel(tx_), ResponseCode::rspChannel);
  return Usable<protocol::answer::Channel>(a, "channel").channel;
}

int Client::ReadPower() {
  const auto a = Read(protocol::BuildReadPower(tx_), ResponseCode::rspPower);
  const auto* p = std::get_if<protocol::answer::Power>(&a);
  if (p == nullptr || !p->Named())
    throw BadAnswer("the radio answered an unknown power level" +
                    (p ? " " + std::to_string(p->level) : std::string()));
  return p->level;
}

protocol::Answer Client::Acked(std::span<const uint8_t> request) {
  return Exchange(request,
                  {{Code(ResponseCode::rspAck)}, {}, protocol::AnswerLength(ResponseCode::rspAck)});
}

void Client::SetSerialRate(int rateItem, int parityItem) {
  const int n = protocol::BuildSetSerialRate(tx_, rateItem, parityItem);
  Acked(std::span(tx_).first(static_cast<size_t>(n)));
  Open(LineOf(kRates.at(static_cast<size_t>(rateItem)), parityItem));
  try {
    Detect();
  } catch (const NoAnswer& e) {
    throw NoAnswer("the radio took the new serial rate, but", e.unanswered());
  }
}

void Client::SetAirRate(protocol::AirRateCode code) {
  Acked(std::span(tx_).first(static_cast<size_t>(protocol::BuildSetAirRate(tx_, code))));
}
void Client::SetChannel(uint8_t channel) {
  Acked(std::span(tx_).first(static_cast<size_t>(protocol::BuildSetChannel(tx_, channel))));
}
void Client::SetPower(uint8_t level) {
  Acked(std::span(tx_).first(static_cast<size_t>(protocol::BuildSetPower(tx_, level))));
}
void Client::SetWorkMode(bool transparent) {
  Acked(std::span(tx_).first(static_cast<size_t>(protocol::BuildSetWorkMode(tx_, transparent))));
}
void Client::SetFrameHead(uint8_t head) {
  Acked(std::span(tx_).first(static_cast<size_t>(protocol::BuildSetFrameHead(tx_, head))));
}
void Client::Command(protocol::RequestCode code) {
  Acked(std::span(tx_).first(static_cast<size_t>(protocol::BuildSimple(tx_, code))));
}
void Client::CommandTrimCoarse(bool up) {
  Acked(std::span(tx_).first(static_cast<size_t>(protocol::BuildTrimCoarse(tx_, up))));
}

std::array<uint8_t, 8> Client::ReadFrequency(uint8_t channel) {
  const auto a =
      Read(protocol::BuildReadFrequency(tx_, channel), ResponseCode::rspFrequency, channel);
  return Usable<protocol::answer::Frequency>(a, "frequency").bytes;
}

void Client::WriteFrequency(uint8_t channel, std::span<const uint8_t, 4> tx,
                            std::span<const uint8_t, 4> rx) {
  const int n = protocol::BuildWriteFrequency(tx_, channel, tx, rx);
  Exchange(std::span(tx_).first(static_cast<size_t>(n)),
           {{Code(ResponseCode::rspFrequencyWritten), Code(ResponseCode::rspAck)},
            {},
            protocol::AnswerLength(ResponseCode::rspFrequencyWritten)});
}

void Client::StartTest(const protocol::FactoryTest& test) {
  const int n = protocol::BuildSimple(tx_, test.start);
  if (test.streamsRssi)
    Write(std::span(tx_).first(static_cast<size_t>(n)));
  else
    Acked(std::span(tx_).first(static_cast<size_t>(n)));
}

void Client::StopTest() {
  Command(protocol::kStopTest);
}

Client::AirChangeResult Client::AirChange(uint8_t channel, std::optional<int> durationMs,
                                          const std::function<void(int)>& onSent) {
  AirChangeResult result;
  const auto start = Clock::now();
  try {
    for (;;) {
      Write(
          std::span(tx_).first(static_cast<size_t>(protocol::BuildAirChangeChannel(tx_, channel))));
      ++result.sent;
      if (onSent) onSent(result.sent);
      const int64_t due = int64_t{result.sent} * protocol::kAirChangeRepeatMs;
      if (durationMs && due >= *durationMs) break;
      const int64_t elapsed =
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
      Pause(static_cast<int>(std::max<int64_t>(0, due - elapsed)));
    }
  } catch (const Cancelled&) {
  }
  // The stop steps: the radio needs them to leave the change, also after a cancel. Its answer to
  // the channel read arrives while the next step waits.
  // No cancel during the stop steps; the descriptor is given back however they end.
  struct Uncancellable {
    serial::CancelHandle& cancel;
    serial::CancelHandle saved;
    ~Uncancellable() { cancel = saved; }
  } uncancellable{cancel_, std::exchange(cancel_, serial::kNoCancel)};
  std::vector<uint8_t> heard;
  bool first = true;
  for (const protocol::TimedStep& step : protocol::kAirChangeStopSteps) {
    if (first)
      Pause(step.afterMs, false);
    else
      Listen(
          step.afterMs,
          [&](std::span<const uint8_t> b) { heard.insert(heard.end(), b.begin(), b.end()); },
          false);
    first = false;
    Write(std::span(tx_).first(static_cast<size_t>(step.build(tx_))));
  }
  constexpr size_t kChannelAnswer = protocol::AnswerLength(ResponseCode::rspChannel);
  for (size_t at = 0; at + kChannelAnswer <= heard.size(); ++at) {
    const auto a = protocol::Decode(std::span(heard).subspan(at, kChannelAnswer));
    if (const auto* c = std::get_if<protocol::answer::Channel>(&a)) result.channelRead = c->channel;
  }
  return result;
}

void Client::Send(std::span<const uint8_t> bytes) {
  Write(bytes);
}

void Client::Pause(int ms, bool cancellable) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const int left = serial::MsUntil(deadline);
    if (left <= 0) return;
    if (serial::WaitForCancel(cancellable ? cancel_ : serial::kNoCancel, left)) throw Cancelled();
  }
}

void Client::Listen(int ms, const std::function<void(std::span<const uint8_t>)>& f, bool rssi) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  const int item = RateItem(Baud());
  const int64_t gapUs =
      int64_t{1000} * (item >= 0 ? protocol::kPackageGapsMs[static_cast<size_t>(item)] : 50);
  const auto handOn = [&] {
    if (pending_.empty()) return;
    Trace(TraceEntry::Kind::Received, pending_, rssi ? "rssi" : "");
    f(pending_);
    pending_.clear();
  };
  for (int64_t left = serial::UsUntil(deadline); left > 0; left = serial::UsUntil(deadline)) {
    const bool gathering = !rssi && !pending_.empty();
    if (!ReadSome(gathering ? std::min(left, gapUs) : left)) {
      if (gathering) handOn();  // the gap that ends a package
      continue;
    }
    if (rssi) handOn();
  }
  handOn();
}

namespace {

// One pass over the steps with one margin. An answer counts once a second exchange at the same
// settings confirms it: an answer to an earlier step's request that came after that step's window
// would otherwise name the step it arrived in. The scan's very first step too: the answer it
// hears may be a late one to another program's last request (a detect that ended just before,
// whose radio answered after it closed the port). Unconfirmed, the pass ends and says where.
struct Pass {
  std::optional<serial::LineSettings> found;
  std::optional<size_t> unconfirmedAt;
};
Pass ScanPass(Client& client, const std::vector<serial::LineSettings>& steps, int marginMs,
              const std::function<void(const ScanStep&)>& onStep) {
  for (size_t i = 0; i < steps.size(); ++i) {
    const serial::LineSettings& s = steps[i];
    if (onStep) onStep({s, false, {}});
    try {
      client.Open(s);
    } catch (const serial::SettingRefused& e) {
      if (onStep) onStep({s, false, e.requested()});
      continue;
    }
    if (!client.Probe(marginMs)) continue;
    if (!client.Confirm(marginMs)) return {std::nullopt, i};
    if (onStep) onStep({s, true, {}});
    return {s, std::nullopt};
  }
  return {};
}

}  // namespace

std::optional<serial::LineSettings> Scan(Client& client, const serial::LineSettings& first,
                                         int marginMs,
                                         const std::function<void(const ScanStep&)>& onStep) {
  std::vector<serial::LineSettings> steps = {first};
  for (int step = 0; step < protocol::kScanSteps; ++step) {
    // Each rate and parity, with the data and stop bits given.
    serial::LineSettings s = LineOf(kRates[static_cast<size_t>(protocol::ScanRateItem(step))],
                                    protocol::ScanParityItem(step));
    s.byteSize = first.byteSize;
    s.stopBits = first.stopBits;
    if (!(s == first)) steps.push_back(s);
  }
  Pass pass = ScanPass(client, steps, marginMs, onStep);
  // A radio that answers after the quick margin: once more with the window's time a step, from
  // the step before the unconfirmed one (whose request the late answer most likely answered).
  if (!pass.found && pass.unconfirmedAt && marginMs < protocol::kScanStepMs) {
    client.TraceEvent("an answer came late: scanning again, " +
                      std::to_string(protocol::kScanStepMs) + " ms a step");
    const size_t at = *pass.unconfirmedAt;
    std::rotate(steps.begin(), steps.begin() + static_cast<long>(at > 0 ? at - 1 : 0), steps.end());
    pass = ScanPass(client, steps, protocol::kScanStepMs, onStep);
  }
  if (!pass.found) client.Close();
  return pass.found;
}

}  // namespace radio
