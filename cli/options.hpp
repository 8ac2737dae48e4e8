#pragma once
// radioset-cli's command line: options, the commands' help, and the values of the radio's
// parameters, each checked before anything is sent.
#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "json.hpp"
#include "protocol/parameters.hpp"
#include "radio/client.hpp"
#include "serial/network.hpp"
#include "serial/ports.hpp"
#include "serial/settings.hpp"

namespace cli {

// A command line that cannot be run: exit status 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// A file or a value that is refused before anything is sent: exit status 5.
class Refused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A power level from "1" to "4" or its text ("10db"); 0 for anything else.
int PowerLevelOf(std::string_view text);
std::string PowerText(int level);  // "10DB" for 3

struct Options {
  std::string port;                // the first -p
  std::vector<std::string> ports;  // every -p, in order: several only for provision
  serial::TlsOptions tls;          // --ca, --fingerprint, --cert, --key: for every TLS port
  int baud = serial::BaudValue(serial::LineSettings{}.baud);  // the line's own default
  int parity = 0;
  int dataBits = 8;  // --data-bits, from the line table's data bits
  int stopBits = 1;  // --stop-bits, 1 or 2
  int timeoutMs = radio::ClientOptions{}.timeoutMs;
  bool timeoutGiven = false;
  int retries = radio::ClientOptions{}.retries;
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
  std::optional<std::string> profile;  // provision --profile FILE
  // The factory's records: --records [URL] ("" for the user's SQLite file), the bench's name,
  // the label asked for each unit (provision --label ask) or looked for (records --label L).
  std::optional<std::string> records;
  std::optional<std::string> bench;
  std::optional<std::string> label;
  std::optional<std::string> labelPattern;
  bool again = false;        // a label recorded as passed is provisioned all the same
  bool labelStrict = false;  // --label-check strict: a label that cannot be checked stops the unit
  bool csv = false;
  std::string station, result, since, until;  // records' filters
  std::string command;
  std::vector<std::string> args;
};

// Options anywhere on the line; the first word that is not one is the command.
Options Parse(const std::vector<std::string>& args);
// The long name of every option ("--port", "--key-passphrase-file"), as the parser reads them.
std::vector<std::string_view> OptionNames();

// The device or URL a -p names, a TLS port's with the command line's TLS options added. Throws
// UsageError for TLS options given for a port that is no TLS port, or that contradict its own.
std::string DeviceOf(const std::vector<serial::PortEntry>& ports, const std::string& name,
                     const Options& o);

class Session;
// A command: its name, its help, and what runs it. The one table of them serves the dispatch,
// the program's help and each command's.
struct CommandHelp {
  const char* name;
  const char* synopsis;
  const char* text;
  int (Session::*run)();
};
// The command of that name, or nullptr.
const CommandHelp* FindCommand(std::string_view name);
void ProgramHelp(std::ostream& out);
// A help text with its {fields} (the scan's steps, the rates, the parities, the defaults, ...)
// filled in from the constants that rule them.
std::string Filled(std::string text);
void CommandHelpText(std::ostream& out, const CommandHelp& c);

// A whole decimal (or other base) number, or nothing.
std::optional<int64_t> ParseInteger(std::string_view text, int base = 10);
std::string Lower(std::string s);

// One parameter and its checked value.
struct Setting {
  std::string key;  // serial-rate, air-rate, channel, power, mode, frame-head
  int value = 0;    // rate, channel, power level, 1 for transparent mode, frame-head byte
  int parity = 0;   // serial-rate: the item of kParityNames

  std::string Text() const;  // "channel=5"
  protocol::Parameter Parameter() const { return {key, value, parity}; }
  void AddTo(Json& json) const;
  void Apply(radio::Client& client) const;
  // Whether the radio holds this value already (found: the line settings it answered at);
  // nothing where the radio cannot be asked (its mode, its frame head).
  std::optional<bool> Holds(radio::Client& client, const serial::LineSettings& found) const;
  // True for the radio's own serial settings, which a port that keeps its server's line
  // settings cannot follow.
  bool ChangesLine() const;
};
// Throws UsageError for an unknown key or a wrong number of values, Refused for a bad value.
Setting ParseSetting(const std::string& key, const std::vector<std::string>& values,
                     bool fromSetCommand = false);

}  // namespace cli
