// Over-the-air channel change: a request repeated every 200 ms, and a two-step stop.
#include "form.hpp"
#include "protocol/sequences.hpp"
#include "protocol/text_to_int.hpp"

namespace {

const QString kSend = QStringLiteral("发送");
const QString kStop = QStringLiteral("停止");
using protocol::kAirChangeStopSteps;

}  // namespace

bool TForm1::SendAirChannelChange() {
  if (RefusedWhileConnecting()) return false;
  if (!YbCommDevice1->Active()) {
    ShowMessage(Lang(LangKey::txtOpenPortFirst));
    return false;
  }
  SendTxFrame(protocol::BuildAirChangeChannel(TxFrame, TypedChannel(Edit5)));
  return true;
}

// Back to idle at once: with the port closed no stop step can be sent, and one report is enough.
void TForm1::StopAirChangeRepeat() {
  Timer3->SetEnabled(false);
  Button29->setText(kSend);
  Button1->setEnabled(true);
}

// As a click on "停止": the radio still needs the two steps that end the change.
void TForm1::BeginAirChangeStop() {
  Timer3->SetEnabled(false);
  Button29->setText(kSend);
  Timer4->SetInterval(kAirChangeStopSteps[0].afterMs);
  Timer4->SetEnabled(true);
  AirChangeStopStep = 1;
}

void TForm1::Button29Click(QObject*) {
  if (Button29->text() == kSend) {
    if (SendAirChannelChange()) {
      Timer4->SetEnabled(false);  // stop steps still due would go out in the middle of the repeat
      Timer3->SetEnabled(true);
      Button29->setText(kStop);
      Button1->setEnabled(false);
    }
    return;
  }
  BeginAirChangeStop();
}

void TForm1::Button28Click(QObject*) {
  if (SendAirChannelChange()) {
    // The cancelled second stop step would have enabled Button1; this start leaves it alone.
    if (Timer4->Enabled()) Button1->setEnabled(true);
    Timer4->SetEnabled(false);
    Timer3->SetEnabled(true);
  }
}

void TForm1::Timer3Timer(QObject*) {
  if (!YbCommDevice1->Active()) {
    StopAirChangeRepeat();
    ShowMessage(Lang(LangKey::txtOpenPortFirst));
    return;
  }
  try {
    SendAirChannelChange();
  } catch (const protocol::ConversionError&) {
    BeginAirChangeStop();  // before the error box, so no tick runs under it
    throw;
  }
}

// Each tick sends the stop step due and arms the next; after the last, Button1 is free again.
void TForm1::Timer4Timer(QObject*) {
  Timer4->SetEnabled(false);
  const size_t step = AirChangeStopStep == 1 ? 0 : 1;
  SendTxFrame(kAirChangeStopSteps[step].build(TxFrame));
  if (step + 1 < kAirChangeStopSteps.size()) {
    AirChangeStopStep = static_cast<uint8_t>(step + 2);
    Timer4->SetInterval(kAirChangeStopSteps[step + 1].afterMs);
    Timer4->SetEnabled(true);
    return;
  }
  Button1->setEnabled(true);
}

void TForm1::FormCloseQuery(QObject*, bool& CanClose) {
  if (Button29->text() == kStop) {
    ShowMessage(QStringLiteral("请停止空中改信道!!!"));
    CanClose = false;
  }
}
