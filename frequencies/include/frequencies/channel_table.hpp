#pragma once
// The 32-channel frequency table as texts, and its INI file: the one set of rules that the window
// and the command line share, so a file saved by one loads in the other.
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "frequencies/ini_file.hpp"
#include "frequencies/phrases.hpp"
#include "protocol/said.hpp"

namespace frequencies {

// Why a table text cannot be written to a radio: not a number (the floating-point conversion's
// error text), outside 100 up to 1000 MHz, or digits the wire form cannot carry (the integer
// conversion's error text).
enum class EntryFault : uint8_t { NotANumber, OutOfRange, NotEncodable };
class EntryError : public std::runtime_error {
 public:
  EntryError(EntryFault fault, bool transmit, protocol::Said said)
      : std::runtime_error(said.English()),
        fault_(fault),
        transmit_(transmit),
        said_(std::move(said)) {}
  EntryError(EntryFault fault, bool transmit, const std::string& message)
      : EntryError(fault, transmit, protocol::Said::Fact(message)) {}
  EntryFault fault() const { return fault_; }
  bool transmit() const { return transmit_; }  // which text of a pair
  // what() as said: ours in any language, the conversion's own text as it is.
  const protocol::Said& said() const { return said_; }

 private:
  EntryFault fault_;
  bool transmit_;
  protocol::Said said_;
};

class ChannelTable {
 public:
  static constexpr int kChannels = 32;
  // What a key that the file lacks reads as.
  static constexpr std::string_view kMissingText = "000000";

  // Channel 1 to kChannels; the text as the operator or the file gave it ("" for none).
  const std::string& Text(int channel, bool transmit) const;
  void SetText(int channel, bool transmit, std::string text);

  // Whether the last Load found the channel's key in the file.
  bool FromFile(int channel, bool transmit) const;
  // What the last Load found in the table's sections that the table takes no value from, each
  // named with its line: a second [TX] or [RX] section, a channel's key given again (the first
  // one counts), a key that is no channel of the table (TX33). Empty for a clean file.
  const std::vector<protocol::Said>& Ignored() const { return ignored_; }

  // Every text from the file (a key it lacks reads as "000000"). A refused file (not a regular
  // file, or too large) leaves the table as it was; a missing or unreadable one reads as empty.
  IniLoad Load(const std::string& fileName);
  // The same from a store already read (a profile's table).
  IniLoad Load(const IniFile& ini);
  // Writes the company entry and every text that is not empty (an empty one keeps the file's
  // value) into the file, keeping its other lines. Throws IniWriteError.
  void Save(const std::string& fileName) const;
  // The company entry and the texts into a store, as Save writes them.
  void WriteInto(IniFile& ini) const;

  // Calls f(channel, transmit) in file order: channels 1-16 TX then RX, then 17-32 TX then RX.
  template <class F>
  static void ForEachInFileOrder(F&& f) {
    for (int first : {1, 17}) {
      for (bool transmit : {true, false}) {
        for (int n = first; n < first + 16; ++n) f(n, transmit);
      }
    }
  }

 private:
  std::array<std::string, kChannels> tx_;
  std::array<std::string, kChannels> rx_;
  std::array<bool, kChannels> txFound_{};
  std::array<bool, kChannels> rxFound_{};
  std::vector<protocol::Said> ignored_;
};

// The four wire bytes of a table text by the window's write rules: a number, 100 MHz up to
// 1000 MHz, and digits the wire form can carry. Throws EntryError.
std::array<uint8_t, 4> CheckedFrequencyBytes(std::string_view text, bool transmit = true);

// A channel's transmit and receive bytes, with the same rules in the window's order: both texts
// as numbers first, then each range (transmit first), then each text's digits. Throws the first
// EntryError.
struct FrequencyPair {
  std::array<uint8_t, 4> tx;
  std::array<uint8_t, 4> rx;
};
FrequencyPair CheckedFrequencyPair(std::string_view tx, std::string_view rx);

}  // namespace frequencies
