// Menu 工具 › 网络端口…: the dialog, and the saved list written to the user's settings by a
// worker thread, so that a slow or locked settings file never holds up the window.
#include "network_ports.hpp"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <mutex>
#include <sstream>

#include "form.hpp"
#include "port_watcher.hpp"
#include "serial/network.hpp"
#include "serial/schemes.hpp"

// Lets the user edit the saved network ports in a dialog, checks the rows, and stores the accepted
// list. The table holds the saved rows first, counted by savedRows_, and the read-only rows from
// the environment below them. Check turns the saved rows into a Review of entries, first fault and
// warnings, and Show displays it; accept closes the dialog only when there is no fault.
// SaveNetworkPorts then updates the settings in memory, lists the ports again and has a worker
// thread write the file. The writers share a mutex and a counter, so an older list cannot
// overwrite a newer one.
QString SchemePrefix(bool setsLineSettings, bool tls) {
  const std::string_view prefix = serial::NetworkSchemeRow(setsLineSettings, tls).prefix;
  // A string_view need not end in a zero, so its length is passed along.
  return QString::fromUtf8(prefix.data(), static_cast<qsizetype>(prefix.size()));
}

// The refusal names the device behind the port number now chosen, looked up in the environment's
// port list. The final true asks for a full sentence.
QString TForm1::KeptLineText(serial::KeptLine asked) const {
  return SaidText(serial::KeptLineRefusal(
                      asked, serial::DevicePathOf(environment_.ports, YbCommDevice1->PortNo())),
                  LanguageIndex, true);
}

namespace {

// Each call makes a new item, which the table owns once setItem has received it.
QTableWidgetItem* Cell(const std::string& text) {
  return new QTableWidgetItem(QString::fromStdString(text));
}

}  // namespace

NetworkPortsDialog::NetworkPortsDialog(QWidget* owner, int language,
                                       const std::vector<serial::PortEntry>& saved,
                                       const std::vector<serial::PortEntry>& fromEnvironment,
                                       std::vector<serial::PortEntry> listed)
    : QDialog(owner),
      language_(language),
      listed_(std::move(listed)),
      fromEnvironment_(fromEnvironment) {
  setObjectName("NetworkPortsDialog");
  setWindowTitle(Text(ExtraKey::txtNetworkPortsTitle));
  // Filled before itemChanged is connected, so that building the rows does not start a check for
  // each cell.
  MakeTable(saved);
  QDialogButtonBox* buttons = MakeButtons();
  QLabel* hint = MakeLabels();
  // Connected after MakeLabels, because Show writes to the two message labels.
  connect(table_, &QTableWidget::itemChanged, this, [this] { Show(Check()); });
  LayOut(buttons, hint);
  // Shows the warnings for the list as it was saved, before anything is edited.
  Show(Check());
}

void NetworkPortsDialog::MakeTable(const std::vector<serial::PortEntry>& saved) {
  table_ = new QTableWidget(0, 2, this);
  table_->setHorizontalHeaderLabels(
      {Text(ExtraKey::txtNetworkPortColumn), Text(ExtraKey::txtNetworkAddressColumn)});
  table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->verticalHeader()->hide();
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  for (const serial::PortEntry& e : saved) {
    const int row = table_->rowCount();
    table_->insertRow(row);
    table_->setItem(row, 0, Cell(e.name));
    table_->setItem(row, 1, Cell(e.path));
    table_->item(row, 1)->setToolTip(TlsToolTip(e.path, language_));
  }
  // The border between the two kinds of rows: below this number they can be edited and are saved,
  // from it on they come from the environment. It has to be taken between the two loops, and
  // AddRow and RemoveRow keep it up to date.
  savedRows_ = table_->rowCount();
  for (const serial::PortEntry& e : fromEnvironment_) {
    const int row = table_->rowCount();
    table_->insertRow(row);
    for (int column = 0; column < 2; ++column) {
      QTableWidgetItem* cell = Cell(column == 0 ? e.name : e.path);
      cell->setFlags(Qt::ItemIsEnabled);  // shown, neither editable nor selectable
      cell->setForeground(palette().brush(QPalette::Disabled, QPalette::Text));
      const QString tls = TlsToolTip(e.path, language_);
      // The source comes first; the TLS text follows on a second line only where the address has
      // one.
      cell->setToolTip(Text(ExtraKey::txtNetworkFromEnvironment) +
                       (tls.isEmpty() ? QString() : QLatin1Char('\n') + tls));
      table_->setItem(row, column, cell);
    }
  }
}

QDialogButtonBox* NetworkPortsDialog::MakeButtons() {
  add_ = new QPushButton(Text(ExtraKey::txtNetworkAdd), this);
  remove_ = new QPushButton(Text(ExtraKey::txtNetworkRemove), this);
  connect(add_, &QPushButton::clicked, this, &NetworkPortsDialog::AddRow);
  connect(remove_, &QPushButton::clicked, this, &NetworkPortsDialog::RemoveRow);
  auto* buttons = new QDialogButtonBox(this);
  // The language table's own OK and Cancel.
  ok_ = buttons->addButton(LangText(LangKey::txtOk, language_), QDialogButtonBox::AcceptRole);
  cancel_ =
      buttons->addButton(LangText(LangKey::txtCancel, language_), QDialogButtonBox::RejectRole);
  ok_->setDefault(true);
  // Leads to this class's accept, which can refuse and leave the dialog open.
  connect(buttons, &QDialogButtonBox::accepted, this, &NetworkPortsDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &NetworkPortsDialog::reject);
  return buttons;
}

QLabel* NetworkPortsDialog::MakeLabels() {
  // The rows by what their lines do: the server's line set by us, or kept as the server has it.
  // The TLS options from the library's list of them, each file named in the window's language.
  const std::string between = language_ == 2 ? "  ?" : "\u3000?";
  // The question mark opens the first option and the separator brings one for each that follows.
  // English puts ordinary spaces before it, the Chinese texts a full-width space.
  QString options = QLatin1Char('?') + QString::fromStdString(serial::TlsOptionsUsage(between));
  // Replaces each occurrence of the placeholder, so an option name containing FILE in capitals
  // would be changed as well.
  options.replace(QStringLiteral("FILE"), Text(ExtraKey::txtOptionFile));
  // Passing the five texts in one call fills the places in a single pass, so a percent sign inside
  // an inserted text is not taken for another place. The prefixes go in as line set by us, then
  // line kept, first without TLS and then with it.
  auto* hint = new QLabel(Text(ExtraKey::txtNetworkHint)
                              .arg(SchemePrefix(true, false), SchemePrefix(false, false),
                                   SchemePrefix(true, true), SchemePrefix(false, true), options),
                          this);
  hint->setWordWrap(true);
  problem_ = new QLabel(this);
  problem_->setWordWrap(true);
  problem_->setStyleSheet("color: #b00000");
  // A hidden label takes no room in the layout. Show brings this one and the warning out when they
  // have a text.
  problem_->hide();
  warning_ = new QLabel(this);
  warning_->setWordWrap(true);
  warning_->setStyleSheet("color: #8a5a00");
  warning_->hide();
  return hint;
}

void NetworkPortsDialog::LayOut(QDialogButtonBox* buttons, QLabel* hint) {
  auto* edits = new QHBoxLayout;
  edits->addWidget(add_);
  edits->addWidget(remove_);
  edits->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(table_);
  layout->addLayout(edits);
  layout->addWidget(hint);
  layout->addWidget(problem_);
  layout->addWidget(warning_);
  layout->addWidget(buttons);
  // As wide as the longest address (a pinned fingerprint is long) and as tall as the rows, five
  // at least and ten at most, within the screen: no scroll bar for what fits on it.
  const QFontMetrics metrics = table_->fontMetrics();
  // Environment rows count as well, since their addresses share the column.
  int addressWidth = 0;
  for (int row = 0; row < table_->rowCount(); ++row) {
    if (const QTableWidgetItem* cell = table_->item(row, 1))
      addressWidth = std::max(addressWidth, metrics.horizontalAdvance(cell->text()));
  }
  constexpr int kCellPadding = 16;
  // Padding for each of the two columns, the frame on both sides, and room for the vertical scroll
  // bar even while it is not shown.
  const int tableWidth = table_->horizontalHeader()->sectionSizeHint(0) + addressWidth +
                         2 * kCellPadding + 2 * table_->frameWidth() +
                         table_->verticalScrollBar()->sizeHint().width();
  // Two rows still get the height of five; fourteen get the height of ten and scroll.
  const int rows = std::clamp(table_->rowCount(), 5, 10);
  table_->setMinimumHeight(table_->horizontalHeader()->sizeHint().height() +
                           rows * table_->verticalHeader()->defaultSectionSize() +
                           2 * table_->frameWidth());
  const QMargins margins = layout->contentsMargins();
  // Asked for after the table's minimum height is set, so that the layout's size hint includes it.
  QSize wanted(std::max(560, tableWidth + margins.left() + margins.right()), sizeHint().height());
  // Applied last, so the screen wins over the minimum of 560: an available area of 1280 x 720
  // allows at most 1152 x 648.
  if (const QScreen* s = screen()) wanted = wanted.boundedTo(s->availableGeometry().size() * 0.9);
  resize(wanted);
}

void NetworkPortsDialog::AddRow() {
  // Collects the numbers of the listed ports and of the names in the table, unsaved and
  // environment rows included, so the proposed name clashes with none of them.
  std::vector<int> taken;
  for (const serial::PortEntry& e : listed_) taken.push_back(e.number);
  for (int row = 0; row < table_->rowCount(); ++row) {
    if (const QTableWidgetItem* cell = table_->item(row, 0))
      taken.push_back(serial::PortNumberOf(cell->text().toStdString()));
  }
  const int number = serial::FirstFreeNetworkNumber(taken);
  // The new row goes after the last saved one and pushes the environment rows down. With two saved
  // rows it becomes row 2 and savedRows_ becomes 3. The count rises first because setItem below
  // already triggers a check, which must see the new row as a saved one.
  const int row = savedRows_++;
  table_->insertRow(row);
  table_->setItem(row, 0, Cell(serial::PortName(number)));
  // Only the scheme is filled in; the editor opened below lets the user type the rest.
  table_->setItem(row, 1, Cell(std::string(serial::DefaultScheme().prefix)));
  table_->setCurrentCell(row, 1);
  table_->editItem(table_->item(row, 1));
}

void NetworkPortsDialog::RemoveRow() {
  const int row = table_->currentRow();
  // The current row is -1 when there is none. Environment rows start at savedRows_ and cannot be
  // removed here.
  if (row < 0 || row >= savedRows_) return;
  table_->removeRow(row);
  --savedRows_;
}

NetworkPortsDialog::Review NetworkPortsDialog::Check() const {
  const auto text = [this](ExtraKey key) { return ExtraText(key, language_); };
  const auto cellText = [this](int row, int column) {
    const QTableWidgetItem* cell = table_->item(row, column);
    // A cell can be missing for a moment: when AddRow sets the name, the check runs before the
    // address cell exists.
    return cell ? cell->text().trimmed() : QString();
  };
  Review r;
  for (int row = 0; row < savedRows_; ++row) {
    const QString name = cellText(row, 0);
    const QString url = cellText(row, 1);
    // A row left wholly blank is dropped without a fault; one with only a name or only an address
    // is still checked.
    if (name.isEmpty() && url.isEmpty()) continue;
    const int number = serial::EntryPortNumber(name.toStdString());
    QString fault;
    if (number <= 0) {
      fault = text(ExtraKey::txtNetworkBadName).arg(name);
    } else if (const serial::PortNameFacts facts = serial::ReadPortName(url.toStdString());
               !facts.GoodNetworkPort()) {
      const QString why = SaidText(facts.problem, language_);
      // An address that lacks only its port number has a message of its own. Other faults quote
      // the address and add the library's reason, if it gives one, in the brackets that suit the
      // language.
      fault = facts.fault == serial::NameFault::NoPortNumber
                  ? text(ExtraKey::txtNetworkNoPortNumber).arg(url, SchemePrefix(true, false))
                  : text(ExtraKey::txtNetworkBadAddress)
                            .arg(url, SchemePrefix(true, false), SchemePrefix(false, false)) +
                        (why.isEmpty()    ? QString()
                         : language_ == 2 ? QStringLiteral(" (") + why + QLatin1Char(')')
                                          : QStringLiteral("（") + why + QStringLiteral("）"));
    } else if (std::any_of(r.entries.begin(), r.entries.end(),
                           [number](const serial::PortEntry& e) { return e.number == number; })) {
      // Compared with the entries of the rows above, so of two equal numbers the lower row is the
      // one reported.
      fault = text(ExtraKey::txtNetworkTwice).arg(QString::fromStdString(serial::PortName(number)));
    }
    // Only the first fault and its row are kept; a later one comes up once this one is gone.
    if (!fault.isEmpty() && r.fault.isEmpty()) {
      r.fault = fault;
      r.faultRow = row;
    }
    const QString port = QString::fromStdString(serial::PortName(number));
    for (const serial::PortEntry& e : fromEnvironment_) {
      if (number > 0 && e.number == number)
        r.warnings << text(ExtraKey::txtNetworkOverridden).arg(port);
    }
    // Only listed ports whose path has no scheme count, that is, devices. Otherwise a network port
    // that is already listed would be reported as hiding itself.
    for (const serial::PortEntry& e : listed_) {
      if (number > 0 && e.number == number && !serial::ReadPortName(e.path).HasScheme())
        r.warnings
            << text(ExtraKey::txtNetworkHidesDevice).arg(port, QString::fromStdString(e.path));
    }
    // Faulty rows are added too, which is harmless because accept takes the entries only when
    // there is no fault. The name is rebuilt from the number instead of being kept as typed.
    r.entries.push_back({number, serial::PortName(number), url.toStdString()});
  }
  // Sorted only at the end, as faultRow refers to the table's order and not to this list.
  std::sort(
      r.entries.begin(), r.entries.end(),
      [](const serial::PortEntry& a, const serial::PortEntry& b) { return a.number < b.number; });
  return r;
}

void NetworkPortsDialog::Show(const Review& review) {
  // A saved row that an environment entry overrides is marked, whatever else is wrong.
  QSignalBlocker quiet(table_);  // marking a cell is no edit
  for (int row = 0; row < savedRows_; ++row) {
    QTableWidgetItem* cell = table_->item(row, 0);
    if (cell == nullptr) continue;
    const int number = serial::EntryPortNumber(cell->text().trimmed().toStdString());
    const bool overridden = std::any_of(
        fromEnvironment_.begin(), fromEnvironment_.end(),
        [number](const serial::PortEntry& e) { return number > 0 && e.number == number; });
    QFont font = cell->font();
    // Set in both directions, so the strike-out and its tooltip go away once the row is given a
    // number that is not overridden.
    font.setStrikeOut(overridden);
    cell->setFont(font);
    cell->setToolTip(overridden ? ExtraText(ExtraKey::txtNetworkOverridden, language_)
                                      .arg(QString::fromStdString(serial::PortName(number)))
                                : QString());
  }
  // A fault stays unseen until OK has been pressed once, so a half-typed row draws no complaint.
  // Warnings are shown from the start.
  const QString fault = tried_ ? review.fault : QString();
  problem_->setText(fault);
  problem_->setVisible(!fault.isEmpty());
  warning_->setText(review.warnings.join(QLatin1Char('\n')));
  warning_->setVisible(!review.warnings.isEmpty());
}

void NetworkPortsDialog::accept() {
  // Set before Show, which would otherwise hold the fault back.
  tried_ = true;
  Review review = Check();
  Show(review);
  if (!review.fault.isEmpty()) {
    // Moves to the faulty row and returns without closing the dialog.
    table_->setCurrentCell(review.faultRow, 0);
    return;
  }
  // Stored before the base class emits accepted, because the handler of that signal reads the
  // entries.
  entries_ = std::move(review.entries);
  QDialog::accept();
}

void TForm1::ShowNetworkPorts(QObject*) {
  // Only one such dialog at a time: a second request brings the open one to the front, with its
  // edits kept.
  if (auto* open = findChild<NetworkPortsDialog*>()) {
    open->raise();
    open->activateWindow();
    return;
  }
  // The saved entries are not known yet: a save now would lose them.
  if (!PortsKnown()) {
    ShowMessage(ExtraText(ExtraKey::txtPortsBeingRead, LanguageIndex));
    return;
  }
  std::ostringstream ignored;  // told when the list was made
  std::vector<serial::PortEntry> fromEnvironment;
  for (serial::PortEntry& e : serial::ParsePortOverrides(environment_.portOverrides, ignored)) {
    // Environment entries that are not valid network ports are left out of the dialog.
    if (serial::ReadPortName(e.path).GoodNetworkPort()) fromEnvironment.push_back(std::move(e));
  }
  auto* dialog = new NetworkPortsDialog(
      this, LanguageIndex, serial::ParsePortOverrides(environment_.savedPorts, ignored),
      fromEnvironment, environment_.ports);
  // The deletion goes through the event loop, so the accepted handler can still read the dialog.
  // Once it is gone, findChild above no longer finds it.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &QDialog::accepted, this,
          [this, dialog] { Guarded([&] { SaveNetworkPorts(dialog->Entries()); }); });
  // Returns at once with the dialog open; the result arrives through the accepted signal.
  dialog->open();
}

namespace {

// One writer at a time, and a save that a later one overtook is not written at all.
struct SettingsWrites {
  // Guards the counter, the writing of the file and the refusal text.
  std::mutex mutex;
  // Number of the newest save asked for; a writer holding a smaller one has been overtaken.
  uint64_t latest = 0;
};

// One instance for the whole program, created on first use; C++ makes that creation thread-safe.
SettingsWrites& Writes() {
  static SettingsWrites writes;
  return writes;
}

}  // namespace

void TForm1::SaveNetworkPorts(std::vector<serial::PortEntry> saved) {
  // Memory comes first, so the new list is in use even if the file cannot be written.
  environment_.savedPorts = serial::OverridesText(saved);
  ListPortsAgain();
  // Without a settings file the change lasts for this run only.
  if (environment_.settingsFile.empty()) return;
  const std::filesystem::path file = environment_.settingsFile;
  // Drawn here and not in the worker, so the numbers follow the order of the saves whichever
  // thread starts first.
  const uint64_t generation = [] {
    std::lock_guard lock(Writes().mutex);
    return ++Writes().latest;
  }();
  // Shared by the worker and the finished handler, so it outlives whichever ends first. Empty
  // means that nothing was refused.
  auto refusal = std::make_shared<std::string>();
  QThread* writer = QThread::create([file, saved = std::move(saved), generation, refusal] {
    std::lock_guard lock(Writes().mutex);
    // If save 2 is counted before writer 1 gets the lock, writer 1 finds 1 != 2 and leaves the
    // file alone. Its refusal stays empty, so no message appears.
    if (generation != Writes().latest) return;
    *refusal = serial::WriteSavedPorts(file, saved);
  });
  connect(writer, &QThread::finished, writer, &QObject::deleteLater);
  // With the form as context the handler runs on the window's thread, where a message may be
  // shown, and it is dropped if the form is destroyed first.
  connect(writer, &QThread::finished, this, [this, file, refusal] {
    // Read under the writers' lock, as written: the thread checker does not see the event queue's.
    bool refused = false;
    {
      std::lock_guard lock(Writes().mutex);
      refused = !refusal->empty();
    }
    Guarded([&] {
      if (refused)
        ShowMessage(ExtraText(ExtraKey::txtTraceWriteFailed, LanguageIndex)
                        .arg(QString::fromStdString(file.string())));
    });
  });
  // Started after both connections are made, so that finished cannot be missed.
  writer->start();
}

void TForm1::ListPortsAgain() {
  const std::string overrides =
      serial::CombinedOverrides(environment_.savedPorts, environment_.portOverrides);
  std::ostringstream ignored;  // the dialog checked what it saved
  if (portWatcher_ != nullptr) {
    // The overrides are handed over before the rescan, which is meant to use them.
    portWatcher_->SetOverrides(overrides);
    portWatcher_->Rescan();
  } else {
    // Without a watcher nothing rescans the machine, so the overrides are laid over the ports the
    // form was given.
    RefreshPortList(serial::OverlayPorts(givenPorts_, overrides, ignored));
  }
}
