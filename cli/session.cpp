// A run of one command: the radio client on the named port, the trace, what a failure means for
// the exit, and the dispatch to the command (commands.cpp, table.cpp, provision.cpp).
#include "session.hpp"

#include <chrono>
#include <iostream>
#include <string>

#include "frequencies/codec.hpp"
#include "platform.hpp"
#include "protocol/describe.hpp"
#include "serial/diagnosis.hpp"

namespace cli {

// The transmit frequency is in bytes 0 to 3 and the receive frequency in bytes 4 to 7.
std::string FrequencyText(const std::array<uint8_t, 8>& bytes, bool transmit) {
  return frequencies::FrequencyBytesToText(
      std::span<const uint8_t, 4>(bytes.data() + (transmit ? 0 : 4), 4));
}

// Clock is steady, so setting the system's time during a unit does not change the result. Part of
// a millisecond is dropped: 1.9 ms gives 1.
int64_t MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// What a failed open means, in words: the device, the system's reason, and what to do.
std::string OpenFailure(const serial::CommError& e) {
  const serial::PortDiagnosis d = serial::Diagnose(e);
  std::string text = e.what();  // the serial service's words, in the system's language
  if (!d.device.empty()) text += "\n  device: " + d.device;
  if (!d.said.empty()) text += "\n  reason: " + d.reason();
  if (d.gone) text += "\n  the device does not exist (unplugged?)";
  if (!d.group.empty())
    text +=
        "\n  the device belongs to group '" + d.group + "': add yourself to it and log in again";
  if (d.ownerOnly)
    text += "\n  only its owner (" + d.owner +
            ") may open it; a udev rule (GROUP=, MODE=) can give the device to a group";
  // The holders share one line: "held by a (pid 10), b (pid 11)".
  for (size_t i = 0; i < d.holders.size(); ++i)
    text += (i == 0 ? "\n  held by " : ", ") + d.holders[i].name + " (pid " +
            std::to_string(d.holders[i].pid) + ")";
  if (!d.insist.empty())
    text += "\n  it reads the port and would take the radio's answers: stop it, or run with " +
            d.insist + " to open the port all the same";
  return text;
}

// Rethrows the exception in hand to sort it by type, so it must be called while one is being
// handled; with none, the bare throw ends the program. A type not caught here leaves this function
// as it came. A missing answer and an unusable one share the exit kNoAnswer, and only the message
// tells them apart.
RadioFailure CurrentRadioFailure() {
  try {
    throw;
  } catch (const radio::NoAnswer& e) {
    return {kNoAnswer, e.what()};
  } catch (const radio::BadAnswer& e) {
    return {kNoAnswer, e.what()};
  } catch (const radio::PortLost& e) {
    return {kPort, e.what()};
  } catch (const serial::CommError& e) {
    return {kPort, OpenFailure(e), serial::NetworkFailureName(e.failure())};
  }
}

// Made at the first call and kept for the run, so commands that never ask for it, such as the
// records, work without -p. The cancel and the trace are set here, before OpenClient opens the
// port, so they cover the opening too.
radio::Client& Session::Client() {
  if (client_) return *client_;
  if (o_.port.empty()) throw UsageError("no port: name one with -p (see radioset-cli ports)");
  device_ = DeviceOf(PortList(), o_.port, o_);
  client_ = std::make_unique<radio::Client>(env_.backendFor(device_), 1,
                                            radio::ClientOptions{o_.timeoutMs, o_.retries});
  client_->SetCancel(env_.cancel);
  if (o_.trace) client_->SetTrace([this](const radio::TraceEntry& e) { Trace(e); });
  return *client_;
}

void Session::Trace(const radio::TraceEntry& e) {
  using Kind = radio::TraceEntry::Kind;
  std::string line = platform::LocalTimeOfDay();
  switch (e.kind) {
    case Kind::Sent:
      line += " TX " + protocol::HexBytes(e.bytes) + "  " +
              protocol::DescribePackage(e.bytes, protocol::Direction::Sent,
                                        protocol::Language::English);
      break;
    case Kind::Received:
      line += " RX " + protocol::HexBytes(e.bytes) + "  " +
              protocol::DescribePackage(e.bytes, protocol::Direction::Received,
                                        protocol::Language::English, e.text == "rssi");
      break;
    case Kind::Skipped:
      line += " RX " + protocol::HexBytes(e.bytes) + "  skipped (" + e.text + ")";
      break;
    case Kind::Event:
      line += " -- " + e.text;
      break;
  }
  // A station's lines go through the board with its index; a single run's go to standard error,
  // which leaves standard output to the results.
  if (station_)
    station_->board->Trace(station_->index, line);
  else
    err_ << line << "\n" << std::flush;
}

// Uses client_ without a check, so it may be called only once Client() has made one; Dispatch
// tests that first.
std::string Session::WhatToTry() {
  // What the line noticed (a server that speaks another protocol) comes first; a detection is
  // proposed only where the port can run one.
  if (const std::string noticed = client_->Noticed(); !noticed.empty()) return "\n  " + noticed;
  if (!client_->Traits().setsLineSettings)
    return "\n  try: -b and --parity as the server's line is set (" + o_.port +
           " keeps its server's line settings)";
  // A radio that does not answer at the given settings may answer at others.
  return "\n  try: radioset-cli -p " + o_.port +
         " detect (finds the radio's rate and parity), or give -b and --parity";
}

int Session::Dispatch() {
  if (o_.version) {
    out_ << "radioset-cli " << RADIOSET_VERSION << "\n";
    return kDone;
  }
  // "help get" is turned into "get --help" and goes on to the lookup below, so an unknown name is
  // refused there like any other command.
  if (o_.command == "help") {
    if (o_.args.empty()) {
      ProgramHelp(out_);
      return kDone;
    }
    o_.command = o_.args[0];
    o_.help = true;
  }
  if (o_.command.empty()) {
    if (o_.help) {
      ProgramHelp(out_);
      return kDone;
    }
    throw UsageError("no command");
  }
  const CommandHelp* help = FindCommand(o_.command);
  if (help == nullptr) throw UsageError("unknown command '" + o_.command + "'");
  // Compares the command's method, not its name. Help is let through, because it opens no port.
  if (o_.ports.size() > 1 && help->run != &Session::Provision && !o_.help)
    throw UsageError("-p is given " + std::to_string(o_.ports.size()) +
                     " times; several ports are for provision only");
  if (o_.help) {
    CommandHelpText(out_, *help);
    return kDone;
  }
  try {
    return (this->*help->run)();
  } catch (const radio::NoAnswer& e) {
    // Detect and Provision pass their failure on unchanged, as does a run that has no client to
    // ask. For the others the advice is added to the message, and the type stays NoAnswer so that
    // CurrentRadioFailure still gives kNoAnswer.
    if (help->run == &Session::Detect || help->run == &Session::Provision || !client_) throw;
    throw radio::NoAnswer(e.what() + WhatToTry());
  }
}

}  // namespace cli
