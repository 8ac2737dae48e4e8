// Requests: each is built in TxFrame and sent with SendFrame.
#include "form.hpp"
#include "network_ports.hpp"
#include "protocol/text_to_int.hpp"
#include "serial/deadline.hpp"

using namespace protocol;

namespace {

uint8_t Low8(const QString& text) {
  return static_cast<uint8_t>(StrToInt(text.toStdString()) & 0xFF);
}

// Text typed into an editable selector that is none of its items: it names no value, and is
// never sent as one (an empty selector keeps its own meaning).
bool TypedNoItem(const QComboBox* box) {
  return !box->currentText().isEmpty() && ItemIndex(box) < 0;
}

}  // namespace

// A channel number that no request can carry is refused: its low eight bits would be another
// channel, and over the air they would move every radio in range to it.
uint8_t TForm1::TypedChannel(const QLineEdit* edit) const {
  const int32_t n = StrToInt(edit->text().toStdString());
  if (n < 1 || n > 255)
    throw ConversionError(
        ExtraText(ExtraKey::txtChannelOutOfRange, LanguageIndex).arg(n).toStdString());
  return static_cast<uint8_t>(n);
}

void TForm1::SendFrame(const uint8_t* buffer, int length) {
  if (!YbCommDevice1->Active() && YbCommDevice1->Opening() && length > 0) {
    FramesAwaitingOpen.emplace_back(buffer, buffer + length);  // a network port connecting
    return;
  }
  if (!YbCommDevice1->Active()) {
    ShowMessage(Lang(LangKey::txtOpenPortFirst));
    return;
  }
  StatusBar1->SetPanelText(2, QStringLiteral(" "));
  SerialLineAsked.reset();  // a new request: an earlier change's answer is no longer awaited
  YbCommDevice1->WritePackage(buffer, length);
  TracePackage(protocol::Direction::Sent, buffer, length);
  // A request the radio answers with a frame (not the wake burst, which is no frame).
  const bool answered = length > 3 && buffer[0] == protocol::kStart0 &&
                        buffer[1] == protocol::kStart1 &&
                        protocol::AnsweredWithAFrame(static_cast<protocol::RequestCode>(buffer[3]));
  if (!RssiMode && answered) {
    // The request's and the longest answer's line time, the quiet gap that ends the answer,
    // and a margin.
    constexpr int kLongestAnswer = static_cast<int>(protocol::kMaxFrameSize), kMarginMs = 500;
    const int baud = std::max(1200, serial::BaudValue(YbCommDevice1->Baud()));
    AnswerTimer->SetInterval(
        static_cast<int>(serial::LineTimeUs(length + kLongestAnswer, baud) / 1000) +
        YbCommDevice1->PackageInterval() + kMarginMs);
    AnswerTimer->SetEnabled(true);
  }
}

// No request reads the serial rate.
void TForm1::Button3Click(QObject*) {}

void TForm1::Button4Click(QObject*) {
  if (TypedNoItem(ComboBox6) || TypedNoItem(ComboBox8)) {
    ShowMessage(QStringLiteral("请选择"));
    return;
  }
  // A raw TCP port keeps its server's line settings: the radio would move where the port cannot
  // follow.
  if (YbCommDevice1->Active() && !YbCommDevice1->SetsLineSettings()) {
    ShowMessage(KeptLineText(serial::KeptLine::Change));
    return;
  }
  const int rate = ItemIndex(ComboBox6), parity = ItemIndex(ComboBox8);
  SendTxFrame(BuildSetSerialRate(TxFrame, rate, parity));
  if (YbCommDevice1->Active() && rate >= 0 && parity >= 0) SerialLineAsked = {rate, parity};
}

void TForm1::Button5Click(QObject*) {
  SetItemIndex(ComboBox7, -1);
  SendTxFrame(BuildReadAirRate(TxFrame));
}

void TForm1::Button6Click(QObject*) {
  // Without a chosen rate there is no code to send; the frame would carry a stale byte.
  const int item = ItemIndex(ComboBox7);
  if (item < 0) {
    ShowMessage(QStringLiteral("请选择"));
    return;
  }
  SendTxFrame(BuildSetAirRate(TxFrame, kAirRateCodes[static_cast<size_t>(item)]));
}

void TForm1::Button7Click(QObject*) {
  Edit1->setText(QString());
  SendTxFrame(BuildReadChannel(TxFrame));
}

void TForm1::Button8Click(QObject*) {
  SendTxFrame(BuildSetChannel(TxFrame, TypedChannel(Edit1)));
}

void TForm1::Button9Click(QObject*) {
  SendTxFrame(BuildSimple(TxFrame, RequestCode::cmdCarrierTest));
}

void TForm1::Button10Click(QObject*) {
  SendTxFrame(BuildSimple(TxFrame, RequestCode::cmdZeroOneTest));
}

void TForm1::Button12Click(QObject*) {
  if (TypedNoItem(ComboBox9)) {
    ShowMessage(QStringLiteral("请选择"));
    return;
  }
  SendTxFrame(BuildSetWorkMode(TxFrame, ItemIndex(ComboBox9) == 0));
}

void TForm1::Button17Click(QObject*) {
  SendTxFrame(BuildSimple(TxFrame, RequestCode::cmdReceiveTest));
  RssiMode = true;  // also when the send was refused
}

void TForm1::Button18Click(QObject*) {
  SendTxFrame(BuildSimple(TxFrame, RequestCode::cmdStopTest));
}
void TForm1::Button19Click(QObject*) {
  SendTxFrame(BuildSimple(TxFrame, RequestCode::cmdTrimUpFine));
}
void TForm1::Button20Click(QObject*) {
  SendTxFrame(BuildSimple(TxFrame, RequestCode::cmdTrimDownFine));
}
void TForm1::Button21Click(QObject*) {
  SendTxFrame(BuildTrimCoarse(TxFrame, true));
}
void TForm1::Button22Click(QObject*) {
  SendTxFrame(BuildTrimCoarse(TxFrame, false));
}

void TForm1::Button23Click(QObject*) {
  SetItemIndex(ComboBox10, -1);
  SendTxFrame(BuildReadPower(TxFrame));
}

void TForm1::Button24Click(QObject*) {
  if (ComboBox10->currentText().isEmpty() || TypedNoItem(ComboBox10)) {
    ShowMessage(QStringLiteral("请选择"));
    return;
  }
  SendTxFrame(BuildSetPower(TxFrame, static_cast<uint8_t>(ItemIndex(ComboBox10) + 1)));
}

void TForm1::Button25Click(QObject*) {
  SendTxFrame(BuildSetFrameHead(TxFrame, Low8(QStringLiteral("0x") + Edit3->text())));
}

void TForm1::Button26Click(QObject*) {
  Edit4->setText(QString());
  SendTxFrame(BuildReadChannel(TxFrame));
}

void TForm1::Button27Click(QObject*) {
  SendTxFrame(BuildSetChannel(TxFrame, TypedChannel(Edit4)));
}

void TForm1::ComboBox9Change(QObject*) {
  const bool enable = ItemIndex(ComboBox9) != 0;
  Edit3->setEnabled(enable);
  Button25->setEnabled(enable);
}
