#pragma once
// The saved network ports, edited in a dialog: a row per port (its COM name and its URL). The
// network ports that RADIOSET_PORTS names are shown below them, greyed: they are not saved.
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <vector>

#include "language.hpp"
#include "serial/network_port.hpp"
#include "serial/ports.hpp"

// The prefix of a network scheme, from the library's table of schemes, as the window's texts
// take it ("rfc2217://").
QString SchemePrefix(bool setsLineSettings, bool tls = false);

class NetworkPortsDialog : public QDialog {
  Q_OBJECT
 public:
  // listed: every port of the window's list, so that a new row takes a number of its own.
  NetworkPortsDialog(QWidget* owner, int language, const std::vector<serial::PortEntry>& saved,
                     const std::vector<serial::PortEntry>& fromEnvironment,
                     std::vector<serial::PortEntry> listed);

  // The saved entries as the operator left them; complete once the dialog is accepted.
  const std::vector<serial::PortEntry>& Entries() const { return entries_; }
  // Checks every row first: on a fault the dialog stays open and says which row and why.
  void accept() override;
  void AddRow();
  void RemoveRow();

  QTableWidget* table_;
  QPushButton* add_;
  QPushButton* remove_;
  QPushButton* ok_;
  QPushButton* cancel_;
  QLabel* problem_;  // the fault that keeps the dialog open, in red
  QLabel* warning_;  // what a saved row will do to another port, in amber

 private:
  // The rows as they stand: the first fault (and its row), the warnings, the entries.
  struct Review {
    QString fault;
    int faultRow = -1;
    QStringList warnings;
    std::vector<serial::PortEntry> entries;
  };
  Review Check() const;
  void Show(const Review& review);
  // The parts of the dialog: the table with the saved rows and, greyed below them, the
  // environment's; the buttons; the hint and the two message lines; their layout.
  void MakeTable(const std::vector<serial::PortEntry>& saved);
  QDialogButtonBox* MakeButtons();
  QLabel* MakeLabels();
  void LayOut(QDialogButtonBox* buttons, QLabel* hint);
  QString Text(ExtraKey key) const { return ExtraText(key, language_); }

  int language_;
  int savedRows_;       // rows above this one are the saved entries
  bool tried_ = false;  // OK was pressed once: faults are shown as the rows change
  std::vector<serial::PortEntry> listed_;
  std::vector<serial::PortEntry> fromEnvironment_;
  std::vector<serial::PortEntry> entries_;
};
