// The commands of radioset-cli: options, the radio client, the table file, and the output as
// text or JSON.
#include <fcntl.h>
#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>

#include "cli.hpp"
#include "frequencies/channel_table.hpp"
#include "frequencies/codec.hpp"
#include "json.hpp"
#include "protocol/describe.hpp"
#include "radio/client.hpp"
#include "serial/diagnosis.hpp"
#include "serial/errors.hpp"
#include "serial/posix_tty.hpp"

namespace cli {
namespace {

using Clock = std::chrono::steady_clock;
using frequencies::ChannelTable;

// A scan step waits for its line time and this long: a radio answers a detect at once.
constexpr int kScanMarginMs = 40;
constexpr int kAirChangePeriodMs = 200;
constexpr int kFirstStopStepMs = 200;
constexpr int kSecondStopStepMs = 100;
constexpr int kLoopPollMs = 300;
constexpr std::array<const char*, 4> kPowerTexts = {"0DB", "5DB", "10DB", "15DB"};

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// A file or a value that is refused before anything is sent.
class Refused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct CommandHelp {
  const char* name;
  const char* synopsis;
  const char* text;
};

constexpr CommandHelp kCommands[] = {
    {"ports", "ports", "Lists the serial ports: COM name, device path and the USB adapter.\n"},
    {"detect", "detect",
     "Finds the line settings at which the radio answers: the given -b/--parity first, then\n"
     "the 18 combinations of 1200..38400 bit/s with none, odd and even parity, one detect\n"
     "exchange each (its line time plus 40 ms, or --timeout when given).\n"},
    {"get", "get air-rate|channel|power", "Reads one parameter of the radio.\n"},
    {"set",
     "set serial-rate RATE PARITY | air-rate RATE | channel N | power LEVEL |\n"
     "    mode transparent|frame-head | frame-head HH",
     "Sets one parameter. Values are checked before anything is sent: rates 1200, 2400,\n"
     "4800, 9600, 19200, 38400; parity none, odd, even; channel 1 to 255; power 1 to 4 or\n"
     "0DB, 5DB, 10DB, 15DB; frame head one byte in hex. After serial-rate the port follows\n"
     "the radio to its new settings and a detect exchange confirms them.\n"},
    {"read-table", "read-table [--out FILE]",
     "Reads the 32 channels' transmit and receive frequencies; with --out, saves them as the\n"
     "table file that the window saves (GBK INI, other lines of an existing file kept).\n"},
    {"write-table", "write-table FILE [--no-verify]",
     "Checks every entry of the table file (a number, 100 to 1000 MHz, digits the radio can\n"
     "take): one bad entry refuses the file and nothing is sent. Then writes all 32 channels\n"
     "and reads them back (unless --no-verify). Exit 1 when a channel reads back otherwise.\n"},
    {"diff-table", "diff-table FILE",
     "Compares the radio's table with the file. Exit 1 when they differ.\n"},
    {"test", "test carrier|zero-one|receive|stop [--duration S]",
     "Factory tests. carrier and zero-one start the test (with --duration: and stop it after S\n"
     "seconds); receive prints each RSSI value until S seconds pass or Ctrl-C, then stops.\n"},
    {"trim", "trim up|down fine|coarse",
     "Moves the radio's frequency trim by 0.1 kHz (fine) or 1 kHz (coarse).\n"},
    {"air-change", "air-change CHANNEL [--duration S]",
     "Sends the over-the-air channel change every 200 ms until S seconds pass or Ctrl-C, then\n"
     "the two steps that end it: a channel read after 200 ms, a wake burst 100 ms later.\n"},
    {"provision", "provision FILE [--set KEY=VALUE]... [--loop] [--report FILE]",
     "One unit: detect, apply each --set (keys as for set; serial-rate=RATE,PARITY), write the\n"
     "table file, verify. --report appends one JSON line per unit. With --loop, waits for the\n"
     "next radio (the port coming back, or a detect answer) after each unit, until Ctrl-C.\n"},
};

void ProgramHelp(std::ostream& out) {
  out << "Usage: radioset-cli [options] COMMAND [arguments]\n"
         "\n"
         "Configures a serial-attached data radio from scripts and provisioning benches.\n"
         "\n"
         "Commands:\n";
  for (const CommandHelp& c : kCommands) {
    std::string synopsis = c.synopsis;
    for (size_t at = 0; (at = synopsis.find('\n', at)) != std::string::npos; at += 5)
      synopsis.replace(at, 1, "\n    ");
    out << "  " << synopsis << "\n";
  }
  out << "\n"
         "Options:\n"
         "  -p, --port PORT     a COM name as the window lists it, or a device path\n"
         "  -b, --baud RATE     1200 2400 4800 9600 19200 38400 (default 9600)\n"
         "      --parity P      none, odd or even (default none)\n"
         "      --timeout MS    how long an answer may take beyond its line time (default 100)\n"
         "      --retries N     further attempts of an unanswered request (default 2)\n"
         "      --json          one JSON document on standard output per command\n"
         "      --trace         every frame on standard error: time, direction, bytes, meaning\n"
         "  -q, --quiet         no progress on standard error\n"
         "  -h, --help          this text; with a command, the command's\n"
         "      --version       the program's version\n"
         "\n"
         "Exit status: 0 done, 1 differences found, 2 usage, 3 the radio did not answer,\n"
         "4 the port could not be opened or was lost, 5 a file or value was refused.\n"
         "Ports: RADIOSET_PORTS=COM9=/dev/pts/4 adds or replaces entries, as for the window.\n";
}

void CommandHelpText(std::ostream& out, const CommandHelp& c) {
  out << "Usage: radioset-cli [options] " << c.synopsis << "\n\n" << c.text;
}

const CommandHelp* FindCommand(std::string_view name) {
  for (const CommandHelp& c : kCommands) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

std::optional<int64_t> ParseInteger(std::string_view text, int base = 10) {
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

std::string Lower(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

struct Options {
  std::string port;
  int baud = 9600;
  int parity = 0;
  int timeoutMs = 100;
  bool timeoutGiven = false;
  int retries = 2;
  bool json = false;
  bool trace = false;
  bool quiet = false;
  bool help = false;
  bool version = false;
  std::optional<std::string> out;
  bool noVerify = false;
  std::optional<int> durationMs;
  std::vector<std::string> sets;
  bool loop = false;
  std::optional<std::string> report;
  std::string command;
  std::vector<std::string> args;
};

Options Parse(const std::vector<std::string>& args) {
  Options o;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i];
    std::optional<std::string> attached;
    if (a.rfind("--", 0) == 0 && a.find('=') != std::string::npos) {
      attached = a.substr(a.find('=') + 1);
      a = a.substr(0, a.find('='));
    }
    const auto value = [&]() -> std::string {
      if (attached) return *attached;
      if (i + 1 >= args.size()) throw UsageError("missing value of " + a);
      return args[++i];
    };
    const auto number = [&](int64_t lo, int64_t hi) {
      const std::string v = value();
      const auto n = ParseInteger(v);
      if (!n || *n < lo || *n > hi)
        throw UsageError("bad value of " + a + ": '" + v + "' (" + std::to_string(lo) + " to " +
                         std::to_string(hi) + ")");
      return static_cast<int>(*n);
    };
    if (a == "-p" || a == "--port") {
      o.port = value();
    } else if (a == "-b" || a == "--baud") {
      o.baud = number(1200, 38400);
      if (radio::RateItem(o.baud) < 0) throw UsageError("bad value of " + a);
    } else if (a == "--parity") {
      o.parity = radio::ParityItem(Lower(value()));
      if (o.parity < 0) throw UsageError("bad value of --parity (none, odd or even)");
    } else if (a == "--timeout") {
      o.timeoutMs = number(0, 600000);
      o.timeoutGiven = true;
    } else if (a == "--retries") {
      o.retries = number(0, 100);
    } else if (a == "--json") {
      o.json = true;
    } else if (a == "--trace") {
      o.trace = true;
    } else if (a == "-q" || a == "--quiet") {
      o.quiet = true;
    } else if (a == "-h" || a == "--help") {
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else if (a == "--out") {
      o.out = value();
    } else if (a == "--no-verify") {
      o.noVerify = true;
    } else if (a == "--duration") {
      const std::string v = value();
      char* end = nullptr;
      const double s = std::strtod(v.c_str(), &end);
      if (v.empty() || *end != '\0' || !(s >= 0) || s > 86400 * 365)
        throw UsageError("bad value of --duration: '" + v + "' (seconds)");
      o.durationMs = static_cast<int>(s * 1000);
    } else if (a == "--set") {
      o.sets.push_back(value());
    } else if (a == "--loop") {
      o.loop = true;
    } else if (a == "--report") {
      o.report = value();
    } else if (a.size() > 1 && a[0] == '-' && !ParseInteger(a)) {
      throw UsageError("unknown option " + a);
    } else if (o.command.empty()) {
      o.command = a;
    } else {
      o.args.push_back(a);
    }
  }
  return o;
}

// One parameter and its value, checked.
struct Setting {
  std::string key;
  int value = 0;
  int parity = 0;  // serial-rate

  std::string Text() const {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02X", value);
    if (key == "serial-rate")
      return key + "=" + std::to_string(value) + "," +
             radio::kParityNames[static_cast<size_t>(parity)];
    if (key == "power") return key + "=" + std::to_string(value);
    if (key == "mode") return key + "=" + (value ? "transparent" : "frame-head");
    if (key == "frame-head") return key + "=" + hex;
    return key + "=" + std::to_string(value);
  }
  void AddTo(Json& j) const {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02X", value);
    if (key == "serial-rate") {
      j.Set("serial_rate", value).Set("parity", radio::kParityNames[static_cast<size_t>(parity)]);
    } else if (key == "air-rate") {
      j.Set("air_rate", value);
    } else if (key == "channel") {
      j.Set("channel", value);
    } else if (key == "power") {
      j.Set("power_level", value).Set("power", kPowerTexts[static_cast<size_t>(value - 1)]);
    } else if (key == "mode") {
      j.Set("mode", value ? "transparent" : "frame-head");
    } else {
      j.Set("frame_head", hex);
    }
  }
  void Apply(radio::Client& client) const {
    if (key == "serial-rate") {
      client.SetSerialRate(radio::RateItem(value), parity);
    } else if (key == "air-rate") {
      client.SetAirRate(protocol::kAirRateCodes[static_cast<size_t>(radio::RateItem(value))]);
    } else if (key == "channel") {
      client.SetChannel(static_cast<uint8_t>(value));
    } else if (key == "power") {
      client.SetPower(static_cast<uint8_t>(value));
    } else if (key == "mode") {
      client.SetWorkMode(value != 0);
    } else {
      client.SetFrameHead(static_cast<uint8_t>(value));
    }
  }
};

Setting ParseSetting(const std::string& key, const std::vector<std::string>& values) {
  static const std::map<std::string, size_t> kArity = {{"serial-rate", 2}, {"air-rate", 1},
                                                       {"channel", 1},     {"power", 1},
                                                       {"mode", 1},        {"frame-head", 1}};
  const auto arity = kArity.find(key);
  if (arity == kArity.end()) throw UsageError("unknown parameter '" + key + "'");
  if (values.size() != arity->second)
    throw UsageError(key + " takes " + std::to_string(arity->second) + " value" +
                     (arity->second > 1 ? "s" : ""));
  Setting s{key};
  const std::string& v = values[0];
  const auto rate = [&](const std::string& text) {
    const auto n = ParseInteger(text);
    if (!n || radio::RateItem(static_cast<int>(*n)) < 0)
      throw Refused(key + ": '" + text + "' is not one of 1200 2400 4800 9600 19200 38400");
    return static_cast<int>(*n);
  };
  if (key == "serial-rate") {
    s.value = rate(v);
    s.parity = radio::ParityItem(Lower(values[1]));
    if (s.parity < 0) throw Refused(key + ": '" + values[1] + "' is not none, odd or even");
  } else if (key == "air-rate") {
    s.value = rate(v);
  } else if (key == "channel") {
    const auto n = ParseInteger(v);
    if (!n || *n < 1 || *n > 255) throw Refused("channel: '" + v + "' is not 1 to 255");
    s.value = static_cast<int>(*n);
  } else if (key == "power") {
    const auto n = ParseInteger(v);
    s.value = n && *n >= 1 && *n <= 4 ? static_cast<int>(*n) : 0;
    for (size_t i = 0; i < kPowerTexts.size(); ++i) {
      std::string upper = v;
      for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      if (upper == kPowerTexts[i]) s.value = static_cast<int>(i) + 1;
    }
    if (s.value == 0) throw Refused("power: '" + v + "' is not 1 to 4, 0DB, 5DB, 10DB or 15DB");
  } else if (key == "mode") {
    const std::string m = Lower(v);
    if (m != "transparent" && m != "frame-head")
      throw Refused("mode: '" + v + "' is not transparent or frame-head");
    s.value = m == "transparent" ? 1 : 0;
  } else {
    const auto n = v.size() <= 2 ? ParseInteger(v, 16) : std::nullopt;
    if (!n || *n < 0) throw Refused("frame-head: '" + v + "' is not one byte in hex (00 to FF)");
    s.value = static_cast<int>(*n);
  }
  return s;
}

// The table file with every entry checked and converted, or the list of what is wrong.
struct CheckedTable {
  ChannelTable texts;
  std::array<std::array<uint8_t, 8>, ChannelTable::kChannels> bytes{};
};

CheckedTable LoadTable(const std::string& file) {
  CheckedTable t;
  switch (t.texts.Load(file)) {
    case frequencies::IniLoad::Read:
      break;
    case frequencies::IniLoad::Missing:
      throw Refused(file + ": no such file");
    case frequencies::IniLoad::Unreadable: {
      const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      const std::string why = fd < 0 ? std::strerror(errno) : "not a file";
      if (fd >= 0) ::close(fd);
      throw Refused(file + ": cannot be read (" + why + ")");
    }
    case frequencies::IniLoad::NotRegular:
      throw Refused(file + ": not a regular file");
    case frequencies::IniLoad::TooLarge:
      throw Refused(file + ": larger than 4 MiB");
  }
  std::string errors;
  for (int n = 1; n <= ChannelTable::kChannels; ++n) {
    for (bool transmit : {true, false}) {
      try {
        const auto b = frequencies::CheckedFrequencyBytes(t.texts.Text(n, transmit));
        std::copy(b.begin(), b.end(),
                  t.bytes[static_cast<size_t>(n - 1)].begin() + (transmit ? 0 : 4));
      } catch (const frequencies::EntryError& e) {
        errors += "\n  channel " + std::to_string(n) + (transmit ? " tx: " : " rx: ") + e.what();
      }
    }
  }
  if (!errors.empty()) throw Refused(file + ": nothing was sent; refused entries:" + errors);
  return t;
}

std::string FrequencyText(const std::array<uint8_t, 8>& bytes, bool transmit) {
  return frequencies::FrequencyBytesToText(
      std::span<const uint8_t, 4>(bytes.data() + (transmit ? 0 : 4), 4));
}

std::string TimeOfDay() {
  timeval tv{};
  ::gettimeofday(&tv, nullptr);
  tm local{};
  ::localtime_r(&tv.tv_sec, &local);
  char b[32];
  std::snprintf(b, sizeof b, "%02d:%02d:%02d.%03ld", local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<long>(tv.tv_usec / 1000));
  return b;
}

std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  tm utc{};
  ::gmtime_r(&now, &utc);
  char b[32];
  std::strftime(b, sizeof b, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return b;
}

std::string UnitSummary(int code, const std::string& error) {
  return code == kDone ? "ok" : (code == kDifferences ? "mismatch at " : "failed at ") + error;
}

int64_t MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// What a failed open means, in words: the device, the system's reason, and what to do.
std::string OpenFailure(const serial::CommError& e) {
  const serial::PortDiagnosis d = serial::Diagnose(e);
  std::string text = std::string("cannot open the port: ") + e.what();
  if (!d.device.empty()) text += "\n  device: " + d.device;
  if (!d.reason.empty()) text += "\n  reason: " + d.reason;
  if (d.gone) text += "\n  the device does not exist (unplugged?)";
  if (!d.group.empty())
    text +=
        "\n  the device belongs to group '" + d.group + "': add yourself to it and log in again";
  if (d.holderPid > 0)
    text += "\n  held by " + (d.holderName.empty() ? std::string("?") : d.holderName) + " (pid " +
            std::to_string(d.holderPid) + ")";
  return text;
}

class Session {
 public:
  Session(const Environment& env, Options options)
      : env_(env), o_(std::move(options)), out_(*env.out), err_(*env.err) {}

  int Dispatch();

 private:
  // The client on the chosen port, not yet open.
  radio::Client& Client();
  radio::Client& OpenClient() {
    radio::Client& c = Client();
    c.Open(radio::LineOf(o_.baud, o_.parity));
    return c;
  }
  serial::LineSettings GivenLine() const { return radio::LineOf(o_.baud, o_.parity); }
  void Progress(const std::string& text) {
    if (env_.errIsTerminal && !o_.quiet) err_ << "\r\x1b[K" << text << std::flush;
  }
  void ProgressDone() {
    if (env_.errIsTerminal && !o_.quiet) err_ << "\r\x1b[K" << std::flush;
  }
  void Emit(const Json& json, const std::string& text) {
    if (o_.json)
      out_ << json.Dump() << "\n";
    else
      out_ << text;
    out_.flush();
  }
  // Waits ms, or less when the operator cancels (throws radio::Cancelled).
  void Sleep(int ms, bool cancellable = true);
  void Need(size_t count) const {
    if (o_.args.size() != count)
      throw UsageError(o_.command + " takes " + std::to_string(count) + " argument" +
                       (count == 1 ? "" : "s") + " (see radioset-cli " + o_.command + " --help)");
  }
  void Trace(const radio::TraceEntry& e);

  int Ports();
  int Detect();
  int Get();
  int Set();
  int ReadTable();
  int WriteTable();
  int DiffTable();
  int Test();
  int Trim();
  int AirChange();
  int Provision();

  // Writes every channel, noting each one the radio took.
  void WriteAll(const CheckedTable& table, std::vector<int>& written);
  // Reads every channel back; the channels that differ from the table.
  Json VerifyAll(const CheckedTable& table, int& verified);
  std::optional<serial::LineSettings> ScanForRadio(const serial::LineSettings& first);
  // One provisioning unit: its report line and its exit code.
  struct UnitResult {
    Json line;
    int code;
    std::string error;
  };
  UnitResult Unit(const CheckedTable& table, const std::vector<Setting>& settings,
                  std::optional<serial::LineSettings>& lastFound);
  void AppendReport(const Json& line);
  bool RadioGone(const serial::LineSettings& at);

  const Environment& env_;
  Options o_;
  std::ostream& out_;
  std::ostream& err_;
  std::string device_;
  std::unique_ptr<radio::Client> client_;
};

radio::Client& Session::Client() {
  if (client_) return *client_;
  if (o_.port.empty()) throw UsageError("no port: name one with -p (see radioset-cli ports)");
  if (serial::PortNumberOf(o_.port) > 0 && o_.port.find('/') == std::string::npos) {
    device_ = serial::DevicePathOf(env_.listPorts(), serial::PortNumberOf(o_.port));
  } else {
    device_ = o_.port;
  }
  client_ = std::make_unique<radio::Client>(env_.backendFor(device_), 1,
                                            radio::ClientOptions{o_.timeoutMs, o_.retries});
  client_->SetCancelFd(env_.cancelFd);
  if (o_.trace) client_->SetTrace([this](const radio::TraceEntry& e) { Trace(e); });
  return *client_;
}

void Session::Trace(const radio::TraceEntry& e) {
  using Kind = radio::TraceEntry::Kind;
  std::string line = TimeOfDay();
  switch (e.kind) {
    case Kind::Sent:
      line += " TX " + protocol::HexBytes(e.bytes) + "  " +
              protocol::DescribePackage(e.bytes, protocol::Direction::Sent,
                                        protocol::TraceLanguage::English);
      break;
    case Kind::Received:
      line += " RX " + protocol::HexBytes(e.bytes) + "  " +
              protocol::DescribePackage(e.bytes, protocol::Direction::Received,
                                        protocol::TraceLanguage::English, e.text == "rssi");
      break;
    case Kind::Skipped:
      line += " RX " + protocol::HexBytes(e.bytes) + "  skipped (" + e.text + ")";
      break;
    case Kind::Event:
      line += " -- " + e.text;
      break;
  }
  err_ << line << "\n" << std::flush;
}

void Session::Sleep(int ms, bool cancellable) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return;
    pollfd p{cancellable ? env_.cancelFd : -1, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) > 0 && (p.revents & POLLIN)) throw radio::Cancelled();
  }
}

int Session::Ports() {
  Need(0);
  Json list = Json(Json::Array{});
  std::string text;
  for (const serial::PortEntry& p : env_.listPorts()) {
    list.Push(
        Json::MakeObject({{"name", p.name}, {"path", p.path}, {"description", p.description}}));
    text += p.name + "\t" + p.path + (p.description.empty() ? "" : "\t" + p.description) + "\n";
  }
  Emit(Json::MakeObject({{"ports", list}}), text);
  return kDone;
}

std::optional<serial::LineSettings> Session::ScanForRadio(const serial::LineSettings& first) {
  const int margin = o_.timeoutGiven ? o_.timeoutMs : kScanMarginMs;
  return radio::Scan(Client(), first, margin, [&](const radio::ScanStep& step) {
    if (step.answered) return;
    Progress("detect: trying " + std::to_string(serial::BaudValue(step.settings.baud)) + " " +
             radio::kParityNames[static_cast<size_t>(radio::ParityItemOf(step.settings.parity))]);
  });
}

int Session::Detect() {
  Need(0);
  const auto found = ScanForRadio(GivenLine());
  ProgressDone();
  if (!found) throw radio::NoAnswer("no radio answered at any of the 18 line settings");
  const int baud = serial::BaudValue(found->baud);
  const char* parity = radio::kParityNames[static_cast<size_t>(radio::ParityItemOf(found->parity))];
  Emit(Json::MakeObject({{"baud", baud}, {"parity", parity}}),
       std::to_string(baud) + " " + parity + "\n");
  return kDone;
}

int Session::Get() {
  Need(1);
  const std::string what = o_.args[0];
  if (what != "air-rate" && what != "channel" && what != "power")
    throw UsageError("get: '" + what + "' is not air-rate, channel or power");
  radio::Client& c = OpenClient();
  if (what == "air-rate") {
    const int rate = c.ReadAirRate();
    Emit(Json::MakeObject({{"air_rate", rate}}), std::to_string(rate) + "\n");
  } else if (what == "channel") {
    const int channel = c.ReadChannel();
    Emit(Json::MakeObject({{"channel", channel}}), std::to_string(channel) + "\n");
  } else {
    const int level = c.ReadPower();
    const char* text = kPowerTexts[static_cast<size_t>(level - 1)];
    Emit(Json::MakeObject({{"power_level", level}, {"power", text}}),
         std::to_string(level) + " (" + text + ")\n");
  }
  return kDone;
}

int Session::Set() {
  if (o_.args.empty()) throw UsageError("set: which parameter? (see radioset-cli set --help)");
  const Setting s =
      ParseSetting(o_.args[0], std::vector<std::string>(o_.args.begin() + 1, o_.args.end()));
  radio::Client& c = OpenClient();
  s.Apply(c);
  Json j;
  s.AddTo(j);
  Emit(j, s.Text() + "\n");
  return kDone;
}

int Session::ReadTable() {
  Need(0);
  radio::Client& c = OpenClient();
  ChannelTable table;
  Json channels = Json(Json::Array{});
  std::string text;
  for (int n = 1; n <= ChannelTable::kChannels; ++n) {
    Progress("reading channel " + std::to_string(n) + "/32");
    const auto bytes = c.ReadFrequency(static_cast<uint8_t>(n));
    const std::string tx = FrequencyText(bytes, true), rx = FrequencyText(bytes, false);
    table.SetText(n, true, tx);
    table.SetText(n, false, rx);
    channels.Push(Json::MakeObject({{"channel", n}, {"tx", tx}, {"rx", rx}}));
    char line[64];
    std::snprintf(line, sizeof line, "%2d  %s  %s\n", n, tx.c_str(), rx.c_str());
    text += line;
  }
  ProgressDone();
  if (o_.out) {
    try {
      table.Save(*o_.out);
    } catch (const frequencies::IniWriteError& e) {
      throw Refused(e.what());
    }
  }
  Emit(Json::MakeObject({{"channels", channels}}), text);
  return kDone;
}

void Session::WriteAll(const CheckedTable& table, std::vector<int>& written) {
  radio::Client& c = Client();
  for (int n = 1; n <= ChannelTable::kChannels; ++n) {
    Progress("writing channel " + std::to_string(n) + "/32");
    const auto& b = table.bytes[static_cast<size_t>(n - 1)];
    c.WriteFrequency(static_cast<uint8_t>(n), std::span<const uint8_t, 4>(b.data(), 4),
                     std::span<const uint8_t, 4>(b.data() + 4, 4));
    written.push_back(n);
  }
  ProgressDone();
}

Json Session::VerifyAll(const CheckedTable& table, int& verified) {
  radio::Client& c = Client();
  Json mismatches = Json(Json::Array{});
  for (int n = 1; n <= ChannelTable::kChannels; ++n) {
    Progress("verifying channel " + std::to_string(n) + "/32");
    const auto read = c.ReadFrequency(static_cast<uint8_t>(n));
    const auto& want = table.bytes[static_cast<size_t>(n - 1)];
    bool same = true;
    for (bool transmit : {true, false}) {
      if (FrequencyText(read, transmit) == FrequencyText(want, transmit)) continue;
      same = false;
      mismatches.Push(Json::MakeObject({{"channel", n},
                                        {"field", transmit ? "tx" : "rx"},
                                        {"written", FrequencyText(want, transmit)},
                                        {"read", FrequencyText(read, transmit)}}));
    }
    if (same) ++verified;
  }
  ProgressDone();
  return mismatches;
}

int Session::WriteTable() {
  Need(1);
  const CheckedTable table = LoadTable(o_.args[0]);
  OpenClient();
  std::vector<int> written;
  WriteAll(table, written);
  Json result = Json::MakeObject({{"written", static_cast<int>(written.size())}});
  std::string text = "written: " + std::to_string(written.size()) + "\n";
  int code = kDone;
  if (!o_.noVerify) {
    int verified = 0;
    Json mismatches = VerifyAll(table, verified);
    result.Set("verified", verified).Set("mismatches", mismatches);
    text += "verified: " + std::to_string(verified) + "\n";
    if (verified != ChannelTable::kChannels) {
      code = kDifferences;
      text += "mismatches: " + mismatches.Dump() + "\n";
    }
  }
  Emit(result, text);
  return code;
}

int Session::DiffTable() {
  Need(1);
  const CheckedTable table = LoadTable(o_.args[0]);
  radio::Client& c = OpenClient();
  Json differences = Json(Json::Array{});
  std::string text;
  for (int n = 1; n <= ChannelTable::kChannels; ++n) {
    Progress("reading channel " + std::to_string(n) + "/32");
    const auto read = c.ReadFrequency(static_cast<uint8_t>(n));
    const auto& file = table.bytes[static_cast<size_t>(n - 1)];
    for (bool transmit : {true, false}) {
      const std::string r = FrequencyText(read, transmit), f = FrequencyText(file, transmit);
      if (r == f) continue;
      differences.Push(Json::MakeObject(
          {{"channel", n}, {"field", transmit ? "tx" : "rx"}, {"radio", r}, {"file", f}}));
      char line[96];
      std::snprintf(line, sizeof line, "%2d %s  radio %s  file %s\n", n, transmit ? "tx" : "rx",
                    r.c_str(), f.c_str());
      text += line;
    }
  }
  ProgressDone();
  Emit(Json::MakeObject({{"differences", differences}}), text.empty() ? "no differences\n" : text);
  return text.empty() ? kDone : kDifferences;
}

int Session::Test() {
  Need(1);
  using protocol::RequestCode;
  const std::string kind = o_.args[0];
  static const std::map<std::string, RequestCode> kTests = {
      {"carrier", RequestCode::cmdCarrierTest},
      {"zero-one", RequestCode::cmdZeroOneTest},
      {"receive", RequestCode::cmdReceiveTest},
      {"stop", RequestCode::cmdStopTest}};
  const auto test = kTests.find(kind);
  if (test == kTests.end())
    throw UsageError("test: '" + kind + "' is not carrier, zero-one, receive or stop");
  radio::Client& c = OpenClient();
  Json result = Json::MakeObject({{"test", kind}});
  if (kind == "stop") {
    c.Command(RequestCode::cmdStopTest);
    result.Set("stopped", true);
    Emit(result, "stopped\n");
    return kDone;
  }
  if (kind == "receive") {
    protocol::TxFrameBuffer tx{};
    const int n = protocol::BuildSimple(tx, RequestCode::cmdReceiveTest);
    c.Send(std::span<const uint8_t>(tx.data(), static_cast<size_t>(n)));
    Json values = Json(Json::Array{});
    const auto print = [&](std::span<const uint8_t> bytes) {
      for (uint8_t b : bytes) {
        values.Push(int{b});
        if (!o_.json) out_ << "RSSI " << int{b} << "\n" << std::flush;
      }
    };
    try {
      if (o_.durationMs) {
        c.Listen(*o_.durationMs, print);
      } else {
        for (;;) c.Listen(1000, print);
      }
    } catch (const radio::Cancelled&) {
    }
    result.Set("rssi", values);
  } else {
    c.Command(test->second);
    if (!o_.durationMs) {
      result.Set("started", true);
      Emit(result, kind + " test started\n");
      return kDone;
    }
    try {
      Sleep(*o_.durationMs);
    } catch (const radio::Cancelled&) {
    }
  }
  c.SetCancelFd(-1);  // the stop must go out, also after Ctrl-C
  c.Command(RequestCode::cmdStopTest);
  result.Set("stopped", true);
  Emit(result, o_.json || kind == "receive" ? "stopped\n" : kind + " test run and stopped\n");
  return kDone;  // also after Ctrl-C: the test was stopped as asked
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
  Emit(Json::MakeObject({{"trim", dir}, {"step", step}, {"khz", step == "fine" ? "0.1" : "1"}}),
       "trimmed " + dir + " by " + (step == "fine" ? "0.1" : "1") + " kHz\n");
  return kDone;
}

int Session::AirChange() {
  Need(1);
  const auto channel = ParseInteger(o_.args[0]);
  if (!channel || *channel < 1 || *channel > 255)
    throw Refused("air-change: '" + o_.args[0] + "' is not a channel of 1 to 255");
  radio::Client& c = OpenClient();
  protocol::TxFrameBuffer tx{};
  int sent = 0;
  const auto start = Clock::now();
  try {
    for (;;) {
      const int n = protocol::BuildAirChangeChannel(tx, static_cast<uint8_t>(*channel));
      c.Send(std::span<const uint8_t>(tx.data(), static_cast<size_t>(n)));
      ++sent;
      Progress("over-the-air change to channel " + std::to_string(*channel) + ": sent " +
               std::to_string(sent));
      const int64_t due = int64_t{sent} * kAirChangePeriodMs;
      if (o_.durationMs && due >= *o_.durationMs) break;
      Sleep(static_cast<int>(std::max<int64_t>(0, due - MsSince(start))));
    }
  } catch (const radio::Cancelled&) {
  }
  ProgressDone();
  // The two steps that end a change: a channel read, then the wake burst.
  c.SetCancelFd(-1);
  Sleep(kFirstStopStepMs, false);
  int n = protocol::BuildReadChannel(tx);
  c.Send(std::span<const uint8_t>(tx.data(), static_cast<size_t>(n)));
  std::vector<uint8_t> heard;
  c.Listen(kSecondStopStepMs,
           [&](std::span<const uint8_t> b) { heard.insert(heard.end(), b.begin(), b.end()); });
  n = protocol::BuildWakeBurst(tx);
  c.Send(std::span<const uint8_t>(tx.data(), static_cast<size_t>(n)));
  Json read;
  for (size_t at = 0; at + 7 <= heard.size(); ++at) {
    const auto a = protocol::Decode(std::span(heard).subspan(at, 7));
    if (const auto* ch = std::get_if<protocol::answer::Channel>(&a)) read = Json(int{ch->channel});
  }
  Emit(Json::MakeObject(
           {{"channel", static_cast<int>(*channel)}, {"sent", sent}, {"channel_read", read}}),
       "sent the change to channel " + std::to_string(*channel) + " " + std::to_string(sent) +
           " times; the radio now reads " + (read.Dump() == "null" ? "nothing" : read.Dump()) +
           "\n");
  return kDone;
}

void Session::AppendReport(const Json& line) {
  if (!o_.report) return;
  const int fd =
      ::open(o_.report->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
  const std::string text = line.Dump() + "\n";
  if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    const std::string why = std::strerror(errno);
    if (fd >= 0) ::close(fd);
    throw Refused(*o_.report + ": cannot append the report (" + why + ")");
  }
  ::close(fd);
}

Session::UnitResult Session::Unit(const CheckedTable& table, const std::vector<Setting>& settings,
                                  std::optional<serial::LineSettings>& lastFound) {
  Json line = Json::MakeObject({{"time", UtcNow()}, {"port", o_.port}});
  Json steps = Json(Json::Array{});
  int code = kDone;
  std::string error;
  std::string stepName = "detect";
  auto stepStart = Clock::now();
  std::vector<int> written;
  const auto endStep = [&](Json step) {
    steps.Push(step.Set("ms", MsSince(stepStart)));
    stepStart = Clock::now();
  };
  try {
    const auto found = ScanForRadio(lastFound.value_or(GivenLine()));
    ProgressDone();
    if (!found) throw radio::NoAnswer("no radio answered at any of the 18 line settings");
    lastFound = found;
    line.Set("baud", serial::BaudValue(found->baud))
        .Set("parity",
             radio::kParityNames[static_cast<size_t>(radio::ParityItemOf(found->parity))]);
    endStep(Json::MakeObject({{"step", "detect"}, {"result", "ok"}}));
    for (const Setting& s : settings) {
      stepName = "set " + s.Text();
      s.Apply(Client());
      if (s.key == "serial-rate") lastFound = Client().Settings();
      endStep(Json::MakeObject({{"step", stepName}, {"result", "ok"}}));
    }
    stepName = "write";
    WriteAll(table, written);
    Json writtenList = Json(Json::Array{});
    for (int n : written) writtenList.Push(n);
    endStep(
        Json::MakeObject({{"step", "write"}, {"result", "ok"}, {"channels_written", writtenList}}));
    stepName = "verify";
    int verified = 0;
    Json mismatches = VerifyAll(table, verified);
    const bool same = verified == ChannelTable::kChannels;
    endStep(Json::MakeObject({{"step", "verify"},
                              {"result", same ? "ok" : "mismatch"},
                              {"verified", verified},
                              {"mismatches", mismatches}}));
    if (!same) {
      code = kDifferences;
      error = std::to_string(ChannelTable::kChannels - verified) + " channels read back otherwise";
    }
  } catch (const radio::Cancelled&) {
    throw;
  } catch (const radio::NoAnswer& e) {
    code = kNoAnswer;
    error = e.what();
  } catch (const radio::BadAnswer& e) {
    code = kNoAnswer;
    error = e.what();
  } catch (const radio::PortLost& e) {
    code = kPort;
    error = e.what();
  } catch (const serial::CommError& e) {
    code = kPort;
    error = OpenFailure(e);
  }
  ProgressDone();
  if (code != kDone && code != kDifferences) {
    Json failed = Json::MakeObject({{"step", stepName}, {"result", "failed"}});
    if (stepName == "write") {
      Json writtenList = Json(Json::Array{});
      for (int n : written) writtenList.Push(n);
      failed.Set("channels_written", writtenList);
    }
    endStep(failed);
  }
  line.Set("steps", steps)
      .Set("result", code == kDone          ? "ok"
                     : code == kDifferences ? "mismatch"
                                            : "failed")
      .Set("error", error.empty() ? Json() : Json(error));
  if (code != kDone) error = stepName + ": " + error;
  return {line, code, error};
}

bool Session::RadioGone(const serial::LineSettings& at) {
  // The port stays open between looks, so a radio that is swapped at once still shows as a
  // hang-up of the old device.
  try {
    if (!Client().IsOpen()) Client().Open(at);
    if (Client().Probe(kScanMarginMs)) return false;
  } catch (const serial::CommError&) {
  } catch (const radio::PortLost&) {
  }
  Client().Close();
  return true;
}

int Session::Provision() {
  Need(1);
  const CheckedTable table = LoadTable(o_.args[0]);
  std::vector<Setting> settings;
  for (const std::string& kv : o_.sets) {
    const size_t eq = kv.find('=');
    if (eq == std::string::npos) throw UsageError("--set takes KEY=VALUE, not '" + kv + "'");
    std::vector<std::string> values;
    std::stringstream rest(kv.substr(eq + 1));
    for (std::string v; std::getline(rest, v, ',');) values.push_back(v);
    settings.push_back(ParseSetting(kv.substr(0, eq), values));
  }
  if (o_.report) {  // a report that cannot be kept refuses the run before anything is sent
    const int fd =
        ::open(o_.report->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0)
      throw Refused(*o_.report + ": cannot append the report (" + std::strerror(errno) + ")");
    ::close(fd);
  }
  Client();  // the port is named and known before the first unit
  int units = 0, good = 0, last = kDone;
  std::optional<serial::LineSettings> lastFound;
  try {
    for (;;) {
      auto [line, code, error] = Unit(table, settings, lastFound);
      ++units;
      if (code == kDone) ++good;
      last = code;
      AppendReport(line);
      Emit(line, "unit " + std::to_string(units) + ": " + UnitSummary(code, error) + "\n");
      if (!o_.loop) return code;
      // Wait for this radio to go, then for the next one to answer.
      const serial::LineSettings at = lastFound.value_or(GivenLine());
      Progress("units done: " + std::to_string(units) + " (" + std::to_string(good) +
               " ok); swap the radio");
      while (!RadioGone(at)) Sleep(kLoopPollMs);
      for (;;) {
        Progress("units done: " + std::to_string(units) + " (" + std::to_string(good) +
                 " ok); waiting for the next radio");
        Sleep(kLoopPollMs);
        try {
          if (ScanForRadio(lastFound.value_or(GivenLine()))) break;
        } catch (const serial::CommError&) {
        } catch (const radio::PortLost&) {
        }
        if (client_) client_->Close();
      }
    }
  } catch (const radio::Cancelled&) {
    ProgressDone();
    if (!o_.loop) throw;
    if (!o_.quiet)
      err_ << "radioset-cli: stopped after " << units << " units (" << good << " ok)\n";
    return units == good ? kDone : last;
  }
}

int Session::Dispatch() {
  if (o_.version) {
    out_ << "radioset-cli " << RADIOSET_VERSION << "\n";
    return kDone;
  }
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
  if (o_.help) {
    CommandHelpText(out_, *help);
    return kDone;
  }
  const std::string& c = o_.command;
  if (c == "ports") return Ports();
  if (c == "detect") return Detect();
  if (c == "get") return Get();
  if (c == "set") return Set();
  if (c == "read-table") return ReadTable();
  if (c == "write-table") return WriteTable();
  if (c == "diff-table") return DiffTable();
  if (c == "test") return Test();
  if (c == "trim") return Trim();
  if (c == "air-change") return AirChange();
  return Provision();
}

}  // namespace

Environment SystemEnvironment(int cancelFd) {
  Environment env;
  env.out = &std::cout;
  env.err = &std::cerr;
  env.errIsTerminal = ::isatty(STDERR_FILENO) == 1;
  env.cancelFd = cancelFd;
  env.listPorts = [] {
    const char* overrides = std::getenv("RADIOSET_PORTS");
    return serial::ListPorts("/sys/class/tty", overrides ? overrides : "", std::cerr);
  };
  env.backendFor = [](const std::string& path) {
    return std::make_shared<serial::PosixTtyBackend>([path](int) { return path; });
  };
  return env;
}

int Run(const std::vector<std::string>& args, const Environment& env) {
  std::ostream& err = *env.err;
  const auto fail = [&](int code, const std::string& text) {
    err << "radioset-cli: " << text << "\n" << std::flush;
    return code;
  };
  try {
    Session session(env, Parse(args));
    return session.Dispatch();
  } catch (const UsageError& e) {
    return fail(kUsage, std::string(e.what()) + " (see radioset-cli --help)");
  } catch (const Refused& e) {
    return fail(kRefused, e.what());
  } catch (const radio::NoAnswer& e) {
    return fail(kNoAnswer, e.what());
  } catch (const radio::BadAnswer& e) {
    return fail(kNoAnswer, e.what());
  } catch (const radio::PortLost& e) {
    return fail(kPort, e.what());
  } catch (const serial::CommError& e) {
    return fail(kPort, OpenFailure(e));
  } catch (const radio::Cancelled&) {
    return fail(kInterrupted, "interrupted");
  }
}

}  // namespace cli
