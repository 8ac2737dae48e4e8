// Radio profiles in the window. 保存电台配置… reads every value the radio reports and saves them
// as a profile; 写入电台配置… checks a profile whole, reads the radio, shows what would change and
// asks (取消 by default), writes, reads back, and sends the radio's serial settings last, the port
// following the radio to them. One request at a time, each moved on by its answer as read-all
// is (HandleResponse hands the answers here), every wait bounded by the answer timer; the answers
// show in the controls as any read's do. The file form and the values' checks are the profile's
// and the parameters' own (frequencies/profile.hpp, protocol/parameters.hpp).
#include <map>
#include <variant>

#include "form.hpp"
#include "frequencies/codec.hpp"
#include "frequencies/profile.hpp"
#include "network_ports.hpp"
#include "platform.hpp"
#include "protocol/parameters.hpp"
#include "protocol/sequences.hpp"

using protocol::Overloaded;

namespace {

// Channels are numbered from 1 in steps, requests and messages, so each table access uses n - 1:
// channel 1 is row 0. A row holds eight wire bytes, transmit in the first four and receive in the
// last four.
constexpr int kChannels = frequencies::ChannelTable::kChannels;
using Table = std::array<std::array<uint8_t, 8>, kChannels>;

// What a step sends, and so which answer ProfileAnswer accepts for it. ReadFrequency and
// WriteFrequency use the step's channel, Set uses its parameter, and the rest need neither.
enum class Ask : uint8_t {
  ReadAirRate,
  ReadChannel,
  ReadPower,
  ReadFrequency,
  Set,
  WriteFrequency,
  Confirm
};
struct Step {
  Ask request;
  int channel = 0;
  protocol::Parameter parameter = {};
};

// Used for the first reading and again for the verify, so both fill the same places in ProfileRun
// and ProfileDifferences can compare either with the file.
std::vector<Step> ReadingSteps() {
  std::vector<Step> steps = {{Ask::ReadAirRate}, {Ask::ReadChannel}, {Ask::ReadPower}};
  for (int n = 1; n <= kChannels; ++n) steps.push_back({Ask::ReadFrequency, n});
  return steps;
}

// Gives one half of a channel's row as text: bytes 0 to 3 for transmit, 4 to 7 for receive.
// ProfileDifferences compares these texts and ProfileSave stores them.
QString FrequencyText(const std::array<uint8_t, 8>& bytes, bool transmit) {
  return QString::fromStdString(frequencies::FrequencyBytesToText(
      std::span<const uint8_t, 4>(bytes.data() + (transmit ? 0 : 4), 4)));
}

}  // namespace

// The state of one save or write, held from the first request to the closing message. It is shared
// so that ProfileAsked and ProfileStopped can keep it alive in a local copy while profileRun_ is
// cleared.
struct TForm1::ProfileRun {
  bool write = false;
  QString shown;     // the file as chosen
  std::string file;  // its name for the file layer
  // A save ends after Reading. A write goes on through Writing and Verifying, and enters Following
  // only when line is set.
  enum class Phase : uint8_t { Reading, Writing, Verifying, Following } phase = Phase::Reading;
  std::vector<Step> steps;
  // Index of the step whose answer is awaited. ProfileStep sends it without moving on;
  // ProfileAnswer advances it once the answer fits. When it equals steps.size() the phase is done.
  size_t at = 0;
  // What the radio reported (the reading, then the verify), by key.
  std::map<std::string, protocol::Parameter> radio;
  // Zeros until read. A reading phase completes only after each channel has answered, so the
  // comparisons made at its end see reported bytes throughout.
  Table radioTable{};
  // Write: the file's values and its table's wire bytes; its serial settings, when they change.
  std::vector<protocol::Parameter> values;
  Table fileTable{};
  // A copy of the entry in values that moves the radio to other serial settings. Writing leaves
  // such an entry out; it is sent in Following. Empty when the port already has the file's
  // settings.
  std::optional<protocol::Parameter> line;
  QStringList written;  // each value the radio took
  int channelsWritten = 0;
  // While this is set, ProfileStopped puts the run back instead of ending it, so a stop raised by
  // closing the port in ProfileFollowLine does not cost the run.
  bool following = false;  // the window itself reopens the port
};

namespace {

// Borrows the window's own label for the key; a key that matches none of the five named gets the
// frame head label.
QString NameOf(const TForm1& f, std::string_view key) {
  const LangKey k = key == "serial-rate" ? LangKey::txtSerialRate
                    : key == "air-rate"  ? LangKey::txtAirRate
                    : key == "channel"   ? LangKey::txtWorkChannel
                    : key == "power"     ? LangKey::txtPowerLevel
                    : key == "mode"      ? LangKey::txtWorkMode
                                         : LangKey::txtFrameHead;
  QString name = f.Lang(k).trimmed();
  // The label's colon goes because callers add their own separator, a colon in the list of
  // differences and a space in the list of written values.
  if (name.endsWith(QLatin1Char(':'))) name.chop(1);
  return name;
}

QString ValueOf(const TForm1& f, const protocol::Parameter& p) {
  // Levels count from 1 and the texts from 0, so level 1 shows kPowerTexts[0]. A level outside the
  // range falls through to the plain value text instead of indexing past the array.
  if (p.key == "power" && p.value >= 1 && p.value <= protocol::kPowerLevels)
    return QString::fromLatin1(protocol::kPowerTexts[static_cast<size_t>(p.value - 1)]);
  // A nonzero mode is the selector's first item and zero its second, the same mapping as in
  // ProfileShowWritten and in the work mode button's request.
  if (p.key == "mode") return f.ComboBox9->itemText(p.value ? 0 : 1);
  return QString::fromStdString(protocol::ValueText(p));
}

}  // namespace

void TForm1::SaveProfileItemClick(QObject*) {
  if (ProfileRunning()) return ShowMessage(ExtraText(ExtraKey::txtProfileBusy, LanguageIndex));
  if (RefusedWhileConnecting()) return;
  if (!YbCommDevice1->Active()) return ShowMessage(Lang(LangKey::txtOpenPortFirst));
  const std::optional<QString> chosen = seams_.chooseSaveFile(SaveDialog1Filter);
  if (!chosen) return;
  const std::string file = platform::FileNameOf(*chosen);
  // The radio's time is not spent on a profile that cannot be kept.
  if (const protocol::Said why = frequencies::ProfileSaveRefusal(file); !why.empty())
    return ShowMessage(ExtraText(ExtraKey::txtProfileSaveFailed, LanguageIndex)
                           .arg(*chosen, SaidText(why, LanguageIndex)));
  auto run = std::make_shared<ProfileRun>();
  run->shown = *chosen;
  run->file = file;
  run->steps = ReadingSteps();
  // Must be set before ProfileStep, which dereferences it, and only after the refusals above, so
  // that an early return leaves no run behind.
  profileRun_ = run;
  ProfileStep();
}

void TForm1::WriteProfileItemClick(QObject*) {
  if (ProfileRunning()) return ShowMessage(ExtraText(ExtraKey::txtProfileBusy, LanguageIndex));
  if (RefusedWhileConnecting()) return;
  if (!YbCommDevice1->Active()) return ShowMessage(Lang(LangKey::txtOpenPortFirst));
  const std::optional<QString> chosen = seams_.chooseOpenFile(OpenDialog1Filter);
  if (!chosen) return;
  // Stays local until the file has passed its checks; each refusal below just returns and the
  // half-filled run is dropped with nothing sent.
  auto run = std::make_shared<ProfileRun>();
  run->write = true;
  run->shown = *chosen;
  run->file = platform::FileNameOf(*chosen);
  const frequencies::ProfileFile p = frequencies::ReadProfile(run->file);
  if (const QString refused = LoadRefusalText(p.load, *chosen); !refused.isEmpty())
    return ShowMessage(refused);
  // Checked whole before anything is sent: the file's faults, then every entry by the write
  // check of a channel.
  QStringList faults;
  for (const protocol::Said& problem : p.problems) faults << SaidText(problem, LanguageIndex);
  // Without a profile section the channel entries are not checked here, and the table's bytes stay
  // zero.
  for (int n = 1; n <= kChannels && p.hasProfileSection; ++n) {
    for (const bool transmit : {true, false}) {
      if (!p.table.FromFile(n, transmit)) continue;  // named among the problems
      try {
        // Throws EntryError for an entry that cannot be sent. It is caught per entry, so one
        // message can list the faults of several channels. Checked bytes land in the row's half:
        // transmit of channel 3 goes to fileTable[2], bytes 0 to 3.
        const auto b = frequencies::CheckedFrequencyBytes(p.table.Text(n, transmit), transmit);
        std::copy(b.begin(), b.end(),
                  run->fileTable[static_cast<size_t>(n - 1)].begin() + (transmit ? 0 : 4));
      } catch (const frequencies::EntryError& e) {
        faults << (transmit ? QStringLiteral("TX") : QStringLiteral("RX")) + QString::number(n) +
                      QStringLiteral(": ") + SaidText(e.said(), LanguageIndex);
      }
    }
  }
  if (!faults.isEmpty())
    return ShowMessage(
        ExtraText(ExtraKey::txtProfileRefused, LanguageIndex)
            .arg(*chosen, QStringLiteral("\n  ") + faults.join(QStringLiteral("\n  "))));
  run->values = p.values;
  // Looks for serial settings that differ from the port's. The radio is being talked to at the
  // port's selectors, so a match there means nothing has to move and line stays empty.
  for (const protocol::Parameter& v : run->values) {
    if (!protocol::ChangesLine(v.key) ||
        (protocol::RateItemOf(v.value) == ItemIndex(ComboBox2) && v.parity == ItemIndex(ComboBox4)))
      continue;
    // A raw TCP port keeps its server's line settings: the radio would move where the port
    // cannot follow.
    if (!YbCommDevice1->SetsLineSettings())
      return ShowMessage(KeptLineText(serial::KeptLine::Change));
    run->line = v;
  }
  // A write starts with a reading too: the question to the operator lists what would change, which
  // needs the radio's present values.
  run->steps = ReadingSteps();
  profileRun_ = run;
  ProfileStep();
}

// Sends the request of the current step and returns; the answer comes later through HandleResponse
// to ProfileAnswer, which advances the index and calls this again. Past the last step,
// ProfilePhaseDone either ends the run or loads new steps and calls back here.
void TForm1::ProfileStep() {
  ProfileRun& r = *profileRun_;
  if (r.at == r.steps.size()) return ProfilePhaseDone();
  const Step& s = r.steps[r.at];
  using protocol::BuildDetect, protocol::BuildReadAirRate, protocol::BuildReadChannel,
      protocol::BuildReadPower, protocol::BuildWriteFrequency;
  switch (s.request) {
    case Ask::ReadAirRate:
      return SendTxFrame(BuildReadAirRate(TxFrame));
    case Ask::ReadChannel:
      return SendTxFrame(BuildReadChannel(TxFrame));
    case Ask::ReadPower:
      return SendTxFrame(BuildReadPower(TxFrame));
    case Ask::ReadFrequency:
      return RequestChannelFrequency(static_cast<uint8_t>(s.channel));
    case Ask::WriteFrequency: {
      const auto& b = r.fileTable[static_cast<size_t>(s.channel - 1)];
      return SendTxFrame(BuildWriteFrequency(TxFrame, static_cast<uint8_t>(s.channel),
                                             std::span<const uint8_t, 4>(b.data(), 4),
                                             std::span<const uint8_t, 4>(b.data() + 4, 4)));
    }
    case Ask::Confirm:
      return SendTxFrame(BuildDetect(TxFrame));
    case Ask::Set:
      break;
  }
  using namespace protocol;
  const Parameter& p = s.parameter;
  // Worked out for any parameter but used only by the two rates. The clamp keeps a negative item
  // from turning into a huge array index.
  const auto item = static_cast<size_t>(std::max(protocol::RateItemOf(p.value), 0));
  const auto byte = static_cast<uint8_t>(p.value);
  SendTxFrame(p.key == "serial-rate" ? BuildSetSerialRate(TxFrame, static_cast<int>(item), p.parity)
              : p.key == "air-rate"  ? BuildSetAirRate(TxFrame, kAirRateCodes[item])
              : p.key == "channel"   ? BuildSetChannel(TxFrame, byte)
              : p.key == "power"     ? BuildSetPower(TxFrame, byte)
              : p.key == "mode"      ? BuildSetWorkMode(TxFrame, p.value != 0)
                                     : BuildSetFrameHead(TxFrame, byte));
}

// Judges an answer against the awaited step, after HandleResponse has shown it in the controls. A
// fitting answer stores its data and moves the run on, a dropped package leaves it waiting, and
// any other answer stops it.
void TForm1::ProfileAnswer(const protocol::Answer& decoded) {
  ProfileRun& r = *profileRun_;
  if (r.at >= r.steps.size()) return;
  const Step& s = r.steps[r.at];
  namespace answer = protocol::answer;
  enum class Fit : uint8_t { Next, Wait, Misfit };
  const auto record = [&](const char* key, int value) {
    r.radio[key] = protocol::Parameter{key, value};
    return Fit::Next;
  };
  const Fit fit = std::visit(
      Overloaded{
          [&](const answer::AirRate& a) {
            // The item is tested before it indexes kRateValues. Storing the rate value instead of
            // the wire code lets ProfileDifferences compare it directly with the file's parameter.
            const int item = protocol::AirRateItemOf(a.code);
            if (s.request != Ask::ReadAirRate || item < 0) return Fit::Misfit;
            return record("air-rate", protocol::kRateValues[static_cast<size_t>(item)]);
          },
          [&](const answer::Channel& c) {
            return s.request == Ask::ReadChannel ? record("channel", c.channel) : Fit::Misfit;
          },
          [&](const answer::Power& p) {
            return s.request == Ask::ReadPower && p.Named() ? record("power", p.level)
                                                            : Fit::Misfit;
          },
          [&](const answer::Frequency& f) {
            // The answer must name the channel that was asked for; otherwise another channel's
            // frequencies would be stored in this row.
            if (s.request != Ask::ReadFrequency || f.channel != s.channel) return Fit::Misfit;
            r.radioTable[static_cast<size_t>(s.channel - 1)] = f.bytes;
            return Fit::Next;
          },
          [&](const answer::FrequencyWritten&) {
            if (s.request != Ask::WriteFrequency) return Fit::Misfit;
            ++r.channelsWritten;
            return Fit::Next;
          },
          [&](const answer::Ack&) {
            if (s.request == Ask::WriteFrequency) {
              ++r.channelsWritten;  // radios that answer a write with the plain acknowledgement
              return Fit::Next;
            }
            if (s.request != Ask::Set) return Fit::Misfit;
            // Noted only once acknowledged, so that ProfileStopped can tell the operator which
            // values the radio took before the run broke off.
            r.written << NameOf(*this, s.parameter.key) + QLatin1Char(' ') +
                             ValueOf(*this, s.parameter);
            return Fit::Next;
          },
          [&](const answer::Detect&) {
            return s.request == Ask::Confirm ? Fit::Next : Fit::Misfit;
          },
          [](const answer::Dropped&) { return Fit::Wait; },  // the answer timer still runs
      },
      decoded);
  if (fit == Fit::Wait) return;
  if (fit == Fit::Misfit)
    return ProfileStopped(ExtraText(ExtraKey::txtProfileUnexpected, LanguageIndex));
  // Taken before the index moves. In Following, step 0 sets the serial settings and step 1 is the
  // detect request; the port has to be reopened between them, so that the second goes out at the
  // new settings.
  const bool lineTaken = s.request == Ask::Set && protocol::ChangesLine(s.parameter.key);
  ++r.at;
  if (lineTaken) ProfileFollowLine();
  ProfileStep();
}

// The radio answered the new serial settings at the old ones and switches after its answer: the
// port follows it there, as the operator would with the port's selectors.
void TForm1::ProfileFollowLine() {
  ProfileRun& r = *profileRun_;
  r.following = true;
  SetItemIndex(ComboBox2, protocol::RateItemOf(r.line->value));
  SetItemIndex(ComboBox4, r.line->parity);
  ClosePort();
  OpenPort();
  r.following = false;
}

void TForm1::ProfileEnd(const QString& message) {
  // Cleared before the message, so that anything handled while it is on show finds no run. This
  // may destroy the run, so callers return at once and do not use their reference to it again.
  profileRun_.reset();
  ShowMessage(message);
}

// Stands for the radio's serial settings, which no request reads: a radio that answers is at the
// port's settings. An empty selector counts as item 0, which keeps the index valid.
protocol::Parameter TForm1::ProfilePortLine() const {
  return protocol::Parameter{
      "serial-rate", protocol::kRateValues[static_cast<size_t>(std::max(ItemIndex(ComboBox2), 0))],
      std::max(ItemIndex(ComboBox4), 0)};
}

// "\n  空中速率: 9600 → 4800" for each value and channel where the radio and the file differ.
QString TForm1::ProfileDifferences(bool unread) const {
  // With unread set, as for the question, values that cannot be read back are listed with "?" as
  // the old value. Without it they are left out, since neither the no-change test nor the verify
  // can judge them. An empty result means no difference was found.
  const ProfileRun& r = *profileRun_;
  QString list;
  for (const protocol::Parameter& v : r.values) {
    const bool readable = protocol::Readable(v.key);
    if (!readable && !unread) continue;
    const auto read = r.radio.find(v.key);  // a readable value the radio did not report: none
    const protocol::Parameter radio = v.key == "serial-rate"              ? ProfilePortLine()
                                      : readable && read != r.radio.end() ? read->second
                                                                          : protocol::Parameter{};
    if (readable && radio == v) continue;
    list += QStringLiteral("\n  ") + NameOf(*this, v.key) + QStringLiteral(": ") +
            (readable ? ValueOf(*this, radio) : QStringLiteral("?")) + QStringLiteral(" → ") +
            ValueOf(*this, v);
  }
  for (int n = 1; n <= kChannels; ++n) {
    for (const bool transmit : {true, false}) {
      const QString radio = FrequencyText(r.radioTable[static_cast<size_t>(n - 1)], transmit),
                    file = FrequencyText(r.fileTable[static_cast<size_t>(n - 1)], transmit);
      if (radio != file)
        list += QStringLiteral("\n  ") + (transmit ? QStringLiteral("TX") : QStringLiteral("RX")) +
                QString::number(n) + QStringLiteral(": ") + radio + QStringLiteral(" → ") + file;
    }
  }
  return list;
}

void TForm1::ProfileSave() {
  ProfileRun& r = *profileRun_;
  std::vector<std::pair<std::string, std::string>> parameters;
  // No reading step yields this one, so the port's settings are put in before the keys are
  // gathered.
  r.radio["serial-rate"] = ProfilePortLine();
  // The file's order follows kProfileKeys, not the map's; a key with no value in the map is left
  // out.
  for (const std::string_view key : frequencies::kProfileKeys)
    if (const auto v = r.radio.find(std::string(key)); v != r.radio.end())
      parameters.emplace_back(key, protocol::ValueText(v->second));
  frequencies::ChannelTable table;
  for (int n = 1; n <= kChannels; ++n) {
    for (const bool transmit : {true, false})
      table.SetText(
          n, transmit,
          FrequencyText(r.radioTable[static_cast<size_t>(n - 1)], transmit).toStdString());
  }
  // A failed save arrives as an exception, and both outcomes close the run through ProfileEnd. Its
  // message is built from the run before ProfileEnd clears it.
  try {
    frequencies::SaveProfile(
        r.file, frequencies::ProfileOfRadio(
                    ComboBox1->currentText().toStdString() + " by radioset " RADIOSET_VERSION,
                    std::move(parameters), std::move(table)));
  } catch (const frequencies::IniWriteError& e) {
    return ProfileEnd(ExtraText(ExtraKey::txtProfileSaveFailed, LanguageIndex)
                          .arg(r.shown, SaidText(e.said(), LanguageIndex)));
  }
  ProfileEnd(ExtraText(ExtraKey::txtProfileSaved, LanguageIndex).arg(r.shown));
}

// Returns true when writing may begin. After false the run has been ended here or elsewhere, so
// the caller must not touch its reference to it.
bool TForm1::ProfileAsked() {
  const ProfileRun& r = *profileRun_;
  const bool unread = std::any_of(r.values.begin(), r.values.end(),
                                  [](const auto& v) { return !protocol::Readable(v.key); });
  // At most a screen of changes: a whole new table is 64 lines.
  constexpr int kShownChanges = 12;
  QStringList lines = ProfileDifferences(true).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  const qsizetype more = lines.size() - kShownChanges;
  // One line over the limit is shown as it is, because the summary would take its place: 13
  // changes give 13 lines, while 14 give 12 and a line saying 2 more.
  if (more > 1) {
    lines = lines.mid(0, kShownChanges);
    lines << QStringLiteral("  ") +
                 ExtraText(ExtraKey::txtProfileMoreChanges, LanguageIndex).arg(more);
  }
  const QString question =
      ExtraText(ExtraKey::txtProfileQuestion, LanguageIndex)
          .arg(r.shown, QLatin1Char('\n') + lines.join(QLatin1Char('\n'))) +
      (unread ? QStringLiteral("\n\n") + ExtraText(ExtraKey::txtProfileUnasked, LanguageIndex)
              : QString());
  const auto run = profileRun_;  // the question's own event loop may end the run (a lost port)
  if (!seams_.ask ||
      !seams_.ask(question, ExtraText(ExtraKey::txtProfileWriteButton, LanguageIndex)) ||
      profileRun_ != run) {
    // Cleared only if it is still the run that was asked about; a run ended during the question is
    // already gone, and one started since is not this function's to end.
    if (profileRun_ == run) profileRun_.reset();
    return false;
  }
  return true;
}

// The controls a read cannot fill show what was written.
void TForm1::ProfileShowWritten() {
  for (const protocol::Parameter& v : profileRun_->values) {
    if (v.key == "mode") SetItemIndex(ComboBox9, v.value ? 0 : 1);
    if (v.key == "frame-head") Edit3->setText(QString::fromStdString(protocol::ValueText(v)));
    if (v.key == "serial-rate") {
      SetItemIndex(ComboBox6, protocol::RateItemOf(v.value));
      SetItemIndex(ComboBox8, v.parity);
    }
  }
}

// Each case either ends the run and returns, or sets the next phase and its steps and reaches the
// restart at the bottom.
void TForm1::ProfilePhaseDone() {
  ProfileRun& r = *profileRun_;
  using Phase = ProfileRun::Phase;
  switch (r.phase) {
    case Phase::Reading: {
      if (!r.write) return ProfileSave();
      // "No change" is claimed only if each value in the file can be read back. One that cannot
      // might differ unseen, so the operator is asked even when the readable values match.
      if (ProfileDifferences(false).isEmpty() &&
          std::all_of(r.values.begin(), r.values.end(),
                      [](const auto& v) { return protocol::Readable(v.key); }))
        return ProfileEnd(ExtraText(ExtraKey::txtProfileNoChange, LanguageIndex).arg(r.shown));
      if (!ProfileAsked()) return;
      r.phase = Phase::Writing;
      r.steps.clear();
      // Serial settings are held back: once they are taken the radio is no longer at the port's
      // settings, and the channel writes and the verify would go unanswered.
      for (const protocol::Parameter& v : r.values)
        if (!protocol::ChangesLine(v.key)) r.steps.push_back({Ask::Set, 0, v});
      for (int n = 1; n <= kChannels; ++n) r.steps.push_back({Ask::WriteFrequency, n});
      break;
    }
    case Phase::Writing:
      r.phase = Phase::Verifying;
      r.steps = ReadingSteps();
      break;
    case Phase::Verifying: {
      // Comes before the erase below, so that a serial-rate entry is still among the values shown.
      ProfileShowWritten();
      // The radio still has its old serial settings here, so leaving the new ones in the list
      // would make the comparison report them as a mismatch.
      if (r.line) r.values.erase(std::find(r.values.begin(), r.values.end(), *r.line));
      const QString mismatches = ProfileDifferences(false);
      // Ends the run before the serial settings are sent: a radio that did not keep the profile
      // stays reachable where the port is.
      if (!mismatches.isEmpty())
        return ProfileEnd(
            ExtraText(ExtraKey::txtProfileMismatch, LanguageIndex).arg(r.shown, mismatches));
      if (!r.line)
        return ProfileEnd(ExtraText(ExtraKey::txtProfileWritten, LanguageIndex).arg(r.shown));
      r.phase = Phase::Following;
      // The detect request after the change is the proof that radio and port meet at the new
      // settings; the run counts as written only when it is answered.
      r.steps = {{Ask::Set, 0, *r.line}, {Ask::Confirm}};
      break;
    }
    case Phase::Following:
      return ProfileEnd(ExtraText(ExtraKey::txtProfileWritten, LanguageIndex).arg(r.shown));
  }
  r.at = 0;
  ProfileStep();
}

void TForm1::ProfileStopped(const QString& why) {
  // Moved out first, so the messages below appear with no run in progress while the local copy
  // still supplies their text. A call with no run does nothing.
  const std::shared_ptr<ProfileRun> run = std::move(profileRun_);
  if (!run || run->following) {
    profileRun_ = run;
    return;
  }
  if (!run->write)
    return ShowMessage(ExtraText(ExtraKey::txtProfileReadStopped, LanguageIndex).arg(why));
  // The new serial settings taken, and no answer there.
  if (run->phase == ProfileRun::Phase::Following && run->at > 0)
    return ShowMessage(
        ExtraText(ExtraKey::txtProfileLineSilent, LanguageIndex).arg(ValueOf(*this, *run->line)));
  // Also reached when the serial settings request itself got no answer, as the index is then still
  // 0 in Following.
  QStringList written = run->written;
  // Channels are written in order from 1, one per answer, so the count is also the last channel
  // taken: after 5 answers the message gets 1 and 5.
  if (run->channelsWritten > 0)
    written
        << ExtraText(ExtraKey::txtProfileChannels, LanguageIndex).arg(1).arg(run->channelsWritten);
  ShowMessage(
      ExtraText(ExtraKey::txtProfileStopped, LanguageIndex)
          .arg(why, written.isEmpty() ? QStringLiteral("-") : written.join(QStringLiteral(", "))));
}
