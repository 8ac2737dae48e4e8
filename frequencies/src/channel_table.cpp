/*
 * Moves the frequency texts between memory and an INI store, and turns texts into wire bytes. Load
 * takes the values through the store's lookups, then walks the raw key lines to list what those
 * lookups passed over. Save reads the file into a store, lays the texts over it and writes it
 * back, so the other lines survive. The table accepts any text; a bad one shows up when the
 * Checked functions convert it.
 */
#include "frequencies/channel_table.hpp"

#include "frequencies/codec.hpp"

namespace frequencies {
namespace {

std::string KeyOf(std::string_view side, int channel) {
  return std::string(side) + std::to_string(channel);
}

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace

const std::string& ChannelTable::Text(int channel, bool transmit) const {
  // Channels count from 1, the arrays from 0. Channel 0 wraps to a huge index, so at() throws
  // std::out_of_range for it just as for 33.
  const auto i = static_cast<size_t>(channel - 1);
  return transmit ? tx_.at(i) : rx_.at(i);
}

void ChannelTable::SetText(int channel, bool transmit, std::string text) {
  const auto i = static_cast<size_t>(channel - 1);
  (transmit ? tx_.at(i) : rx_.at(i)) = std::move(text);
}

bool ChannelTable::FromFile(int channel, bool transmit) const {
  return (transmit ? txFound_ : rxFound_).at(static_cast<size_t>(channel - 1));
}

IniLoad ChannelTable::Load(const std::string& fileName) {
  return Load(IniFile(fileName));
}

IniLoad ChannelTable::Load(const IniFile& ini) {
  const IniLoad result = ini.LoadResult();
  // Returning here leaves the texts, the found flags and the ignored list of the previous load in
  // place. Missing and Unreadable go on with an empty store, which sets every text to "000000" and
  // every flag to false.
  if (result == IniLoad::NotRegular || result == IniLoad::TooLarge) return result;
  ForEachInFileOrder([&](int n, bool transmit) {
    const std::string_view side = transmit ? "Tx" : "Rx";
    SetText(n, transmit, ini.ReadString(side, KeyOf(side, n), kMissingText));
    (transmit ? txFound_ : rxFound_).at(static_cast<size_t>(n - 1)) =
        ini.HasKey(side, KeyOf(side, n));
  });
  ignored_.clear();
  // Upper case matters here, unlike in the lookups above, because the side is compared with the
  // upper-cased start of each key.
  for (const std::string_view side : {"TX", "RX"}) {
    for (const int line : ini.RepeatedHeaders(side))
      ignored_.emplace_back(Phrase::SectionAgain, std::vector<protocol::Said>{
                                                      protocol::Said::Fact(std::string(side)),
                                                      protocol::Said::Fact(std::to_string(line))});
    // Shared by all sections of this side, since KeysIn returns the keys of the repeats too: TX5
    // in two [TX] sections is reported at its second line.
    std::array<bool, kChannels> seen{};
    for (const IniFile::KeyLine& k : ini.KeysIn(side)) {
      int n = 0;
      // The order of the tests matters: the length and digit checks leave std::stoi one or two
      // digits, so it can neither throw nor overflow. A leading zero is refused because the lookup
      // asks for "TX1", not "TX01". So "tx7" gives 7, while "TX33" parses and then fails the upper
      // bound.
      const bool named = k.key.size() > 2 && k.key.size() <= 4 &&
                         Upper(k.key.substr(0, 2)) == side &&
                         k.key.find_first_not_of("0123456789", 2) == std::string::npos &&
                         k.key[2] != '0' && (n = std::stoi(k.key.substr(2))) >= 1 && n <= kChannels;
      const protocol::Said key = protocol::Said::Fact(k.key);
      const protocol::Said line = protocol::Said::Fact(std::to_string(k.line));
      if (!named)
        ignored_.emplace_back(
            Phrase::NoChannel,
            std::vector<protocol::Said>{
                key, line, protocol::Said::Fact(std::string(side) + "1"),
                protocol::Said::Fact(std::string(side) + std::to_string(kChannels))});
      else if (seen[static_cast<size_t>(n - 1)])
        ignored_.emplace_back(Phrase::ChannelAgain, std::vector<protocol::Said>{key, line});
      else
        seen[static_cast<size_t>(n - 1)] = true;
    }
  }
  return result;
}

void ChannelTable::Save(const std::string& fileName) const {
  IniFile ini(fileName);
  WriteInto(ini);
  ini.UpdateFile();
}

void ChannelTable::WriteInto(IniFile& ini) const {
  ini.WriteString("公司", "名称", "Kavrelo");
  ForEachInFileOrder([&](int n, bool transmit) {
    const std::string& text = Text(n, transmit);
    if (text.empty()) return;  // an existing key keeps its old value
    const std::string_view side = transmit ? "TX" : "RX";
    ini.WriteString(side, KeyOf(side, n), text);
  });
}

namespace {

// Each check over every text before the next check: the window converts both texts before it
// looks at either range.
template <size_t N>
std::array<std::array<uint8_t, 4>, N> Checked(const std::array<std::string_view, N>& texts,
                                              const std::array<bool, N>& transmit) {
  // For the pair "50" and "abc" this reports the receive text as not a number, although the
  // transmit text before it is out of range.
  for (size_t i = 0; i < N; ++i) {
    try {
      TextToFloat(texts[i]);
    } catch (const ConversionError& e) {
      throw EntryError(EntryFault::NotANumber, transmit[i], e.what());
    }
  }
  for (size_t i = 0; i < N; ++i) {
    if (!InFrequencyRange(TextToFloat(texts[i])))
      throw EntryError(
          EntryFault::OutOfRange, transmit[i],
          protocol::Said(Phrase::OutsideRange, {protocol::Said::Fact(std::string(texts[i]))}));
  }
  std::array<std::array<uint8_t, 4>, N> bytes{};
  for (size_t i = 0; i < N; ++i) {
    try {
      // A number within the range can still fail here: "1e2" is 100 MHz, but its digits are taken
      // by position and the "e" is no decimal digit.
      bytes[i] = FrequencyTextToBytes(texts[i]);
    } catch (const ConversionError& e) {
      throw EntryError(EntryFault::NotEncodable, transmit[i], e.what());
    }
  }
  return bytes;
}

}  // namespace

std::array<uint8_t, 4> CheckedFrequencyBytes(std::string_view text, bool transmit) {
  return Checked<1>({text}, {transmit})[0];
}

FrequencyPair CheckedFrequencyPair(std::string_view tx, std::string_view rx) {
  const auto bytes = Checked<2>({tx, rx}, {true, false});
  return {bytes[0], bytes[1]};
}

}  // namespace frequencies
