// Radio detection: a scan over the 18 combinations of six rates and three parities.
#include "form.hpp"

namespace {

constexpr int kCombinations = 18;
constexpr int kScanPeriodMs = 800;
constexpr const char* kScanLabels[kCombinations] = {
    "1200  None ",  "1200  Odd ",  "1200  Even ",  "2400  None ",  "2400  Odd ",  "2400  Even ",
    "4800  None ",  "4800  Odd ",  "4800  Even ",  "9600  None ",  "9600  Odd ",  "9600  Even ",
    "19200  None ", "19200  Odd ", "19200  Even ", "38400  None ", "38400  Odd ", "38400  Even ",
};

}  // namespace

// A start index from a selector without a chosen item may lie outside the labels; its line then
// carries no label.
void TForm1::BuildScanLine() {
  const bool named = ScanIndex >= 0 && ScanIndex < kCombinations;
  ScanLine = (named ? QString::fromLatin1(kScanLabels[ScanIndex]) : QString()) +
             Lang(LangKey::txtDetectRadio);
}

void TForm1::Button2Click(QObject*) {
  if (!YbCommDevice1->Active()) {
    ShowMessage(Lang(LangKey::txtOpenPortFirst));
    return;
  }
  SendTxFrame(protocol::BuildDetect(TxFrame));
  Memo1->clear();
  Timer1->SetEnabled(false);
  Timer1->SetInterval(kScanPeriodMs);
  Timer1->SetEnabled(true);
  ScanCount = 0;
  ScanIndex = ItemIndex(ComboBox2) * 3 + ItemIndex(ComboBox4);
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
  if (ScanIndex > kCombinations - 1 || ScanIndex < 0) ScanIndex = 0;
  BuildScanLine();
  Memo1->AddLine(ScanLine);
  TraceEvent(ScanLine);
  SetItemIndex(ComboBox2, ScanIndex / 3);
  SetItemIndex(ComboBox4, ScanIndex % 3);
  ClosePort();
  OpenPort();
  // The detect request is built anew: another request sent during the scan may have replaced it.
  SendTxFrame(protocol::BuildDetect(TxFrame));
  ++ScanCount;
  if (ScanCount == kCombinations) {  // once: a stray step after it shows no second box
    Timer1->SetEnabled(false);
    ShowMessage(Lang(LangKey::txtDetectFailed));
  }
}
