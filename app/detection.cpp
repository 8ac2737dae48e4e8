// Radio detection: a scan over the 18 combinations of six rates and three parities.
#include "form.hpp"
#include "network_ports.hpp"
#include "protocol/sequences.hpp"
#include "serial/network.hpp"

namespace {

using protocol::kScanSteps;

}  // namespace

// A start index from a selector without a chosen item may lie outside the labels; its line then
// carries no label.
void TForm1::BuildScanLine() {
  const bool named = ScanIndex >= 0 && ScanIndex < kScanSteps;
  ScanLine = (named ? QString::fromStdString(protocol::ScanLabel(ScanIndex)) : QString()) +
             Lang(LangKey::txtDetectRadio);
}

void TForm1::Button2Click(QObject*) {
  if (RefusedWhileConnecting()) return;
  if (!YbCommDevice1->Active()) {
    ShowMessage(Lang(LangKey::txtOpenPortFirst));
    return;
  }
  if (!YbCommDevice1->SetsLineSettings()) {
    ShowMessage(KeptLineText(serial::KeptLine::Detect));
    return;
  }
  SendTxFrame(protocol::BuildDetect(TxFrame));
  Memo1->clear();
  Timer1->SetEnabled(false);
  Timer1->SetInterval(protocol::kScanStepMs);
  Timer1->SetEnabled(true);
  ScanCount = 0;
  ScanIndex = protocol::ScanStepOf(ItemIndex(ComboBox2), ItemIndex(ComboBox4));
  BuildScanLine();
  Memo1->AddLine(ScanLine);
  // Cleared after the send: the answer is handled only after this handler returns.
  RadioFound = false;
}

void TForm1::Timer1Timer(QObject*) {
  if (RadioFound) {
    Timer1->SetEnabled(false);
    return;
  }
  ++ScanIndex;
  if (ScanIndex > kScanSteps - 1 || ScanIndex < 0) ScanIndex = 0;
  BuildScanLine();
  Memo1->AddLine(ScanLine);
  TraceEvent(ScanLine);
  SetItemIndex(ComboBox2, protocol::ScanRateItem(ScanIndex));
  SetItemIndex(ComboBox4, protocol::ScanParityItem(ScanIndex));
  ClosePort();
  OpenPort();
  // The detect request is built anew: another request sent during the scan may have replaced it.
  SendTxFrame(protocol::BuildDetect(TxFrame));
  ++ScanCount;
  if (ScanCount == kScanSteps) {  // once: a stray step after it shows no second box
    Timer1->SetEnabled(false);
    ShowMessage(Lang(LangKey::txtDetectFailed));
  }
}
