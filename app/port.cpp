// Port setup: the serial group's choices become the device's settings; open and close.
#include <algorithm>
#include <iostream>
#include <sstream>

#include "form.hpp"
#include "serial/diagnosis.hpp"
#include "serial/errors.hpp"
#include "serial/network.hpp"
#include "serial/schemes.hpp"

namespace {

template <class Table, class T>
bool Pick(const Table& table, int index, T& out) {
  if (index < 0 || index >= static_cast<int>(std::size(table))) return false;
  out = table[static_cast<size_t>(index)];
  return true;
}

}  // namespace

QString TlsToolTip(const std::string& url, int language) {
  const std::optional<serial::TlsOptions> tls = serial::ReadPortName(url).tls;
  if (!tls) return {};
  const serial::TlsOptions& o = *tls;
  QString text =
      !o.fingerprint.empty()
          ? ExtraText(ExtraKey::txtTlsByPin, language).arg(QString::fromStdString(o.fingerprint))
      : !o.ca.empty() ? ExtraText(ExtraKey::txtTlsByCa, language).arg(QString::fromStdString(o.ca))
                      : ExtraText(ExtraKey::txtTlsBySystem, language);
  if (!o.cert.empty())
    text += QLatin1Char('\n') +
            ExtraText(ExtraKey::txtTlsClientCert, language).arg(QString::fromStdString(o.cert));
  return text;
}

void TForm1::ShowPortItems() {
  ComboBox1->clear();
  for (const serial::PortEntry& p : environment_.ports) {
    ComboBox1->addItem(QString::fromStdString(p.name));
    QString tip = QString::fromStdString(serial::PortToolTip(p));
    if (const QString tls = TlsToolTip(p.path, LanguageIndex); !tls.isEmpty())
      tip += QLatin1Char('\n') + tls;
    ComboBox1->setItemData(ComboBox1->count() - 1, tip, Qt::ToolTipRole);
  }
}

void TForm1::FillPortList() {
  ShowPortItems();
  SetItemIndex(ComboBox1, 0);
  if (environment_.ports.empty()) {
    ShowMessage(Lang(LangKey::txtNoPort));
    return;
  }
  YbCommDevice1->SetPortNo(serial::PortNumberOf(ComboBox1->currentText().toStdString()));
  ComboBox1->setToolTip(ComboBox1->itemData(0, Qt::ToolTipRole).toString());
}

QString TForm1::OpenFailureDetail(const serial::PortDiagnosis& d) const {
  if (d.device.empty() && d.said.empty()) return {};
  const auto text = [this](ExtraKey key) { return ExtraText(key, LanguageIndex); };
  QStringList lines;
  // A network port's failure in the window's language, the library's reason in it too; the
  // system's words as it gives them.
  QString reason = SaidText(d.said, LanguageIndex);
  if (d.failure != serial::NetworkFailure::None) {
    reason = FailureText(d.failure, LanguageIndex) +
             (reason.isEmpty()
                  ? QString()
                  : (LanguageIndex == 2 ? QStringLiteral(": ") : QStringLiteral("：")) + reason);
  }
  if (!d.device.empty() && !d.said.empty())
    lines << text(ExtraKey::txtDetailDevice).arg(QString::fromStdString(d.device), reason);
  else
    lines << (d.device.empty() ? reason : QString::fromStdString(d.device));
  if (d.gone) lines << text(ExtraKey::txtDetailGone);
  if (!d.group.empty())
    lines << text(ExtraKey::txtDetailPermission).arg(QString::fromStdString(d.group));
  if (d.ownerOnly) lines << text(ExtraKey::txtDetailOwnerOnly).arg(QString::fromStdString(d.owner));
  for (const serial::PortDiagnosis::Holder& h : d.holders)
    lines << text(ExtraKey::txtDetailHeldBy).arg(QString::fromStdString(h.name)).arg(h.pid);
  if (!d.insist.empty())
    lines << text(ExtraKey::txtDetailReaderHolds).arg(QString::fromStdString(d.insist));
  return lines.join(QLatin1Char('\n'));
}

void TForm1::RefreshPortList(std::vector<serial::PortEntry> ports) {
  const QString chosen = ComboBox1->currentText();
  environment_.ports = std::move(ports);
  if (environment_.livePorts) environment_.livePorts->Set(environment_.ports);
  ShowPortItems();  // the device keeps its port number: nothing is closed or opened
  const int index = ComboBox1->findText(chosen, Qt::MatchExactly | Qt::MatchCaseSensitive);
  SetItemIndex(ComboBox1, index);
  if (index < 0) ComboBox1->setEditText(chosen);  // gone for now; it may come back
  ComboBox1->setToolTip(index >= 0 ? ComboBox1->itemData(index, Qt::ToolTipRole).toString()
                                   : QString());
}

void TForm1::OpenPort() {
  protocol::LineRate rate{};
  if (Pick(protocol::kLineRates, ItemIndex(ComboBox2), rate)) {
    // every rate of the table has one
    YbCommDevice1->SetBaud(*serial::BaudRateOfValue(rate.bitsPerSecond));
    YbCommDevice1->SetPackageInterval(rate.packageGapMs);
  }
  int size = 0;
  if (Pick(protocol::kDataBits, ItemIndex(ComboBox3), size))
    YbCommDevice1->SetByteSize(static_cast<uint8_t>(size));
  serial::TParity parity{};
  if (Pick(serial::kRadioParities, ItemIndex(ComboBox4), parity)) YbCommDevice1->SetParity(parity);
  int stopBits = 0;
  if (Pick(protocol::kStopBits, ItemIndex(ComboBox5), stopBits))
    YbCommDevice1->SetStopBits(stopBits == 2 ? serial::TStopBits::sbTwoStopBit
                                             : serial::TStopBits::sbOneStopBit);
  if (YbCommDevice1->OpensAtOnce()) {
    try {
      YbCommDevice1->SetActive(true);
    } catch (const serial::CommError& e) {
      OpenFailed(e);
      return;
    }
    PortOpened();
    return;
  }
  // A network port: its connect and negotiation run off this thread; what is sent meanwhile
  // waits for the open (a scan step's detect request).
  // meanwhile the button cancels the connect.
  StatusBar1->SetPanelText(2, ExtraText(ExtraKey::txtConnecting, LanguageIndex));
  Button1->setText(ExtraText(ExtraKey::txtCancelConnect, LanguageIndex));
  YbCommDevice1->OpenInBackground([this](std::exception_ptr error) {
    Guarded([&] {
      StatusBar1->SetPanelText(2, QString());  // no longer connecting
      Button1->setText(Lang(LangKey::txtOpen));
      if (!error) return PortOpened();
      try {
        std::rethrow_exception(error);
      } catch (const serial::CommError& e) {
        OpenFailed(e);
      }
    });
  });
}

void TForm1::PortOpened() {
  Button1->setText(Lang(LangKey::txtClose));
  // A port that went away earlier is no longer the news once another one is open.
  if (StatusBar1->PanelText(2) == ExtraText(ExtraKey::txtPortDisconnected, LanguageIndex))
    StatusBar1->SetPanelText(2, QString());
  const QString settings = ComboBox2->currentText() + QLatin1Char(' ') + ComboBox3->currentText() +
                           QLatin1Char(' ') + ComboBox4->currentText() + QLatin1Char(' ') +
                           ComboBox5->currentText();
  TraceEvent(ExtraText(ExtraKey::txtTraceOpened, LanguageIndex)
                 .arg(QString::fromStdString(
                          serial::DevicePathOf(environment_.ports, YbCommDevice1->PortNo())),
                      settings));
  std::vector<std::vector<uint8_t>> waiting;
  waiting.swap(FramesAwaitingOpen);
  for (const auto& frame : waiting) SendFrame(frame.data(), static_cast<int>(frame.size()));
}

void TForm1::OpenFailed(const serial::CommError& e) {
  FramesAwaitingOpen.clear();
  // 通信记录 keeps every open that failed, with all that is known of it.
  TraceEvent(ExtraText(ExtraKey::txtTraceOpenFailed, LanguageIndex)
                 .arg(QString::fromUtf8(e.what()),
                      QString::fromStdString(e.Detail(protocol::LanguageOfIndex(LanguageIndex)))));
  const auto* untrusted = dynamic_cast<const serial::UntrustedServer*>(&e);
  if (untrusted != nullptr && OfferToTrust(*untrusted)) return;
  const auto* encrypted = dynamic_cast<const serial::EncryptedKey*>(&e);
  if (encrypted != nullptr && AskForPassphrase(*encrypted)) return;
  // The box keeps the service's words; what to do about them goes to its details and to
  // standard error.
  serial::PortDiagnosis diagnosis = serial::Diagnose(e);
  // The window pins a certificate its own way (below): the verdict without the command line's.
  if (untrusted != nullptr) diagnosis.said = untrusted->verdict();
  QString detail = OpenFailureDetail(diagnosis);
  if (untrusted != nullptr)
    detail +=
        QLatin1Char('\n') + ExtraText(ExtraKey::txtTrustFromEnvironment, LanguageIndex)
                                .arg(ComboBox1->currentText(),
                                     QString::fromStdString(untrusted->certificate().fingerprint));
  if (!detail.isEmpty())
    std::cerr << "radioset: " << ComboBox1->currentText().toStdString() << ": "
              << detail.simplified().toStdString() << std::endl;
  ShowMessage(QStringLiteral("错误类型: ") + QString::fromUtf8(e.what()), detail);
}

bool TForm1::OfferToTrust(const serial::UntrustedServer& e) {
  const int number = YbCommDevice1->PortNo();
  std::ostringstream ignored;  // both lists were checked when they were read
  for (const serial::PortEntry& o : serial::ParsePortOverrides(environment_.portOverrides, ignored))
    if (o.number == number) return false;  // RADIOSET_PORTS' entry wins and is not saved here
  std::vector<serial::PortEntry> saved =
      serial::ParsePortOverrides(environment_.savedPorts, ignored);
  const auto entry = std::find_if(saved.begin(), saved.end(), [&](const serial::PortEntry& s) {
    return s.number == number && serial::ReadPortName(s.path).canonical == e.device();
  });
  if (entry == saved.end()) return false;
  const std::optional<std::string> pinned =
      serial::PinnedPortName(entry->path, e.certificate().fingerprint);
  if (!pinned) return false;
  const serial::CertificateFacts& c = e.certificate();
  const auto q = [](const std::string& s) { return QString::fromStdString(s); };
  const std::string server = serial::ReadPortName(entry->path).where + " (" + entry->name + ")";
  const QString question = ExtraText(ExtraKey::txtTrustQuestion, LanguageIndex)
                               .arg(q(server), q(c.subject), q(c.issuer), q(c.notBefore),
                                    q(c.notAfter), q(c.fingerprint));
  if (!seams_.ask || !seams_.ask(question, ExtraText(ExtraKey::txtTrustButton, LanguageIndex)))
    return true;  // the question said why it did not open; nothing is pinned
  entry->path = *pinned;
  std::vector<serial::PortEntry> ports = environment_.ports;
  for (serial::PortEntry& p : ports)
    if (p.number == number) p.path = entry->path;
  SaveNetworkPorts(saved);
  RefreshPortList(std::move(ports));  // the open below finds the pinned entry at once
  OpenPort();
  return true;
}

// An encrypted client key: its passphrase is asked for in a password box and kept in memory for
// this run, never saved; one that does not open the key is forgotten, and the failure shown.
bool TForm1::AskForPassphrase(const serial::EncryptedKey& e) {
  if (e.passphraseGiven()) {
    serial::KeepPassphrase(e.device(), {});
    return false;
  }
  if (!seams_.askSecret) return false;
  const std::optional<QString> typed = seams_.askSecret(
      ExtraText(ExtraKey::txtKeyPassphrase, LanguageIndex).arg(ComboBox1->currentText()));
  if (!typed) return true;  // closed: the question said why it did not open
  if (typed->isEmpty()) return false;
  serial::KeepPassphrase(e.device(), typed->toStdString());
  OpenPort();
  return true;
}

void TForm1::ClosePort() {
  // A profile's run ends with the port, but for the reopen that follows the radio's new line.
  if (ProfileRunning()) ProfileStopped(ExtraText(ExtraKey::txtTraceClosed, LanguageIndex));
  const bool wasOpen = YbCommDevice1->Active();
  const bool wasConnecting = YbCommDevice1->Opening();
  FramesAwaitingOpen.clear();
  YbCommDevice1->SetActive(false);  // also cancels an open under way
  Button1->setText(Lang(LangKey::txtOpen));
  if (wasOpen) TraceEvent(ExtraText(ExtraKey::txtTraceClosed, LanguageIndex));
  if (wasConnecting) {
    StatusBar1->SetPanelText(2, ExtraText(ExtraKey::txtConnectCancelled, LanguageIndex));
    TraceEvent(ExtraText(ExtraKey::txtConnectCancelled, LanguageIndex));
  }
}

bool TForm1::RefusedWhileConnecting() {
  if (YbCommDevice1->Active() || !YbCommDevice1->Opening()) return false;
  ShowMessage(ExtraText(ExtraKey::txtStillConnecting, LanguageIndex));
  return true;
}

void TForm1::Button1Click(QObject*) {
  if (YbCommDevice1->Active() || YbCommDevice1->Opening())
    ClosePort();
  else
    OpenPort();
}

void TForm1::ComboBox1Change(QObject*) {
  ClosePort();
  const int index = ItemIndex(ComboBox1);
  const QString text = index >= 0 ? ComboBox1->itemText(index) : QString();
  YbCommDevice1->SetPortNo(serial::PortNumberOf(text.toStdString()));
  ComboBox1->setToolTip(index >= 0 ? ComboBox1->itemData(index, Qt::ToolTipRole).toString()
                                   : QString());
}

void TForm1::ComboBox2Change(QObject*) {
  ClosePort();
  OpenPort();
}

// The device disappeared (adapter pulled, line hung up): it is closed once, as by the operator.
// A running scan or over-the-air repeat ends with it: every further step would only reopen a
// device that is gone, each with its own boxes.
void TForm1::LineLost() {
  if (YbCommDevice1->Active()) return;  // already reopened since
  if (ProfileRunning()) ProfileStopped(ExtraText(ExtraKey::txtPortDisconnected, LanguageIndex));
  ClosePort();
  StatusBar1->SetPanelText(2, ExtraText(ExtraKey::txtPortDisconnected, LanguageIndex));
  TraceEvent(ExtraText(ExtraKey::txtPortDisconnected, LanguageIndex));
  Timer1->SetEnabled(false);
  if (Timer3->Enabled()) StopAirChangeRepeat();
}
