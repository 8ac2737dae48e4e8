// The profile commands: everything a radio reports read into one file, a file's values and
// table written (the radio's serial settings last, and followed), and the radio compared with it.
#include <algorithm>
#include <chrono>

#include "frequencies/profile.hpp"
#include "session.hpp"

namespace cli {
namespace {

// A key's place in kProfileKeys is its rank; a key not in the list gets the list's size and so
// sorts behind those that are.
size_t SendingOrder(const Setting& s) {
  const auto& keys = frequencies::kProfileKeys;
  return static_cast<size_t>(std::find(keys.begin(), keys.end(), s.key) - keys.begin());
}

// The value of a setting as a profile holds it.
std::string ValueText(const Setting& s) {
  return protocol::ValueText(s.Parameter());
}

std::string ListText(const std::vector<std::string>& items) {
  std::string list;
  for (const std::string& i : items) list += (list.empty() ? "" : ", ") + i;
  return list;
}

// "channels 1-12" of the channels a write got through, in order.
std::string ChannelsText(const std::vector<int>& channels) {
  if (channels.empty()) return "no channel";
  // Only the two ends are looked at, so the channels must ascend without a gap: 1, 2, 3 gives
  // "channels 1-3", but 1, 2, 5 would give "channels 1-5".
  return channels.size() == 1 ? "channel " + std::to_string(channels.front())
                              : "channels " + std::to_string(channels.front()) + "-" +
                                    std::to_string(channels.back());
}

}  // namespace

void SortForSending(std::vector<Setting>& settings) {
  // Stable, so settings of equal rank, such as keys not in the list, keep the order they came in.
  std::stable_sort(settings.begin(), settings.end(), [](const Setting& a, const Setting& b) {
    return SendingOrder(a) < SendingOrder(b);
  });
}

// Gives back a profile only if nothing in the file was objected to, and throws Refused otherwise.
// The callers here run it before OpenClient, so a bad file costs no exchange with the radio. The
// consequence is the caller's phrase for what did not happen, put into the message.
CheckedProfile LoadProfile(const std::string& file, const std::string& consequence) {
  frequencies::ProfileFile read = frequencies::ReadProfile(file);
  if (const std::string refusal = LoadRefusal(file, read.load); !refusal.empty())
    throw Refused(refusal);
  CheckedProfile p;
  std::vector<protocol::Said> problems = std::move(read.problems);
  for (const protocol::Parameter& v : read.values) p.settings.push_back({v.key, v.value, v.parity});
  p.table.texts = std::move(read.table);
  p.table.path = file;
  p.table.sha256 = FileSha256(file);
  std::string refused;
  // Problems are gathered, not thrown one by one, so a single refusal names them together, each on
  // its own line.
  for (const protocol::Said& problem : problems) refused += "\n  " + problem.English();
  if (read.hasProfileSection) refused += CheckEntries(p.table);
  if (!refused.empty()) throw Refused(file + ": " + consequence + "; refused:" + refused);
  return p;
}

int Session::ReadProfile() {
  Need(0);
  if (!o_.out) throw UsageError("read-profile needs --out FILE");
  // The radio's time is not spent on a profile that cannot be kept.
  if (const std::string why = frequencies::ProfileSaveRefusal(*o_.out).English(); !why.empty())
    throw Refused("Unable to write to " + *o_.out + " (" + why + "); nothing was read");
  OpenClient();
  std::vector<std::pair<std::string, std::string>> parameters;
  Json result = Json::MakeObject({{"file", *o_.out}});
  std::string text;
  for (const std::string_view key : frequencies::kProfileKeys) {
    // A key without a reading is left out of the parameters, the result and the text alike.
    const std::optional<Setting> read = ReadSetting(std::string(key));
    if (!read) continue;
    parameters.emplace_back(read->key, ValueText(*read));
    read->AddTo(result);
    text += read->Text() + "\n";
  }
  const RadioTable read = ReadAll("reading");
  ChannelTable table;
  for (int n = 1; n <= ChannelTable::kChannels; ++n) {
    // Channels count from 1 and the radio's table from 0: channel 1 is read[0].
    const auto& bytes = read[static_cast<size_t>(n - 1)];
    // The same bytes give a channel's two texts; the flag must be the same in SetText and
    // FrequencyText, or the two would change places.
    table.SetText(n, true, FrequencyText(bytes, true));
    table.SetText(n, false, FrequencyText(bytes, false));
  }
  // The parameters and the table are moved away here, so the output further down is built from
  // result and text alone.
  const frequencies::ProfileContent content = frequencies::ProfileOfRadio(
      o_.port + " by radioset-cli " + RADIOSET_VERSION, std::move(parameters), std::move(table));
  const std::vector<std::string> unread = frequencies::UnreadableKeys();
  Json notRead = Json(Json::Array{});
  for (const std::string& key : unread) notRead.Push(key);
  result.Set("channels", ChannelTable::kChannels).Set("not_read", notRead);
  text += "channels: " + std::to_string(ChannelTable::kChannels) + "\n" + ListText(unread) +
          ": cannot be read from a radio, left out of " + *o_.out + "\n";
  try {
    frequencies::SaveProfile(*o_.out, content);
  } catch (const frequencies::IniWriteError& e) {
    Emit(result, text);  // what was read is not lost
    throw Refused(std::string(e.what()) + " (" + e.reason() +
                  "); what was read is on standard output");
  }
  // Reached only once the file is saved; the failure path has emitted the same output already, and
  // throws.
  Emit(result, text);
  return kDone;
}

// Adds its findings to the caller's result and text and returns kDone or kDifferences. It is
// called while the serial settings are still unsent, so it leaves them out.
int Session::VerifyProfile(const CheckedProfile& profile, Json& result, std::string& text) {
  int code = kDone;
  Json mismatches = Json(Json::Array{});
  for (const Setting& s : profile.settings) {
    // A setting that changes the line would still read as its old value here and show up as a
    // false mismatch. Values are compared by their text, as they are reported.
    const std::optional<Setting> read = s.ChangesLine() ? std::nullopt : ReadSetting(s.key);
    if (!read || read->Text() == s.Text()) continue;
    mismatches.Push(Json::MakeObject(
        {{"parameter", s.key}, {"written", ValueText(s)}, {"read", ValueText(*read)}}));
    text += s.key + ": written " + ValueText(s) + ", read " + ValueText(*read) + "\n";
  }
  int verified = 0;
  Json channels = VerifyAll(profile.table, verified);
  // Channel mismatches join those of the settings, so the code below depends on one list.
  for (size_t i = 0; i < channels.Size(); ++i) mismatches.Push(channels.At(i));
  result.Set("verified", verified).Set("mismatches", mismatches);
  text += "verified: " + std::to_string(verified) + " channels\n";
  if (mismatches.Size() > 0) {
    code = kDifferences;
    // Settings that differ have put their own lines into the text; the channels are added only if
    // some were not verified.
    if (verified != ChannelTable::kChannels) text += "mismatches: " + channels.Dump() + "\n";
  }
  return code;
}

// Sends the ordinary settings, then the channels, verifies both unless told not to, and changes
// the serial settings last. If any step throws, the user is told what the radio has taken so far
// and the exception goes on.
int Session::WriteProfile() {
  Need(1);
  const CheckedProfile profile = LoadProfile(o_.args[0]);
  RefuseLineChanges(profile.settings, true);
  OpenClient();
  // What went out, for a write cut short: each value the radio took, the channels.
  std::vector<std::string> taken;
  // Handed to WriteAll to be filled, and declared outside the try so that the handler can still
  // report a partial write.
  std::vector<int> written;
  Json result = Json::MakeObject({{"file", o_.args[0]}});
  std::string text;
  // Captures by reference, so each call tells the state at that moment; before the first channel
  // it ends in "no channel of" and the total.
  const auto note = [&] {
    std::vector<std::string> all = taken;
    all.push_back(ChannelsText(written) + " of " + std::to_string(ChannelTable::kChannels));
    return ListText(all);
  };
  int code = kDone;
  try {
    for (const Setting& s : profile.settings) {
      if (s.ChangesLine()) continue;
      s.Apply(Client());
      // Noted only after Apply returns, so a setting that failed is not listed as taken.
      taken.push_back(s.Text());
    }
    WriteAll(profile.table, written);
    text += "written: " + note() + "\n";
    // A mismatch sets the code the command ends with, but the serial settings below are still
    // sent.
    if (!o_.noVerify) code = VerifyProfile(profile, result, text);
    // The line last: the port follows the radio to it, and the radio must answer there.
    for (const Setting& s : profile.settings) {
      // Skips a serial setting that the open line already has. When Holds cannot tell,
      // value_or(false) counts it as not held and it is sent.
      if (!s.ChangesLine() || s.Holds(Client(), Client().Settings()).value_or(false)) continue;
      try {
        s.Apply(Client());
      } catch (const radio::NoAnswer& e) {
        // Thrown again as NoAnswer, so callers that tell failures apart by type see the same one,
        // now with where to look for the radio.
        throw radio::NoAnswer(std::string(e.what()) + "\n  the radio holds the rest of " +
                              o_.args[0] + " and may now be at " + ValueText(s) +
                              ": find it with radioset-cli -p " + o_.port + " detect");
      }
      taken.push_back(s.Text());
      text += s.Text() + ": the radio answers there\n";
    }
  } catch (...) {
    // A write cut short (Ctrl-C, a pulled plug, no answer): what the radio got so far.
    if (!o_.quiet) err_ << "radioset-cli: written before the stop: " << note() << "\n";
    throw;
  }
  Json settings = Json::MakeObject({});
  for (const Setting& s : profile.settings) s.AddTo(settings);
  // The settings are those of the whole profile, including a serial one skipped as already held;
  // written counts channels only.
  result.Set("settings", settings).Set("written", static_cast<int>(written.size()));
  Emit(result, text);
  return code;
}

// Only reads from the radio. Until the comparison is over, text holds nothing but differences,
// because its being empty is what decides the result.
int Session::DiffProfile() {
  Need(1);
  const CheckedProfile profile = LoadProfile(o_.args[0], "nothing was compared");
  OpenClient();
  Json differences = Json(Json::Array{});
  Json notCompared = Json(Json::Array{});
  std::string text, unasked;
  for (const Setting& s : profile.settings) {
    // Serial settings are compared here too, unlike in VerifyProfile, as nothing is waiting to be
    // sent.
    const std::optional<Setting> read = ReadSetting(s.key);
    if (!read) {
      notCompared.Push(s.key);
      // Kept apart from text, or a key the radio cannot report would count as a difference.
      unasked += (unasked.empty() ? "" : ", ") + s.key;
      continue;
    }
    if (read->Text() == s.Text()) continue;
    differences.Push(Json::MakeObject(
        {{"parameter", s.key}, {"radio", ValueText(*read)}, {"file", ValueText(s)}}));
    text += s.key + "  radio " + ValueText(*read) + "  file " + ValueText(s) + "\n";
  }
  AddDifferences(Compare(ReadAll("reading"), profile.table), differences, text);
  // Must come after AddDifferences, which adds the channels' lines, and before the closing lines
  // below, which would make the text non-empty in every case.
  const bool differ = !text.empty();
  if (!differ) text = "no differences\n";
  if (!unasked.empty()) text += unasked + ": not compared (a radio cannot report it)\n";
  Emit(Json::MakeObject({{"differences", differences}, {"not_compared", notCompared}}), text);
  return differ ? kDifferences : kDone;
}

}  // namespace cli
