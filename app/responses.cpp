// Answers: one package per notification, the line-error gate, and the response decoder.
#include <algorithm>
#include <variant>

#include "form.hpp"
#include "protocol/decode.hpp"
#include "serial/settings.hpp"

using protocol::Overloaded;

void TForm1::YbCommDevice1Package(QObject*, uint32_t NotifyType) {
  const int n = YbCommDevice1->ReadPackage(PackageBuffer.data(), kPackageBufferSize);
  if (NotifyType & serial::events::kLineError) IgnoreInput = true;
  TracePackage(protocol::Direction::Received, PackageBuffer.data(), n, IgnoreInput);
  Timer2->SetEnabled(false);
  Timer2->SetInterval(300);
  Timer2->SetEnabled(true);
  if (n <= 0 || IgnoreInput) return;
  HandleResponse(PackageBuffer.data(), n);
}

void TForm1::YbCommDevice1CommNotify(QObject*, uint32_t) {}

void TForm1::Timer2Timer(QObject*) {
  IgnoreInput = false;
  Timer2->SetEnabled(false);
}

void TForm1::HandleResponse(const uint8_t* package, int length) {
  if (RssiMode) {
    for (int i = 0; i < length; ++i) Memo1->AddLine(QStringLiteral("RSSI:%1").arg(package[i]));
  }
  namespace answer = protocol::answer;
  const auto bytes = std::span<const uint8_t>(package, static_cast<size_t>(std::max(length, 0)));
  const protocol::Answer decoded = protocol::Decode(bytes);
  if (const auto* dropped = std::get_if<answer::Dropped>(&decoded)) {
    if (!RssiMode)
      TraceEvent(ExtraText(ExtraKey::txtTraceDropped, LanguageIndex)
                     .arg(QString::fromStdString(dropped->Text())));
  } else {
    AnswerTimer->SetEnabled(false);  // answered
  }
  std::visit(
      Overloaded{
          [&](const answer::Ack&) {
            StatusBar1->SetPanelText(2, Lang(LangKey::txtCommandOk));
            if (SerialLineAsked && !ProfileRunning()) {
              // The radio speaks the new line from now on; the port is still at the old one.
              Memo1->AddLine(ExtraText(ExtraKey::txtRadioLineNow, LanguageIndex)
                                 .arg(ComboBox2->itemText(SerialLineAsked->first),
                                      ComboBox4->itemText(SerialLineAsked->second)));
              SerialLineAsked.reset();
            }
            if (WritingAllFrequencies && !ProfileRunning()) WriteAllAdvance(true);
          },
          [&](const answer::AirRate& a) {
            SetItemIndex(ComboBox7, protocol::AirRateItemOf(a.code));
          },
          [&](const answer::Channel& c) {
            Edit1->setText(QString::number(c.channel));
            Edit4->setText(QString::number(c.channel));
          },
          [&](const answer::Detect&) {
            if (RadioFound) return;
            RadioFound = true;
            Memo1->AddLine(Lang(LangKey::txtRadioDetected));
            SetItemIndex(ComboBox6, ItemIndex(ComboBox2));
            SetItemIndex(ComboBox8, ItemIndex(ComboBox4));
          },
          [&](const answer::Power& p) { SetItemIndex(ComboBox10, p.Named() ? p.level - 1 : -1); },
          [&](const answer::FrequencyWritten&) {
            if (!ProfileRunning()) WriteAllAdvance(false);
          },
          [&](const answer::Frequency& f) {
            ShowChannelFrequency(f.channel, f.bytes.data());
            if (!ProfileRunning()) ReadAllAdvance();
          },
          [](const answer::Dropped&) {},
      },
      decoded);
  // A profile's run moves on by its answers, in place of read-all and write-all.
  if (ProfileRunning()) ProfileAnswer(decoded);
}

// A request got no valid answer within its time (a wrong rate, a radio still streaming RSSI,
// a package the line-error gate dropped): said in the status bar and the trace. A scan says
// nothing here: its steps that get no answer are its way.
void TForm1::AnswerTimerTimer(QObject*) {
  AnswerTimer->SetEnabled(false);
  SerialLineAsked.reset();
  if (ProfileRunning()) ProfileStopped(ExtraText(ExtraKey::txtNoAnswer, LanguageIndex));
  if (!YbCommDevice1->Active() || Timer1->Enabled()) return;
  StatusBar1->SetPanelText(2, ExtraText(ExtraKey::txtNoAnswer, LanguageIndex));
  TraceEvent(ExtraText(ExtraKey::txtNoAnswer, LanguageIndex));
}
