// The commands of radioset-cli that speak to the radio once: ports, detect, get, set, the
// factory tests and trims, the over-the-air change; what a failure means for the exit.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <map>
#include <sstream>

#include "frequencies/codec.hpp"
#include "platform.hpp"
#include "protocol/describe.hpp"
#include "serial/diagnosis.hpp"
#include "serial/network.hpp"
#include "serial/schemes.hpp"
#include "session.hpp"

namespace cli {
// Builds the JSON array and the plain text in one pass over the list, without opening a port. A
// text line has two tab-separated fields, name and path, and a third only when the port has a
// description.
int Session::Ports() {
  Need(0);
  Json list = Json(Json::Array{});
  std::string text;
  for (const serial::PortEntry& p : PortList()) {
    list.Push(
        Json::MakeObject({{"name", p.name}, {"path", p.path}, {"description", p.description}}));
    text += p.name + "\t" + p.path + (p.description.empty() ? "" : "\t" + p.description) + "\n";
  }
  Emit(Json::MakeObject({{"ports", list}}), text);
  return kDone;
}

// A timeout given by the operator wins over the margin of the backend's traits, which are asked
// for only when none was given.
int Session::ScanMarginMs() {
  if (o_.timeoutGiven) return o_.timeoutMs;
  return Client().Traits().scanMarginMs;
}

// True for a serial-rate setting that equals the rate and parity given on the command line;
// RefuseLineChanges can let such a setting pass, as the line would stay as it is.
bool Session::IsGivenLine(const Setting& s) const {
  return s.key == "serial-rate" && s.value == o_.baud && s.parity == o_.parity;
}

// Finds the first setting that would change the line, then looks at every port: one whose backend
// cannot set line settings refuses the whole command. Set calls this before it opens the client,
// so a refusal comes before the setting is applied.
void Session::RefuseLineChanges(const std::vector<Setting>& settings, bool givenLineHeld) {
  const auto change = std::find_if(settings.begin(), settings.end(), [&](const Setting& s) {
    return s.ChangesLine() && !(givenLineHeld && IsGivenLine(s));
  });
  if (change == settings.end()) return;
  for (const std::string& port : o_.ports) {
    if (env_.backendFor(DeviceOf(PortList(), port, o_))->TraitsOf(1).setsLineSettings) continue;
    throw Refused(change->key + ": " + port + ": " +
                  serial::KeptLineRefusal(serial::KeptLine::Change, port).English());
  }
}

// Gives the settings at which the radio answered, or nullopt when none did. On a port with kept
// settings, an answer leaves the client open at those settings and silence closes it.
std::optional<serial::LineSettings> Session::ScanForRadio(const serial::LineSettings& first) {
  // Refusals of an earlier scan must not show up in what ScanSkipped says of this one.
  scanRefused_.clear();
  // A port that keeps its server's settings cannot try others: one look at the given ones.
  if (!Client().Traits().setsLineSettings) {
    Client().Open(first);
    if (Client().Probe(ScanMarginMs())) return first;
    Client().Close();
    return std::nullopt;
  }
  const int margin = ScanMarginMs();
  return radio::Scan(Client(), first, margin, [&](const radio::ScanStep& step) {
    if (!step.refused.empty()) {
      // Several steps can be refused with the same text; it is kept once, in the order first met.
      if (std::find(scanRefused_.begin(), scanRefused_.end(), step.refused) == scanRefused_.end())
        scanRefused_.push_back(step.refused);
      return;
    }
    if (step.answered) return;
    Progress("detect: trying " + std::to_string(serial::BaudValue(step.settings.baud)) + " " +
             radio::kParityNames[static_cast<size_t>(radio::ParityItemOf(step.settings.parity))]);
  });
}

// Empty when no step was refused, which Detect takes as nothing to say. Refusals A and B give "the
// server could not set A, B: those steps were skipped".
std::string Session::ScanSkipped() const {
  if (scanRefused_.empty()) return {};
  std::string list;
  for (const std::string& r : scanRefused_) list += (list.empty() ? "" : ", ") + r;
  return "the server could not set " + list + ": those steps were skipped";
}

// Throws for a port that keeps its settings before any scan starts, so from here ScanForRadio
// always goes through the steps of radio::Scan.
int Session::Detect() {
  Need(0);
  if (!Client().Traits().setsLineSettings) {
    throw Refused(serial::KeptLineRefusal(serial::KeptLine::Detect, device_).English());
  }
  const auto found = ScanForRadio(GivenLine());
  ProgressDone();
  if (!found) throw radio::NoAnswer(NoRadioFound());
  if (const std::string skipped = ScanSkipped(); !skipped.empty() && !o_.quiet)
    err_ << "radioset-cli: " << skipped << "\n";
  const int baud = serial::BaudValue(found->baud);
  const std::string parity(serial::ParityName(found->parity));
  Emit(Json::MakeObject({{"baud", baud}, {"parity", parity}}),
       std::to_string(baud) + " " + parity + "\n");
  return kDone;
}

int Session::Get() {
  Need(1);
  const std::string what = o_.args[0];
  // Only names that ReadSetting knows get past this check, so the optional dereferenced below
  // always holds a value. It also comes before the port is opened.
  if (what != "air-rate" && what != "channel" && what != "power")
    throw UsageError("get: '" + what + "' is not air-rate, channel or power");
  OpenClient();
  // What was read, said and reported as the setting of that value would be.
  const Setting read = *ReadSetting(what);
  Json j;
  read.AddTo(j);
  Emit(j, what == "power" ? std::to_string(read.value) + " (" + PowerText(read.value) + ")\n"
                          : std::to_string(read.value) + "\n");
  return kDone;
}

// Returns nullopt for a key it does not know, leaving the caller to decide what that means.
std::optional<Setting> Session::ReadSetting(const std::string& key) {
  radio::Client& c = Client();
  Setting read{key};
  if (key == "air-rate")
    read.value = c.ReadAirRate();
  else if (key == "channel")
    read.value = c.ReadChannel();
  else if (key == "power")
    read.value = c.ReadPower();
  else if (key == "serial-rate") {
    read.value = c.Baud();
    // A serial-rate setting carries its parity as well, in the item form that IsGivenLine compares
    // with the given one.
    read.parity = radio::ParityItemOf(c.Settings().parity);
  } else
    return std::nullopt;
  return read;
}

int Session::Set() {
  if (o_.args.empty()) throw UsageError("set: which parameter? (see radioset-cli set --help)");
  const Setting s =
      ParseSetting(o_.args[0], std::vector<std::string>(o_.args.begin() + 1, o_.args.end()), true);
  RefuseLineChanges({s});
  radio::Client& c = OpenClient();
  s.Apply(c);
  Json j;
  s.AddTo(j);
  Emit(j, s.Text() + "\n");
  return kDone;
}

// Returns true only when a cancel cut a given duration short. With 5000 ms given, Ctrl-C returns
// true and Test exits with 130; with no duration it returns false and Test exits with 0. Either
// way the values received so far go into the result.
bool Session::StreamRssi(radio::Client& c, Json& result) {
  bool interrupted = false;
  Json values = Json(Json::Array{});
  const auto print = [&](std::span<const uint8_t> bytes) {
    for (uint8_t b : bytes) {
      // The braces turn the byte into a number: streamed as it is, 65 would print as the letter A.
      values.Push(int{b});
      if (!o_.json) out_ << "RSSI " << int{b} << "\n" << std::flush;
    }
  };
  try {
    if (o_.durationMs) {
      c.Listen(*o_.durationMs, print);
    } else {
      // This loop has no end of its own; only an exception, such as the cancel, leaves it.
      for (;;) c.Listen(1000, print);
    }
  } catch (const radio::Cancelled&) {
    interrupted = o_.durationMs.has_value();
  } catch (const radio::PortLost& e) {
    // The stop never reached the radio: it goes on sending its RSSI values.
    throw radio::PortLost(std::string(e.what()) +
                          "\n  the radio may still be streaming RSSI values: stop it with "
                          "radioset-cli -p " +
                          o_.port + " test stop");
  }
  result.Set("rssi", values);
  return interrupted;
}

int Session::Test() {
  Need(1);
  const std::string kind = o_.args[0];
  const auto& tests = protocol::kFactoryTests;
  // "stop" is no entry of the table, so for it this iterator is the end; the stop branch below
  // returns before anything dereferences it.
  const auto test = std::find_if(tests.begin(), tests.end(),
                                 [&](const protocol::FactoryTest& t) { return t.name == kind; });
  if (test == tests.end() && kind != "stop")
    throw UsageError("test: '" + kind + "' is not carrier, zero-one, receive or stop");
  radio::Client& c = OpenClient();
  Json result = Json::MakeObject({{"test", kind}});
  if (kind == "stop") {
    c.StopTest();
    result.Set("stopped", true);
    Emit(result, "stopped\n");
    return kDone;
  }
  // Ctrl-C before a given duration ran out, or while the start awaited its answer: the test is
  // stopped all the same, and the run is an interrupted one (without a duration, Ctrl-C is how a
  // test ends).
  bool interrupted = false;
  try {
    c.StartTest(*test);
  } catch (const radio::Cancelled&) {
    interrupted = true;
  }
  if (!interrupted && test->streamsRssi) {
    interrupted = StreamRssi(c, result);
  } else if (!interrupted) {
    // Without a duration the test is left running on the radio when the command returns; a later
    // "test stop" ends it.
    if (!o_.durationMs) {
      result.Set("started", true);
      Emit(result, kind + " test started\n");
      return kDone;
    }
    try {
      c.Pause(*o_.durationMs);
    } catch (const radio::Cancelled&) {
      interrupted = true;
    }
  }
  c.SetCancel(serial::kNoCancel);  // the stop must go out, also after Ctrl-C
  c.StopTest();
  result.Set("stopped", true);
  if (interrupted) result.Set("interrupted", true);
  const std::string how = interrupted ? "interrupted and stopped" : "run and stopped";
  // A carrier test that ran its time prints "carrier test run and stopped"; a test that streams
  // RSSI prints just "stopped", or "interrupted and stopped" after a cut.
  Emit(result, o_.json || test->streamsRssi ? (interrupted ? how : "stopped") + "\n"
                                            : kind + " test " + how + "\n");
  return interrupted ? kInterrupted : kDone;
}

int Session::Trim() {
  Need(2);
  const std::string dir = o_.args[0], step = o_.args[1];
  if ((dir != "up" && dir != "down") || (step != "fine" && step != "coarse"))
    throw UsageError("trim: up or down, then fine or coarse");
  radio::Client& c = OpenClient();
  const bool up = dir == "up";
  if (step == "coarse")
    c.CommandTrimCoarse(up);
  else
    c.Command(up ? protocol::RequestCode::cmdTrimUpFine : protocol::RequestCode::cmdTrimDownFine);
  // The step in kHz is passed as text because Json holds whole numbers only, and 0.1 is not one.
  Emit(Json::MakeObject({{"trim", dir}, {"step", step}, {"khz", step == "fine" ? "0.1" : "1"}}),
       "trimmed " + dir + " by " + (step == "fine" ? "0.1" : "1") + " kHz\n");
  return kDone;
}

int Session::AirChange() {
  Need(1);
  const auto channel = ParseInteger(o_.args[0]);
  // The range also keeps the cast to uint8_t below exact: 256 would become 0.
  if (!channel || *channel < 1 || *channel > 255)
    throw Refused("air-change: '" + o_.args[0] + "' is not a channel of 1 to 255");
  radio::Client& c = OpenClient();
  const auto done = c.AirChange(static_cast<uint8_t>(*channel), o_.durationMs, [&](int sent) {
    Progress("over-the-air change to channel " + std::to_string(*channel) + ": sent " +
             std::to_string(sent));
  });
  ProgressDone();
  // When no channel was read back, the JSON holds null and the text says "nothing"; the exit is
  // still kDone.
  const Json read = done.channelRead ? Json(int{*done.channelRead}) : Json();
  Emit(Json::MakeObject(
           {{"channel", static_cast<int>(*channel)}, {"sent", done.sent}, {"channel_read", read}}),
       "sent the change to channel " + std::to_string(*channel) + " " + std::to_string(done.sent) +
           (done.sent == 1 ? " time" : " times") + "; the radio now reads " +
           (done.channelRead ? std::to_string(*done.channelRead) : "nothing") + "\n");
  return kDone;
}

}  // namespace cli
