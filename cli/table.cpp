// The table commands: read the radio's 32 channels, write a file's and read them back, compare.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "frequencies/codec.hpp"
#include "frequencies/ini_file.hpp"
#include "platform.hpp"
#include "session.hpp"
#include "sha256.hpp"

namespace cli {
namespace {

// A plain decimal whose digits past the fifth decimal are not all zeros: the radio keeps 10 Hz
// steps, so the write would cut them and a verify would not see it.
bool CutBelowTenHertz(std::string_view text) {
  // "145.500001" has a sixth decimal of 1 and gives true; "145.5000000" has only zeros there and
  // gives false. No point, or a fraction with other characters, gives false as well: CheckEntries
  // has the parser judge the text first.
  const std::string_view t = frequencies::TrimBlanks(text);
  const size_t point = t.find('.');
  if (point == std::string_view::npos) return false;
  const std::string_view fraction = t.substr(point + 1);
  if (fraction.find_first_not_of("0123456789") != std::string_view::npos) return false;
  return fraction.size() > 5 && fraction.find_first_not_of('0', 5) != std::string_view::npos;
}

}  // namespace

std::string FileSha256(const std::string& file) {
  // The bytes as just read: a regular file of at most the store's size.
  std::ifstream in(file, std::ios::binary);
  // Binary mode leaves line ends untranslated, so the digest is that of the bytes on disk.
  return Sha256Hex(std::string(std::istreambuf_iterator<char>(in), {}));
}

// An empty string means the file was read; anything else is the message LoadTable throws. The
// return after the switch answers for a value none of the cases names.
std::string LoadRefusal(const std::string& file, frequencies::IniLoad load) {
  switch (load) {
    case frequencies::IniLoad::Read:
      return {};
    case frequencies::IniLoad::Missing:
      return file + ": no such file";
    case frequencies::IniLoad::Unreadable:
      return file + ": cannot be read (" + platform::WhyUnreadable(file) + ")";
    case frequencies::IniLoad::NotRegular:
      return file + ": not a regular file";
    case frequencies::IniLoad::TooLarge:
      return file + ": larger than " + std::to_string(frequencies::IniFile::kMaxFileBytes >> 20) +
             " MiB";
  }
  return file + ": cannot be read";
}

// Gathers the errors of all channels instead of stopping at the first, so a file can be mended in
// one go. An entry with an error leaves its bytes unset, so t.bytes is fit to write only when the
// returned string is empty.
std::string CheckEntries(CheckedTable& t) {
  std::string errors;
  for (int n = 1; n <= ChannelTable::kChannels; ++n) {
    for (bool transmit : {true, false}) {
      const std::string where = "\n  channel " + std::to_string(n) + (transmit ? " tx: " : " rx: ");
      const std::string& text = t.texts.Text(n, transmit);
      if (!t.texts.FromFile(n, transmit)) {
        errors += where + "missing";
        continue;
      }
      try {
        const auto b = frequencies::CheckedFrequencyBytes(text);
        if (CutBelowTenHertz(text)) {
          errors += where + std::string(frequencies::TrimBlanks(text)) +
                    ": the radio keeps 10 Hz steps, five decimals";
          continue;
        }
        // A channel is eight bytes, tx in the first four and rx in the last four: channel 3 rx
        // goes to bytes[2] from offset 4. WriteAll splits them the same way.
        std::copy(b.begin(), b.end(),
                  t.bytes[static_cast<size_t>(n - 1)].begin() + (transmit ? 0 : 4));
      } catch (const frequencies::EntryError& e) {
        errors += where + e.what();
      }
    }
  }
  return errors;
}

CheckedTable LoadTable(const std::string& file, const std::string& consequence) {
  CheckedTable t;
  if (const std::string refusal = LoadRefusal(file, t.texts.Load(file)); !refusal.empty())
    throw Refused(refusal);
  t.path = file;
  t.sha256 = FileSha256(file);
  bool any = false;
  for (int n = 1; n <= ChannelTable::kChannels; ++n)
    any = any || t.texts.FromFile(n, true) || t.texts.FromFile(n, false);
  // Checked ahead of the entries, so a file of another kind gets this one message and not a
  // "missing" line for both fields of all 32 channels.
  if (!any) throw Refused(file + " holds no frequency table (no [TX] or [RX] entries)");
  // What the table would silently take no value from is named instead: the file is not what its
  // writer thinks it is.
  if (!t.texts.Ignored().empty()) {
    std::string ignored;
    for (const protocol::Said& i : t.texts.Ignored()) ignored += "\n  " + i.English();
    throw Refused(file + ": " + consequence + "; the table would ignore:" + ignored);
  }
  if (const std::string errors = CheckEntries(t); !errors.empty())
    throw Refused(file + ": " + consequence + "; refused entries:" + errors);
  return t;
}

// Compares the frequencies as text, not as raw bytes. The result is ordered by channel, tx before
// rx, with up to two entries for a channel; VerifyAll counts on that order.
std::vector<Difference> Compare(const RadioTable& radio, const CheckedTable& file) {
  std::vector<Difference> out;
  for (int n = 1; n <= ChannelTable::kChannels; ++n) {
    const auto i = static_cast<size_t>(n - 1);
    for (bool transmit : {true, false}) {
      std::string r = FrequencyText(radio[i], transmit), f = FrequencyText(file.bytes[i], transmit);
      if (r != f) out.push_back({n, transmit, std::move(r), std::move(f)});
    }
  }
  return out;
}

// Appends to both forms at once. Text left empty therefore means no differences, which is how
// DiffTable picks its exit code.
void AddDifferences(const std::vector<Difference>& found, Json& differences, std::string& text) {
  for (const Difference& d : found) {
    const char* field = d.transmit ? "tx" : "rx";
    differences.Push(Json::MakeObject(
        {{"channel", d.channel}, {"field", field}, {"radio", d.radio}, {"file", d.file}}));
    char line[96];
    std::snprintf(line, sizeof line, "%2d %s  radio %s  file %s\n", d.channel, field,
                  d.radio.c_str(), d.file.c_str());
    text += line;
  }
}

// Compares raw bytes and stops at the first channel that differs: a mismatch on channel 5 costs
// five reads, a table that is held costs all 32.
bool Session::TableHeld(const CheckedTable& table) {
  radio::Client& c = Client();
  for (int n = 1; n <= ChannelTable::kChannels; ++n) {
    Progress("checking channel " + std::to_string(n) + "/" +
             std::to_string(ChannelTable::kChannels));
    if (c.ReadFrequency(static_cast<uint8_t>(n)) != table.bytes[static_cast<size_t>(n - 1)]) {
      ProgressDone();
      return false;
    }
  }
  ProgressDone();
  return true;
}

// Returns only a full table: an exception from a read passes through, and the channels read so far
// are dropped. Channel n is at index n - 1.
RadioTable Session::ReadAll(const std::string& verb) {
  radio::Client& c = Client();
  RadioTable table{};
  for (int n = 1; n <= ChannelTable::kChannels; ++n) {
    Progress(verb + " channel " + std::to_string(n) + "/" +
             std::to_string(ChannelTable::kChannels));
    table[static_cast<size_t>(n - 1)] = c.ReadFrequency(static_cast<uint8_t>(n));
  }
  ProgressDone();
  return table;
}

int Session::ReadTable() {
  Need(0);
  // The radio's time is not spent on a table that cannot be kept.
  if (o_.out) {
    // Asked before OpenClient, so a refusal comes before the radio is contacted.
    const std::string why = frequencies::IniFile(*o_.out).SaveRefusal().English();
    if (!why.empty())
      throw Refused("Unable to write to " + *o_.out + " (" + why + "); nothing was read");
  }
  OpenClient();
  const RadioTable read = ReadAll("reading");
  ChannelTable table;
  Json channels = Json(Json::Array{});
  std::string text;
  for (int n = 1; n <= ChannelTable::kChannels; ++n) {
    const auto& bytes = read[static_cast<size_t>(n - 1)];
    const std::string tx = FrequencyText(bytes, true), rx = FrequencyText(bytes, false);
    table.SetText(n, true, tx);
    table.SetText(n, false, rx);
    channels.Push(Json::MakeObject({{"channel", n}, {"tx", tx}, {"rx", rx}}));
    char line[64];
    std::snprintf(line, sizeof line, "%2d  %s  %s\n", n, tx.c_str(), rx.c_str());
    text += line;
  }
  const Json result = Json::MakeObject({{"channels", channels}});
  if (o_.out) {
    try {
      // Saved before anything is emitted, so that a failed save can still print the channels and
      // then refuse. The output is emitted once on either path.
      table.Save(*o_.out);
    } catch (const frequencies::IniWriteError& e) {
      Emit(result, text);  // what was read is not lost
      throw Refused(std::string(e.what()) + " (" + e.reason() +
                    "); the channels read are on standard output");
    }
  }
  Emit(result, text);
  return kDone;
}

// The list belongs to the caller, so it outlives an exception: if the write of channel 6 throws,
// it holds 1 to 5.
void Session::WriteAll(const CheckedTable& table, std::vector<int>& written) {
  radio::Client& c = Client();
  for (int n = 1; n <= ChannelTable::kChannels; ++n) {
    Progress("writing channel " + std::to_string(n) + "/" +
             std::to_string(ChannelTable::kChannels));
    const auto& b = table.bytes[static_cast<size_t>(n - 1)];
    c.WriteFrequency(static_cast<uint8_t>(n), std::span<const uint8_t, 4>(b.data(), 4),
                     std::span<const uint8_t, 4>(b.data() + 4, 4));
    // Added only after the write has returned, so a channel whose write threw isn't listed.
    written.push_back(n);
  }
  ProgressDone();
}

// Reads the whole radio again and reports each differing field, but verified counts channels. If
// channel 7 differs in both tx and rx, there are two mismatches and verified is 31.
Json Session::VerifyAll(const CheckedTable& table, int& verified) {
  const std::vector<Difference> differences = Compare(ReadAll("verifying"), table);
  Json mismatches = Json(Json::Array{});
  std::vector<int> channels;
  for (const Difference& d : differences) {
    mismatches.Push(Json::MakeObject({{"channel", d.channel},
                                      {"field", d.transmit ? "tx" : "rx"},
                                      {"written", d.file},
                                      {"read", d.radio}}));
    // Looking at the last entry is enough to skip a repeat, because Compare puts a channel's two
    // fields next to each other.
    if (channels.empty() || channels.back() != d.channel) channels.push_back(d.channel);
  }
  verified = ChannelTable::kChannels - static_cast<int>(channels.size());
  return mismatches;
}

int Session::WriteTable() {
  Need(1);
  // The file is loaded and checked in full before the client opens, so a refused file leaves the
  // radio's channels as they were.
  const CheckedTable table = LoadTable(o_.args[0]);
  OpenClient();
  std::vector<int> written;
  WriteAll(table, written);
  Json result = Json::MakeObject({{"written", static_cast<int>(written.size())}});
  std::string text = "written: " + std::to_string(written.size()) + "\n";
  int code = kDone;
  // Without the verify, the result has no "verified" or "mismatches" key at all, and the code
  // stays kDone once the writes have returned.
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
  // The second argument is worded into the refusal, to tell the user what did not happen.
  const CheckedTable table = LoadTable(o_.args[0], "nothing was compared");
  OpenClient();
  Json differences = Json(Json::Array{});
  std::string text;
  AddDifferences(Compare(ReadAll("reading"), table), differences, text);
  Emit(Json::MakeObject({{"differences", differences}}), text.empty() ? "no differences\n" : text);
  return text.empty() ? kDone : kDifferences;
}

}  // namespace cli
