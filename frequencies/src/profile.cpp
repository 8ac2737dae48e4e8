/*
 * Reads a radio profile from an INI file into parameters, a channel table and a list of problems,
 * and writes such a profile back. Reading goes on past a faulty line, so one pass reports what is
 * wrong throughout the file; it ends early only when the file was not read or has no [Profile]
 * section. Saving fills an IniFile first and leaves the disk to its UpdateFile at the end. Both
 * ways follow the order of kProfileKeys, and both hold the format to kProfileFormat.
 */
#include "frequencies/profile.hpp"

#include <algorithm>

namespace frequencies {
namespace {

// The sections a profile may hold (the table file's company entry among them).
constexpr std::array<std::string_view, 4> kSections = {"公司", "Profile", "TX", "RX"};

// Lowers A to Z and nothing else, whatever the locale: the bytes of a UTF-8 name such as 公司 all
// lie above 0x7F and pass unchanged.
std::string Folded(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool SameName(std::string_view a, std::string_view b) {
  return Folded(a) == Folded(b);
}

using protocol::Said;

// What is wrong on a line of the file.
Said OnLine(int line, Said what) {
  return Said(Phrase::OnLine, {Said::Fact(std::to_string(line)), std::move(what)});
}

// Gives "[公司], [Profile], [TX], [RX]" for the message about an unknown section.
std::string SectionList() {
  std::string list;
  for (const std::string_view s : kSections)
    list += (list.empty() ? "[" : ", [") + std::string(s) + "]";
  return list;
}

// Why a parameter's value is none of its values (in the words of --set), or nothing with the
// value added to values.
Said ValueProblem(const std::string& key, const std::string& value,
                  std::vector<protocol::Parameter>& values) {
  const std::vector<std::string> parts = protocol::SplitValues(value);
  // The count is checked first, so ReadParameter gets only as many parts as the key takes.
  if (Said problem = protocol::CountProblem(key, parts.size()); !problem.empty()) return problem;
  try {
    // When ReadParameter throws, nothing has been added, so values holds good entries only.
    values.push_back(protocol::ReadParameter(key, parts));
  } catch (const protocol::ParameterError& e) {
    return e.said();
  }
  return {};
}

void ReadParameters(const IniFile& ini, ProfileFile& p) {
  for (const int line : ini.RepeatedHeaders(kProfileSection))
    p.problems.push_back(OnLine(line, Said(Phrase::ProfileAgain)));
  bool formatSeen = false;
  std::vector<std::string> seen;
  for (const IniFile::KeyLine& k : ini.KeysIn(kProfileSection)) {
    const std::string folded = Folded(k.key);
    // Compared folded, so "Mode" after "mode" is a repeat. It is reported and skipped, which keeps
    // one entry for each key in p.parameters.
    if (std::find(seen.begin(), seen.end(), folded) != seen.end()) {
      p.problems.push_back(OnLine(k.line, Said(Phrase::KeyAgain, {Said::Fact(k.key)})));
      continue;
    }
    seen.push_back(folded);
    if (folded == "format") {
      // Set before the value is judged: a wrong format is reported once, not also as a missing
      // one.
      formatSeen = true;
      const std::string value = ini.ReadString(kProfileSection, k.key, "");
      if (value == std::to_string(kProfileFormat)) continue;
      // At most eight digits, so std::stoi below cannot overflow (99999999 fits an int); a longer
      // number is reported as FormatNot.
      const bool digits = !value.empty() && value.size() < 9 &&
                          value.find_first_not_of("0123456789") == std::string::npos;
      p.problems.push_back(
          OnLine(k.line, Said(digits && std::stoi(value) > kProfileFormat ? Phrase::FormatNewer
                                                                          : Phrase::FormatNot,
                              {Said::Fact(value), Said::Fact(std::to_string(kProfileFormat))})));
      continue;
    }
    const bool known = std::any_of(kProfileKeys.begin(), kProfileKeys.end(),
                                   [&](std::string_view key) { return key == folded; });
    if (!known) {
      std::string keys = "format";
      for (const std::string_view key : kProfileKeys) keys += ", " + std::string(key);
      p.problems.push_back(
          OnLine(k.line, Said(Phrase::NoProfileParameter, {Said::Fact(k.key), Said::Fact(keys)})));
      continue;
    }
    const std::string value = ini.ReadString(kProfileSection, k.key, "");
    // Kept even when the value turns out bad, so p.parameters may hold more entries than p.values.
    p.parameters.push_back({folded, value, k.line});
    if (Said problem = ValueProblem(folded, value, p.values); !problem.empty())
      p.problems.push_back(OnLine(k.line, std::move(problem)));
  }
  if (!formatSeen && p.hasProfileSection)
    p.problems.emplace_back(Phrase::NoFormat,
                            std::vector<Said>{Said::Fact(std::to_string(kProfileFormat))});
}

}  // namespace

ProfileFile ReadProfile(const std::string& fileName) {
  ProfileFile p;
  const IniFile ini(fileName);
  p.load = ini.LoadResult();
  // The caller learns of a missing or unreadable file from p.load; no problem is listed for it.
  if (p.load != IniLoad::Read) return p;
  for (const IniFile::KeyLine& k : ini.KeysOutsideSections())
    p.problems.push_back(OnLine(k.line, Said(Phrase::BeforeAnySection, {Said::Fact(k.key)})));
  for (const IniFile::KeyLine& h : ini.Headers()) {
    if (SameName(h.key, kProfileSection)) p.hasProfileSection = true;
    const bool known = std::any_of(kSections.begin(), kSections.end(),
                                   [&](std::string_view s) { return SameName(s, h.key); });
    if (!known)
      p.problems.push_back(OnLine(
          h.line, Said(Phrase::NoProfileSection, {Said::Fact(h.key), Said::Fact(SectionList())})));
  }
  // Stops before the table is read, so a plain table file gets this one answer and no list of
  // lacking channels.
  if (!p.hasProfileSection) {
    p.problems.emplace_back(Phrase::TableNotProfile);
    return p;
  }
  ReadParameters(ini, p);
  p.table.Load(ini);
  for (const Said& ignored : p.table.Ignored()) p.problems.push_back(ignored);
  // Gathers the gaps into one problem, as "TX1, RX1, TX2", instead of one for each channel and
  // direction.
  std::string missing;
  for (int n = 1; n <= ChannelTable::kChannels; ++n) {
    for (const bool transmit : {true, false}) {
      if (!p.table.FromFile(n, transmit))
        missing +=
            (missing.empty() ? "" : ", ") + std::string(transmit ? "TX" : "RX") + std::to_string(n);
    }
  }
  if (!missing.empty())
    p.problems.emplace_back(Phrase::TableLacks, std::vector<Said>{Said::Fact(missing)});
  // A key's rank is its index in kProfileKeys.
  const auto order = [](const protocol::Parameter& v) {
    return std::find(kProfileKeys.begin(), kProfileKeys.end(), v.key) - kProfileKeys.begin();
  };
  // Only p.values is put in this order; p.parameters stays in the order of the file.
  std::stable_sort(p.values.begin(), p.values.end(),
                   [&](const auto& a, const auto& b) { return order(a) < order(b); });
  return p;
}

void SaveProfile(const std::string& fileName, const ProfileContent& content) {
  IniFile ini(fileName);
  ini.Clear();
  for (const std::string& note : content.notes) ini.AppendComment(note);
  ini.WriteString(kProfileSection, "format", std::to_string(kProfileFormat));
  // The outer loop sets the order in the file, whatever order the caller gave. Keys must match
  // exactly, in the spelling of kProfileKeys; a parameter under another key is not written.
  for (const std::string_view key : kProfileKeys) {
    for (const auto& [k, v] : content.parameters)
      if (k == key) ini.WriteString(kProfileSection, k, v);
  }
  for (const std::string& comment : content.parameterComments) ini.AppendComment(comment);
  content.table.WriteInto(ini);
  // Throws IniWriteError when the save is refused or fails.
  ini.UpdateFile();
}

std::vector<std::string> UnreadableKeys() {
  std::vector<std::string> keys;
  for (const std::string_view key : kProfileKeys)
    if (!protocol::Readable(key)) keys.emplace_back(key);
  return keys;
}

ProfileContent ProfileOfRadio(const std::string& source,
                              std::vector<std::pair<std::string, std::string>> parameters,
                              ChannelTable table) {
  ProfileContent p;
  std::string unread;
  for (const std::string& key : UnreadableKeys()) unread += (unread.empty() ? "" : ", ") + key;
  p.notes = {"radioset radio profile, read from the radio on " + source,
             unread +
                 " cannot be read from a radio and are left out: add them to [Profile] (as for "
                 "--set) to have them written"};
  p.parameterComments = {"mode=transparent", "frame-head=7E"};
  p.parameters = std::move(parameters);
  p.table = std::move(table);
  return p;
}

// Loads the file but writes nothing. An empty answer means no refusal was found now; UpdateFile
// checks its target again when it saves.
protocol::Said ProfileSaveRefusal(const std::string& fileName) {
  return IniFile(fileName).SaveRefusal();
}

}  // namespace frequencies
