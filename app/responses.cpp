// Answers: one package per notification, the line-error gate, and the response decoder.
#include "form.hpp"
#include "serial/settings.hpp"

using protocol::ResponseCode;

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
  const auto response = protocol::ParseResponse(package, length);
  if (!response) return;
  // Byte 4 on: a short frame's checksum stands there, as on the wire; never past the package.
  const auto value = [&](int i) -> int { return 4 + i < length ? package[4 + i] : -1; };
  switch (static_cast<ResponseCode>(response->code)) {
    case ResponseCode::rspAck:
      StatusBar1->SetPanelText(2, Lang(LangKey::txtCommandOk));
      if (WritingAllFrequencies) WriteAllAdvance(true);
      break;
    case ResponseCode::rspAirRate: {
      const int item = value(0) < 0 ? -1 : protocol::AirRateItemOf(static_cast<uint8_t>(value(0)));
      if (item >= 0) SetItemIndex(ComboBox7, item);
      break;
    }
    case ResponseCode::rspChannel:
      if (value(0) < 0) break;
      Edit1->setText(QString::number(value(0)));
      Edit4->setText(QString::number(value(0)));
      break;
    case ResponseCode::rspDetect:
      if (RadioFound) break;
      RadioFound = true;
      Memo1->AddLine(Lang(LangKey::txtRadioDetected));
      SetItemIndex(ComboBox6, ItemIndex(ComboBox2));
      SetItemIndex(ComboBox8, ItemIndex(ComboBox4));
      break;
    case ResponseCode::rspPower: {
      const int level = value(0);
      SetItemIndex(ComboBox10, level >= 1 && level <= protocol::kPowerLevels ? level - 1 : -1);
      break;
    }
    case ResponseCode::rspFrequencyWritten:
      WriteAllAdvance(false);
      break;
    case ResponseCode::rspFrequency:
      // A frame shorter than channel plus eight frequency bytes would be read past its end.
      if (response->values.size() < 9) break;
      ShowChannelFrequency(response->values[0], response->values.data() + 1);
      ReadAllAdvance();
      break;
  }
}
