/*
 * Turns the words of a command line into an Options value, and a parameter's key and values into a
 * Setting. Parse looks each word up in kOptionRules, whose row checks the value and stores it; the
 * first word that is no option names the command, which FindCommand finds in kCommands with its
 * help and the Session method that runs it. A port's name is kept as typed until DeviceOf resolves
 * it against the listed ports and adds the TLS options. A Setting made by ParseSetting reports
 * itself, goes to the radio and compares itself with it through its row of kSettings. The tables
 * are constant, so the functions share no state that changes, and bad input leaves as a UsageError
 * or Refused exception.
 */
#include "options.hpp"

#include "protocol/parameters.hpp"

#include "labels.hpp"
#include "serial/network.hpp"
#include "serial/ports.hpp"
#include "serial/schemes.hpp"
#include "session.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <tuple>

namespace cli {
namespace {

// One row per command, in the order in which the program's help lists them. The third string may
// hold {fields}, since both help printers pass it or their own text through Filled; the synopsis
// is printed as it stands, so a {field} there would show up with its braces. A {field} that Filled
// has no entry for is printed unchanged as well.
const CommandHelp kCommands[] = {
    {"ports", "ports", "Lists the serial ports: COM name, device path and the USB adapter.\n",
     &Session::Ports},
    {"detect", "detect",
     "Finds the line settings at which the radio answers: the given -b/--parity first, then\n"
     "the {steps} combinations of {lowest}..{highest} bit/s with {parities} parity, one detect\n"
     "exchange each (its line time plus {margin} ms, or --timeout when given).\n",
     &Session::Detect},
    {"get", "get air-rate|channel|power", "Reads one parameter of the radio.\n", &Session::Get},
    {"set",
     "set serial-rate RATE PARITY | air-rate RATE | channel N | power LEVEL |\n"
     "    mode transparent|frame-head | frame-head HH",
     "Sets one parameter. Values are checked before anything is sent: rates {rates};\n"
     "parity {parities}; channel 1 to 255; power 1 to 4 or\n"
     "0DB, 5DB, 10DB, 15DB; frame head one byte in hex. After serial-rate the port follows\n"
     "the radio to its new settings and a detect exchange confirms them.\n",
     &Session::Set},
    {"read-table", "read-table [--out FILE]",
     "Reads the {channels} channels' transmit and receive frequencies; with --out, saves them as "
     "the\n"
     "table file that the window saves (GBK INI, other lines of an existing file kept).\n",
     &Session::ReadTable},
    {"write-table", "write-table FILE [--no-verify]",
     "Checks every entry of the table file (a number, 100 to 1000 MHz, digits the radio can\n"
     "take): one bad entry refuses the file and nothing is sent. Then writes all {channels} "
     "channels\n"
     "and reads them back (unless --no-verify). Exit 1 when a channel reads back otherwise.\n",
     &Session::WriteTable},
    {"diff-table", "diff-table FILE",
     "Compares the radio's table with the file. Exit 1 when they differ.\n", &Session::DiffTable},
    {"read-profile", "read-profile --out FILE",
     "Reads everything the radio reports (its serial rate and parity as it answers, air rate,\n"
     "channel, power, the {channels} channels) into a profile: the table file's form with a\n"
     "[Profile] section. The mode and the frame head cannot be read from a radio: the file\n"
     "leaves them out, saying so, unless they are added to it. The file is checked to be\n"
     "writable before anything is read.\n",
     &Session::ReadProfile},
    {"write-profile", "write-profile FILE [--no-verify]",
     "Checks the whole profile (every section, key, value and channel) before anything is\n"
     "sent, then writes its parameters, its table, and its serial rate and parity last: the\n"
     "port follows the radio there and it must answer. Reads back what a radio reports and\n"
     "exits 1 with the differences. A write cut short says what was written.\n",
     &Session::WriteProfile},
    {"diff-profile", "diff-profile FILE",
     "Compares the radio with the profile, value by value and channel by channel (the mode\n"
     "and the frame head cannot be asked). Exit 1 when they differ.\n",
     &Session::DiffProfile},
    {"test", "test carrier|zero-one|receive|stop [--duration S]",
     "Factory tests. carrier and zero-one start the test (with --duration: and stop it after S\n"
     "seconds); receive prints each RSSI value until S seconds pass or Ctrl-C, then stops.\n",
     &Session::Test},
    {"trim", "trim up|down fine|coarse",
     "Moves the radio's frequency trim by 0.1 kHz (fine) or 1 kHz (coarse).\n", &Session::Trim},
    {"air-change", "air-change CHANNEL [--duration S]",
     "Sends the over-the-air channel change every {repeat} ms until S seconds pass or Ctrl-C, "
     "then\n"
     "the two steps that end it: a channel read after {stop1} ms, a wake burst {stop2} ms later.\n",
     &Session::AirChange},
    {"provision",
     "provision FILE [--set KEY=VALUE]... [--loop] [--report FILE]\n"
     "    | provision --profile FILE [--set KEY=VALUE]... [--loop] [--report FILE]",
     "One unit: detect, apply each --set (keys as for set; serial-rate=RATE,PARITY), write the\n"
     "table file, verify. With --profile, the profile's values and table (a --set replaces\n"
     "one of its values), its serial rate and parity last. A radio that holds the table and\n"
     "every value already (mode and\n"
     "frame-head cannot be asked) is \"already provisioned\": nothing is written and it is no\n"
     "new unit. --report appends one JSON line per unit. With --loop, waits for the\n"
     "next radio (the port coming back, or a detect answer) after each unit, until Ctrl-C.\n"
     "Several -p: a station per port, all at once; each line of the report names its station.\n"
     "A failure ends that station's unit only; the exit status is then 6.\n"
     "--records [URL] commits each unit to the factory's records (sqlite:PATH, the user's\n"
     "SQLite file by default, or postgresql://…, spooled while the server is away) as --bench\n"
     "NAME (the host's name by default). --label ask asks for each unit's label (a scanner\n"
     "types it and Enter) before anything is written; with several stations a line\n"
     "\"N:LABEL\" goes to station N, a bare one to the station that has waited longest.\n"
     "--label-pattern REGEX refuses a scan of the wrong code. A label recorded as passed is\n"
     "\"already provisioned\" unless --again; --label-check strict stops a unit whose label\n"
     "cannot be checked (by default it goes on, marked unchecked).\n",
     &Session::Provision},
    {"records",
     "records [list|summary|sync] [--records URL] [--label L] [--bench B] [--station S]\n"
     "    [--result R] [--since T] [--until T] [--csv]",
     "The factory's records (--records as for provision; the user's SQLite file by default):\n"
     "list shows every unit the filters keep (a label's history with --label), summary the\n"
     "units per bench and day with their pass rate and the failures by kind, sync sends a\n"
     "spool (records kept while the server was away) to its server, each record once. --since\n"
     "and --until take a UTC date or time (2027-01-03, 2027-01-03T08:00). --csv for a\n"
     "spreadsheet.\n",
     &Session::Records},
};

// "7, 8 or 9": a list of the line table's numbers as the help and the refusals say it.
template <size_t N>
std::string ListOf(const std::array<int, N>& values) {
  // Three values give "7", then ", 8", then " or 9". The first position is tested before the last,
  // so a table of one value gets no " or " in front.
  std::string list;
  for (size_t i = 0; i < N; ++i)
    list += (i == 0 ? "" : i + 1 == N ? " or " : ", ") + std::to_string(values[i]);
  return list;
}

}  // namespace

// Writes each command's synopsis from kCommands and then the options, so a new row in the table is
// listed without a change here. The commands' longer texts are left to CommandHelpText.
void ProgramHelp(std::ostream& out) {
  out << "Usage: radioset-cli [options] COMMAND [arguments]\n"
         "\n"
         "Configures a serial-attached data radio from scripts and provisioning benches.\n"
         "\n"
         "Commands:\n";
  for (const CommandHelp& c : kCommands) {
    // A copy, because the table's string is constant and the line breaks are widened in place.
    std::string synopsis = c.synopsis;
    // Indents the further lines of a synopsis under its first. The search goes on 5 characters
    // later, the length of the line break and four spaces just put in; from the same place it
    // would find that line break again and never end. A line that has four spaces of its own, as
    // those of "set", ends up with eight.
    for (size_t at = 0; (at = synopsis.find('\n', at)) != std::string::npos; at += 5)
      synopsis.replace(at, 1, "\n    ");
    out << "  " << synopsis << "\n";
  }
  // Only this part goes through Filled: the synopses above are already written.
  out << Filled(
      "\n"
      "Options:\n"
      "  -p, --port PORT     a COM name as the window lists it, a device path, or a serial\n"
      "                      device server: {network},\n"
      "                      inside TLS {tls};\n"
      "                      provision takes several, a station each\n"
      "      --ca FILE       a TLS port's server is verified by these CAs (PEM), not the\n"
      "                      system's trusted roots\n"
      "      --fingerprint sha256:HEX\n"
      "                      trust the TLS server with this certificate (a self-signed one),\n"
      "                      as the \"not trusted\" failure or openssl's -fingerprint line\n"
      "                      shows it (or the bare 64 hex digits); that certificate is\n"
      "                      trusted whatever its issuer and dates (as ssh's known hosts)\n"
      "      --cert FILE, --key FILE\n"
      "                      a client certificate and its key (PEM)\n"
      "      --key-passphrase-file FILE\n"
      "                      an encrypted key's passphrase: the file's first line\n"
      "  -b, --baud RATE     {rates} (default {baud})\n"
      "      --parity P      {parities} (default none)\n"
      "      --data-bits N   {databits} (default 8)\n"
      "      --stop-bits N   {stopbits} (default 1); a detect keeps both while it tries each\n"
      "                      rate and parity\n"
      "      --timeout MS    how long an answer may take beyond its line time (default {timeout})\n"
      "      --retries N     further attempts of an unanswered request (default {retries})\n"
      "      --json          one JSON document on standard output per command\n"
      "      --trace         every frame on standard error: time, direction, bytes, meaning\n"
      "  -q, --quiet         no progress on standard error\n"
      "  -h, --help          this text; with a command, the command's\n"
      "      --version       the program's version\n"
      "\n"
      "Exit status: 0 done, 1 differences found, 2 usage, 3 the radio did not answer,\n"
      "4 the port could not be opened or was lost, 5 a file or value was refused,\n"
      "6 several stations: at least one unit failed, 130 interrupted (a provisioning unit\n"
      "cut short by Ctrl-C, with or without --loop).\n"
      "Ports: RADIOSET_PORTS=COM40={example} adds or replaces entries, as for the\n"
      "window; the network ports saved in the window ({settings}) are listed too.\n");
}

// The synopsis keeps its own line breaks here, without the extra indent that ProgramHelp gives it
// in the list.
void CommandHelpText(std::ostream& out, const CommandHelp& c) {
  out << "Usage: radioset-cli [options] " << c.synopsis << "\n\n" << Filled(c.text);
}

// Replaces each known {field} wherever it stands. The refusals use it too: BaudOf asks for
// "{rates}" alone, so that a message and the help name the same values. The whole list of values
// is built anew at each call, which suits help and error texts rather than a loop.
std::string Filled(std::string text) {
  const std::string rates = protocol::RateList(), parities = protocol::ParityList();
  // The defaults are read from freshly made Options, ClientOptions and Traits objects, so the help
  // follows a default changed there. The fields are replaced in this order: a value that held the
  // name of a later field would have it replaced in its turn.
  const std::pair<const char*, std::string> fields[] = {
      {"{steps}", std::to_string(protocol::kScanSteps)},
      {"{lowest}", std::to_string(radio::kRates.front())},
      {"{highest}", std::to_string(radio::kRates.back())},
      {"{rates}", rates},
      {"{baud}", std::to_string(Options{}.baud)},
      {"{example}", serial::DefaultScheme().Usage()},
      {"{network}", serial::SchemeList(serial::SchemeSet::Plain, " or ", true)},
      {"{tls}", serial::SchemeList(serial::SchemeSet::Tls, " or ", true)},
      {"{parities}", parities},
      {"{databits}", ListOf(protocol::kDataBits)},
      {"{stopbits}", ListOf(protocol::kStopBits)},
      {"{margin}", std::to_string(serial::Backend::Traits{}.scanMarginMs)},
      {"{channels}", std::to_string(frequencies::ChannelTable::kChannels)},
      {"{repeat}", std::to_string(protocol::kAirChangeRepeatMs)},
      {"{stop1}", std::to_string(protocol::kAirChangeStopSteps[0].afterMs)},
      {"{stop2}", std::to_string(protocol::kAirChangeStopSteps[1].afterMs)},
      {"{timeout}", std::to_string(radio::ClientOptions{}.timeoutMs)},
      {"{retries}", std::to_string(radio::ClientOptions{}.retries)},
      {"{settings}", serial::UserSettingsFileText()},
  };
  for (const auto& [field, value] : fields) {
    // Goes on after the value just put in, not at its start, so a value that contained its own
    // field's name could not keep the loop running.
    for (size_t at = 0; (at = text.find(field, at)) != std::string::npos; at += value.size())
      text.replace(at, std::string_view(field).size(), value);
  }
  return text;
}

// The name must match exactly, in case too. The row belongs to the constant table, so the pointer
// stays good for the whole run.
const CommandHelp* FindCommand(std::string_view name) {
  for (const CommandHelp& c : kCommands) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

// The whole text must be the number. from_chars takes a minus sign but no plus sign, no leading
// space and no 0x, even with base 16: "-5" gives -5, while "+5", " 5" and "5x" give nothing. A
// number too large for 64 bits sets ec and gives nothing too, so no caller sees a clipped value.
std::optional<int64_t> ParseInteger(std::string_view text, int base) {
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
  // The end is compared as well because from_chars stops without an error at the first character
  // it cannot use: "300ms" would otherwise pass as 300.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// tolower is undefined for a negative value other than EOF, and char may be signed: the cast to
// unsigned char keeps the bytes of non-ASCII text in its range.
std::string Lower(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

namespace {

// "bad value of --timeout: 'x' (0 to 600000)" unless the value is a whole number in the range.
int NumberIn(const std::string& option, const std::string& v, int64_t lo, int64_t hi) {
  // Compared as 64 bits before the value is narrowed, so 4294967297 is refused rather than wrapped
  // to 1. Both bounds must fit an int for the cast at the end to keep the value.
  const auto n = ParseInteger(v);
  if (!n || *n < lo || *n > hi)
    throw UsageError("bad value of " + option + ": '" + v + "' (" + std::to_string(lo) + " to " +
                     std::to_string(hi) + ")");
  return static_cast<int>(*n);
}

// Checks the form of the name while the line is parsed, before any port is listed or opened.
// Whether the name leads to a device is settled later, in DeviceOf.
void AddPort(Options& o, const std::string& port) {
  if (const std::string problem = serial::ReadPortName(port).problem.English(); !problem.empty())
    throw UsageError("-p " + port + ": " + problem);
  // "COM9x" is no name for COM9, nor are "COM0" and "COMX" names of files here (./COMX is).
  if (serial::IsMalformedComName(port))
    throw UsageError("-p " + port + ": not a port name (COM and a number, as 'ports' lists)");
  o.ports.push_back(port);
  // Set again at each -p, but to the first one each time: a second port lengthens the list and
  // leaves o.port as it was.
  o.port = o.ports.front();
}

// Returns the normal form rather than the text typed, so that the spellings the message allows end
// up as one.
std::string FingerprintOf(const std::string& v) {
  const auto normal = serial::NormalFingerprint(v);
  if (!normal)
    throw UsageError("bad value of --fingerprint: '" + v +
                     "' (64 hex digits, colons and a sha256: in front allowed)");
  return *normal;
}

// Returns the rate in bit/s, not its place in the rate table; RateItem serves here only to tell
// whether the table has it. ParityOf does the opposite and returns the item.
int BaudOf(const std::string& option, const std::string& v) {
  const auto n = ParseInteger(v);
  if (!n || radio::RateItem(static_cast<int>(*n)) < 0)
    throw UsageError("bad value of " + option + ": '" + v + "' (one of " + Filled("{rates}") + ")");
  return static_cast<int>(*n);
}

// The text is lowered before the lookup, so "EVEN" and "even" read alike. The result is the
// parity's item, which is what Options::parity holds.
int ParityOf(const std::string& v) {
  const int item = radio::ParityItem(Lower(v));
  if (item < 0)
    throw UsageError("bad value of --parity: '" + v + "' (" + Filled("{parities}") + ")");
  return item;
}

// A value of the line table's data bits or stop bits.
template <size_t N>
int BitsOf(const std::string& option, const std::string& v, const std::array<int, N>& allowed) {
  // The value is looked for in the table as 64 bits and narrowed only once found, so the cast
  // cannot change it.
  const auto n = ParseInteger(v);
  if (n && std::find(allowed.begin(), allowed.end(), *n) != allowed.end())
    return static_cast<int>(*n);
  throw UsageError("bad value of " + option + ": '" + v + "' (" + ListOf(allowed) + ")");
}

// Takes fractions of a second: "1.5" becomes 1500 ms, and anything under a millisecond is cut to
// 0.
int DurationMsOf(const std::string& v) {
  char* end = nullptr;
  const double s = std::strtod(v.c_str(), &end);
  // Kept in milliseconds: at most what an int holds (24 days and some).
  constexpr double kMostSeconds = std::numeric_limits<int>::max() / 1000;
  // Written as !(s >= 0) so that "nan", which strtod accepts, is refused with the negative
  // numbers: s < 0 would be false for it. "inf" fails the upper bound, and *end catches trailing
  // text, as in "5s". The limit is an integer division, 2147483 seconds, so the product below is
  // at most 2147483000 and fits an int.
  if (v.empty() || *end != '\0' || !(s >= 0) || s > kMostSeconds)
    throw UsageError("bad value of --duration: '" + v + "' (seconds, at most " +
                     std::to_string(static_cast<int>(kMostSeconds)) + ")");
  return static_cast<int>(s * 1000);
}

// Each option: its names, whether a value follows it (or is attached: --timeout=300), and what
// it does to the options.
using S = const std::string&;
// A row is one of three kinds. With takesValue a value must follow or be attached; with takesNext
// it may be left out, and "read" then gets an empty string; with neither it is a switch and "read"
// ignores the value. "read" is given the option as typed, -b or --baud, for its messages.
struct OptionRule {
  std::string_view shortName, longName;
  bool takesValue;
  void (*read)(Options& o, S option, S value);
  // An option whose value may be left out: whether the next word is its value.
  bool (*takesNext)(std::string_view next) = nullptr;
};

// A word after --records that names where the records go, of an engine or not (which the
// records then refuse by name).
bool IsRecordsUrl(std::string_view word) {
  // Keeps an optional value apart from the words that follow it: in "--records list" the word
  // "list" stays an argument, while in "--records sqlite:units.db" the second word is taken as the
  // value. An attached value, --records=X, is not put to this test.
  return word.starts_with("sqlite:") || word.find("://") != std::string_view::npos;
}

// "2027-01-03" or a time in the records' own form; a date alone as "until" keeps that day.
std::string TimeOf(S option, S v, bool until) {
  // The length is tested first, so the indexes 4 and 7 and the ten characters read next exist even
  // for a short or empty value.
  const bool day = v.size() >= 10 && v[4] == '-' && v[7] == '-' &&
                   std::all_of(v.begin(), v.begin() + 10, [](char c) {
                     return c == '-' || std::isdigit(static_cast<unsigned char>(c));
                   });
  const bool date = day && v.size() == 10;
  const bool time = day && v.size() > 10 && v.size() <= 24 && v[10] == 'T';
  if (!date && !time)
    throw UsageError("bad value of " + option + ": '" + v +
                     "' (a UTC date or time: 2027-01-03 or 2027-01-03T08:00)");
  // The bound works by comparing text: "2027-01-03T99" comes after "2027-01-03T23:59" because 9 is
  // greater than 2, and still before "2027-01-04". As "since" a bare date needs nothing added,
  // being a prefix of that day's times and so sorting before them. A value with a time is kept as
  // typed for both.
  return date && until ? v + "T99" : v;  // "T99" sorts after every time of that day
}
// The command line's option for each of a port's TLS options (serial::kTlsOptionKeys).
std::string_view TlsOptionName(std::string_view key) {
  // A TLS option new to serial::kTlsOptionKeys needs its pair here. Without one the bare key is
  // returned, and messages would name it without dashes.
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"ca", "--ca"},
      {"fingerprint", "--fingerprint"},
      {"cert", "--cert"},
      {"key", "--key"},
      {"keypass", "--key-passphrase-file"}};
  for (const auto& [k, name] : kNames) {
    if (k == key) return name;
  }
  // This view is the caller's own text and lives no longer than that; the names above are literals
  // and last for the whole run.
  return key;
}

// "--ca, --fingerprint, --cert, --key and --key-passphrase-file".
std::string TlsOptionNames() {
  // Built from the serial code's own list, so the message names as many options as a port takes,
  // in that list's order.
  std::string names;
  const size_t n = std::size(serial::kTlsOptionKeys);
  for (size_t i = 0; i < n; ++i)
    names += (i == 0       ? ""
              : i + 1 == n ? " and "
                           : ", ") +
             std::string(TlsOptionName(serial::kTlsOptionKeys[i].key));
  return names;
}

// What each option does. The lambdas capture nothing, which lets them be kept as plain function
// pointers. An option given twice keeps its last value, except -p and --set, which gather theirs
// in order. A value that can be judged by itself is checked here; rules between options wait for
// the end of Parse, since the other option may still follow.
const OptionRule kOptionRules[] = {
    {"-p", "--port", true, [](Options& o, S, S v) { AddPort(o, v); }},
    {"", "--ca", true, [](Options& o, S, S v) { o.tls.ca = v; }},
    {"", "--fingerprint", true, [](Options& o, S, S v) { o.tls.fingerprint = FingerprintOf(v); }},
    {"", "--cert", true, [](Options& o, S, S v) { o.tls.cert = v; }},
    {"", "--key", true, [](Options& o, S, S v) { o.tls.key = v; }},
    {"", "--key-passphrase-file", true, [](Options& o, S, S v) { o.tls.keypass = v; }},
    {"-b", "--baud", true, [](Options& o, S a, S v) { o.baud = BaudOf(a, v); }},
    {"", "--parity", true, [](Options& o, S, S v) { o.parity = ParityOf(v); }},
    {"", "--data-bits", true,
     [](Options& o, S a, S v) { o.dataBits = BitsOf(a, v, protocol::kDataBits); }},
    {"", "--stop-bits", true,
     [](Options& o, S a, S v) { o.stopBits = BitsOf(a, v, protocol::kStopBits); }},
    {"", "--timeout", true,
     [](Options& o, S a, S v) {
       o.timeoutMs = NumberIn(a, v, 0, 600000);
       // Tells a timeout that was asked for from the default, even when both are the same number:
       // a detect has a margin of its own and gives it up only for a timeout from the command
       // line.
       o.timeoutGiven = true;
     }},
    {"", "--retries", true, [](Options& o, S a, S v) { o.retries = NumberIn(a, v, 0, 100); }},
    {"", "--json", false, [](Options& o, S, S) { o.json = true; }},
    {"", "--trace", false, [](Options& o, S, S) { o.trace = true; }},
    {"-q", "--quiet", false, [](Options& o, S, S) { o.quiet = true; }},
    {"-h", "--help", false, [](Options& o, S, S) { o.help = true; }},
    {"", "--version", false, [](Options& o, S, S) { o.version = true; }},
    {"", "--out", true, [](Options& o, S, S v) { o.out = v; }},
    {"", "--no-verify", false, [](Options& o, S, S) { o.noVerify = true; }},
    {"", "--duration", true, [](Options& o, S, S v) { o.durationMs = DurationMsOf(v); }},
    {"", "--set", true, [](Options& o, S, S v) { o.sets.push_back(v); }},
    {"", "--loop", false, [](Options& o, S, S) { o.loop = true; }},
    {"", "--report", true, [](Options& o, S, S v) { o.report = v; }},
    {"", "--profile", true, [](Options& o, S, S v) { o.profile = v; }},
    {"", "--records", false, [](Options& o, S, S v) { o.records = v; }, IsRecordsUrl},
    {"", "--bench", true, [](Options& o, S, S v) { o.bench = v; }},
    {"", "--label", true, [](Options& o, S, S v) { o.label = v; }},
    {"", "--label-pattern", true,
     [](Options& o, S a, S v) {
       // Tried while parsing, so a pattern that is no regular expression ends as a usage error
       // rather than at the first label scanned.
       if (!IsLabelPattern(v))
         throw UsageError("bad value of " + a + ": '" + v + "' is no regular expression");
       o.labelPattern = v;
     }},
    {"", "--label-check", true,
     [](Options& o, S a, S v) {
       if (v != "strict" && v != "lenient")
         throw UsageError("bad value of " + a + ": '" + v + "' (strict or lenient)");
       // Assigned rather than only switched on, so a later "--label-check lenient" takes back an
       // earlier "strict".
       o.labelStrict = v == "strict";
     }},
    {"", "--again", false, [](Options& o, S, S) { o.again = true; }},
    {"", "--csv", false, [](Options& o, S, S) { o.csv = true; }},
    {"", "--station", true, [](Options& o, S, S v) { o.station = v; }},
    {"", "--result", true, [](Options& o, S, S v) { o.result = v; }},
    {"", "--since", true, [](Options& o, S a, S v) { o.since = TimeOf(a, v, false); }},
    {"", "--until", true, [](Options& o, S a, S v) { o.until = TimeOf(a, v, true); }},
};

}  // namespace

// Long names only, in the order of the table. The views point at its literals and outlive the
// vector.
std::vector<std::string_view> OptionNames() {
  std::vector<std::string_view> names;
  for (const OptionRule& rule : kOptionRules) names.push_back(rule.longName);
  return names;
}

namespace {

// Finds the row by either name, with the attached value already cut off. Nullptr means the word is
// no known option, and Parse then decides whether it is a command, an argument or an error.
const OptionRule* RuleOf(std::string_view option) {
  for (const OptionRule& rule : kOptionRules) {
    // Most rows have an empty short name. Without the test for it an empty argument would match
    // the first such row, --ca, and take the next word as its file.
    if (option == rule.longName || (!rule.shortName.empty() && option == rule.shortName))
      return &rule;
  }
  return nullptr;
}

}  // namespace

// One pass over the words, in which options and plain words may mix. A value given as a word of
// its own is consumed together with its option, by moving i on, so it is never taken for a
// command. Whether the command exists is not checked here.
Options Parse(const std::vector<std::string>& args) {
  Options o;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i];
    std::optional<std::string> attached;  // --timeout=300
    // Only a word that starts with two dashes is split, and at its first "=": "--set=channel=5"
    // gives the option --set and the value "channel=5". In "--set channel=5" the second word has
    // no dashes and arrives whole as the value. The short form is not split, so "-b=X" is an
    // unknown option.
    if (a.rfind("--", 0) == 0 && a.find('=') != std::string::npos) {
      attached = a.substr(a.find('=') + 1);
      a = a.substr(0, a.find('='));
    }
    if (const OptionRule* rule = RuleOf(a)) {
      std::string value;
      // An attached value comes first and leaves the next word alone. The test of takesNext lets
      // --records=URL through, as its row has takesValue false.
      if (attached && (rule->takesValue || rule->takesNext)) {
        value = *attached;
      } else if (rule->takesNext) {
        // A next word that does not look like this option's value is left for the next turn of the
        // loop, and the option gets an empty value.
        if (i + 1 < args.size() && rule->takesNext(args[i + 1])) value = args[++i];
      } else if (rule->takesValue) {
        if (i + 1 >= args.size()) throw UsageError("missing value of " + a);
        // The next word is the value whatever it starts with, so "--timeout -5" reaches the range
        // check and is refused there with the range named.
        value = args[++i];
      }
      rule->read(o, a, value);
    } else if (a.size() > 1 && a[0] == '-' && !ParseInteger(a)) {
      // Two words with a dash do not end here: a lone "-", and a negative number such as "-5",
      // which goes on as a plain word so that the command can judge it.
      throw UsageError("unknown option " + a);
    } else if (o.command.empty()) {
      o.command = a;
    } else {
      o.args.push_back(a);
    }
  }
  // Done after the loop because the options may come in any order: --key may stand well after
  // --cert.
  switch (serial::BrokenTlsRule(o.tls)) {
    case serial::TlsOptionsFault::CertWithoutKey:
      throw UsageError("--cert and --key go together");
    case serial::TlsOptionsFault::CaAndFingerprint:
      throw UsageError("--ca or --fingerprint, not both: a fingerprint trusts one certificate");
    case serial::TlsOptionsFault::KeypassWithoutKey:  // the port's name may hold the key: checked
    case serial::TlsOptionsFault::None:               // with it, in DeviceOf
      break;
  }
  return o;
}

// Turns a name given with -p into what is opened. The options must come from Parse, which has
// already refused the combinations that are wrong for every port; what depends on this port is
// checked here. A usage error names the port as it was typed.
std::string DeviceOf(const std::vector<serial::PortEntry>& ports, const std::string& name,
                     const Options& o) {
  const std::string device = serial::ResolvePort(ports, name);
  // Without TLS options the resolved name is returned as it is, so a plain serial port never meets
  // the TLS checks below.
  if (o.tls.Empty()) return device;
  const serial::TlsOptionsAdded added = serial::WithTlsOptions(device, o.tls);
  // The options were given for the whole command line, so with several ports a single one without
  // TLS is refused rather than having them dropped. The message adds what the name stands for when
  // it was resolved to something else.
  if (!added.tlsPort)
    throw UsageError(TlsOptionNames() + " are for " +
                     serial::SchemeList(serial::SchemeSet::Tls, " and ") + " ports; " +
                     (name == device ? name + " is not one" : name + " is " + device));
  // Finds the option whose key the port's name already carries and quotes both values. If no key
  // equals added.clash the loop throws nothing.
  for (const serial::TlsOptionKey& k : serial::kTlsOptionKeys) {
    if (k.key == added.clash)
      throw UsageError(std::string(TlsOptionName(k.key)) + " " + o.tls.*k.field + ": " + name +
                       " has its own (" + added.own + ")");
  }
  const std::string& url = added.name;
  // The name is read a second time because the options changed it. A rule that needs both halves
  // shows only now, such as a passphrase file whose key may stand in the port's name.
  if (const std::string problem = serial::ReadPortName(url).problem.English(); !problem.empty())
    throw UsageError(name + " with the TLS options given: " + problem);
  return url;
}

namespace {

// One parameter the radio takes: how it is reported and sent, and asked of the radio. Its
// values' check and text are the parameters' own (protocol/parameters.hpp).
struct SettingKind {
  std::string_view key;
  void (*json)(const Setting& s, Json& j);
  void (*apply)(const Setting& s, radio::Client& c);
  // Whether the radio holds the value; nullptr where it cannot be asked.
  bool (*holds)(const Setting& s, radio::Client& c, const serial::LineSettings& found) = nullptr;
};

// A parameter needs a row here to be set, reported or compared; KindOf finds it by the key. The
// rows rely on a Setting that ParseSetting has checked. The last two have no "holds", as a radio
// cannot be asked for its mode or frame head.
const SettingKind kSettings[] = {
    {"serial-rate",
     [](const Setting& s, Json& j) {
       j.Set("serial_rate", s.value).Set("parity", protocol::ParityName(s.parity));
     },
     [](const Setting& s, radio::Client& c) {
       // The Setting holds the rate in bit/s, while the client takes its item in the rate table,
       // so it is translated just before sending. The parity is an item already.
       c.SetSerialRate(radio::RateItem(s.value), s.parity);
     },
     [](const Setting& s, radio::Client&, const serial::LineSettings& found) {
       // Nothing is asked of the radio: it answered at these line settings, so they are its serial
       // rate and parity.
       return serial::BaudValue(found.baud) == s.value &&
              found.parity == serial::kRadioParities[static_cast<size_t>(s.parity)];
     }},
    {"air-rate", [](const Setting& s, Json& j) { j.Set("air_rate", s.value); },
     [](const Setting& s, radio::Client& c) {
       // The rate must be one of the table's: for another RateItem is negative, and the cast would
       // make it an index far outside the codes.
       c.SetAirRate(protocol::kAirRateCodes[static_cast<size_t>(radio::RateItem(s.value))]);
     },
     [](const Setting& s, radio::Client& c, const serial::LineSettings&) {
       return c.ReadAirRate() == s.value;
     }},
    {"channel", [](const Setting& s, Json& j) { j.Set("channel", s.value); },
     [](const Setting& s, radio::Client& c) { c.SetChannel(static_cast<uint8_t>(s.value)); },
     [](const Setting& s, radio::Client& c, const serial::LineSettings&) {
       return c.ReadChannel() == s.value;
     }},
    {"power",
     [](const Setting& s, Json& j) {
       // Both forms are reported, the number and its text: level 3 gives power_level 3 and power
       // "10DB".
       j.Set("power_level", s.value).Set("power", PowerText(s.value));
     },
     [](const Setting& s, radio::Client& c) { c.SetPower(static_cast<uint8_t>(s.value)); },
     [](const Setting& s, radio::Client& c, const serial::LineSettings&) {
       return c.ReadPower() == s.value;
     }},
    {"mode", [](const Setting& s, Json& j) { j.Set("mode", protocol::ValueText(s.Parameter())); },
     [](const Setting& s, radio::Client& c) { c.SetWorkMode(s.value != 0); }},
    {"frame-head",
     [](const Setting& s, Json& j) { j.Set("frame_head", protocol::ValueText(s.Parameter())); },
     [](const Setting& s, radio::Client& c) { c.SetFrameHead(static_cast<uint8_t>(s.value)); }},
};

// Throws for an unknown key instead of returning nothing, so the methods of Setting can use the
// row without a test.
const SettingKind& KindOf(const Setting& s) {
  for (const SettingKind& k : kSettings) {
    if (k.key == s.key) return k;
  }
  throw UsageError("unknown parameter '" + s.key + "'");
}

}  // namespace

int PowerLevelOf(std::string_view text) {
  return protocol::PowerLevelOf(text);
}

// Levels count from 1 and the texts from 0: level 3 reads the text at index 2. Level 0, which
// PowerLevelOf returns for text that is no level, wraps to a huge index, and at() throws
// std::out_of_range instead of reading outside the table.
std::string PowerText(int level) {
  return std::string(protocol::kPowerTexts.at(static_cast<size_t>(level - 1)));
}

std::string Setting::Text() const {
  return key + "=" + protocol::ValueText(Parameter());
}

void Setting::AddTo(Json& j) const {
  KindOf(*this).json(*this, j);
}

void Setting::Apply(radio::Client& client) const {
  KindOf(*this).apply(*this, client);
}

// Has three answers, and a caller must keep "nothing" apart from false: it means that the radio
// cannot tell, not that the value differs.
std::optional<bool> Setting::Holds(radio::Client& client, const serial::LineSettings& found) const {
  const SettingKind& kind = KindOf(*this);
  if (kind.holds == nullptr) return std::nullopt;
  return kind.holds(*this, client, found);
}

bool Setting::ChangesLine() const {
  return protocol::ChangesLine(key);
}

// The checks go from the form to the value, and the exception tells which failed: an unknown key
// or a wrong number of values is a UsageError (exit status 2), a value that the parameter does not
// take is Refused (5). Nothing is sent here.
Setting ParseSetting(const std::string& key, const std::vector<std::string>& values,
                     bool fromSetCommand) {
  Setting s{key};
  // Called for its exception alone. It comes before the count, which has a meaning only for a
  // known key.
  KindOf(s);  // an unknown parameter is a usage error
  // The form as it was typed: "set serial-rate RATE PARITY", "--set serial-rate=RATE,PARITY".
  if (const std::string problem =
          protocol::CountProblem(key, values.size(), fromSetCommand).English();
      !problem.empty())
    throw UsageError(problem);
  // The reader of the values has an exception of its own, which is turned into Refused here so
  // that callers meet only this program's two kinds. Both fields are filled for each parameter,
  // though only serial-rate uses the parity.
  try {
    const protocol::Parameter p = protocol::ReadParameter(key, values);
    s.value = p.value;
    s.parity = p.parity;
  } catch (const protocol::ParameterError& e) {
    throw Refused(e.what());
  }
  return s;
}

}  // namespace cli
