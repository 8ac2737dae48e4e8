// The 32-channel frequency table: its 64 edits, one channel's read and write, and the read-all
// and write-all sequences that each answer moves on by one channel.
#include "form.hpp"
#include "frequencies/channel_table.hpp"
#include "frequencies/codec.hpp"
#include "protocol/text_to_int.hpp"

namespace {

// One past the last channel of the lower half. The advance steps test for equality after adding
// one, so a run from 1 ends when the cursor goes from 16 to 17.
constexpr uint8_t kFirstHalfEnd = 17;
constexpr uint8_t kSecondHalfEnd = 33;

}  // namespace

// Found by name in the channel's group: a name containing "TxEdit" (or "RxEdit") whose rest,
// from the seventh character on, reads as the channel number.
QLineEdit* TForm1::FrequencyEdit(bool transmit, int channel) const {
  QGroupBox* group = channel <= 16 ? GroupBox5 : GroupBox6;
  const QString kind = transmit ? QStringLiteral("TxEdit") : QStringLiteral("RxEdit");
  for (QLineEdit* edit : group->findChildren<QLineEdit*>()) {
    const QString name = edit->objectName();
    int32_t n = 0;
    // Both kinds are six characters long, so mid(6) leaves the number: "TxEdit12" gives 12. A rest
    // that is not a number is skipped.
    if (name.contains(kind) && protocol::TryStrToInt(name.mid(6).toStdString(), n) &&
        n == channel) {
      return edit;
    }
  }
  return nullptr;
}

void TForm1::ShowChannelFrequency(uint8_t channel, const uint8_t* bytes) {
  QLineEdit* tx = FrequencyEdit(true, channel);
  QLineEdit* rx = FrequencyEdit(false, channel);
  // Both edits must exist before either is written, so a channel never shows half of a pair.
  if (tx == nullptr || rx == nullptr) return;
  // The caller must supply eight readable bytes: the first four are the transmit frequency, the
  // next four the receive frequency.
  tx->setText(QString::fromStdString(
      frequencies::FrequencyBytesToText(std::span<const uint8_t, 4>(bytes, 4))));
  rx->setText(QString::fromStdString(
      frequencies::FrequencyBytesToText(std::span<const uint8_t, 4>(bytes + 4, 4))));
}

void TForm1::RequestChannelFrequency(uint8_t channel) {
  SendTxFrame(protocol::BuildReadFrequency(TxFrame, channel));
}

void TForm1::WriteChannelFrequency(uint8_t channel) {
  const QString n = QString::number(channel);
  const auto textOf = [&](bool transmit) {
    QLineEdit* edit = FrequencyEdit(transmit, channel);
    // A missing edit counts as empty text and goes through the same check as a typed entry.
    return edit ? edit->text().toStdString() : std::string();
  };
  frequencies::FrequencyPair bytes;
  try {
    bytes = frequencies::CheckedFrequencyPair(textOf(true), textOf(false));
  } catch (const frequencies::EntryError& e) {
    if (e.fault() != frequencies::EntryFault::OutOfRange) throw;  // the error box
    ShowMessage(QStringLiteral("第") + n +
                (e.transmit() ? QStringLiteral("信道发射频率超出允许范围！")
                              : QStringLiteral("信道接收频率超出允许范围！")));
    // Nothing has been sent at this point, so the radio gets neither frequency of a refused pair.
    return;
  }
  SendTxFrame(protocol::BuildWriteFrequency(TxFrame, channel, bytes.tx, bytes.rx));
  StatusBar1->SetPanelText(2, QStringLiteral("设置第") + n + QStringLiteral("信道频率"));
}

static void ClearGroupEdits(QGroupBox* group) {
  for (QLineEdit* edit : group->findChildren<QLineEdit*>()) {
    if (edit->objectName().contains(QStringLiteral("Edit"))) edit->setText(QString());
  }
}

void TForm1::Button13Click(QObject*) {
  ClearGroupEdits(GroupBox5);
  // Set before the request, because ReadAllAdvance counts on from this value.
  ReadChannelCursor = 1;
  RequestChannelFrequency(ReadChannelCursor);
}

void TForm1::Button15Click(QObject*) {
  ClearGroupEdits(GroupBox6);
  // Equals kFirstHalfEnd, yet the run does not stop at once: the first advance already makes it
  // 18, and 33 ends it.
  ReadChannelCursor = 17;
  RequestChannelFrequency(ReadChannelCursor);
}

void TForm1::Button14Click(QObject*) {
  WriteChannelCursor = 1;
  WritingAllFrequencies = true;
  WriteChannelFrequency(WriteChannelCursor);
}

void TForm1::Button16Click(QObject*) {
  WriteChannelCursor = 17;
  WritingAllFrequencies = true;
  WriteChannelFrequency(WriteChannelCursor);
}

void TForm1::ReadAllAdvance() {
  ++ReadChannelCursor;
  // The cursor stays on the end value and no request follows, which ends the chain.
  if (ReadChannelCursor == kFirstHalfEnd || ReadChannelCursor == kSecondHalfEnd) return;
  RequestChannelFrequency(ReadChannelCursor);
}

// Sends the next channel of a write-all run. With clearsFlagAtEnd false, WritingAllFrequencies is
// left as it was after the last channel.
void TForm1::WriteAllAdvance(bool clearsFlagAtEnd) {
  ++WriteChannelCursor;
  if (WriteChannelCursor == kFirstHalfEnd || WriteChannelCursor == kSecondHalfEnd) {
    if (clearsFlagAtEnd) WritingAllFrequencies = false;
    return;
  }
  WriteChannelFrequency(WriteChannelCursor);
}
