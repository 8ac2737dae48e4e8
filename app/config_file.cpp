// The frequency table saved to and loaded from an INI file: the edits are copied to and from the
// shared table, which holds the file's rules.
#include "form.hpp"
#include "frequencies/channel_table.hpp"
#include "platform.hpp"

void TForm1::N5Click(QObject*) {
  const std::optional<QString> file = seams_.chooseSaveFile(SaveDialog1Filter);
  if (!file) return;
  frequencies::ChannelTable table;
  frequencies::ChannelTable::ForEachInFileOrder([&](int n, bool transmit) {
    if (QLineEdit* edit = FrequencyEdit(transmit, n))
      table.SetText(n, transmit, edit->text().toStdString());
  });
  table.Save(platform::FileNameOf(*file));
}

QString TForm1::LoadRefusalText(frequencies::IniLoad load, const QString& file) const {
  switch (load) {
    case frequencies::IniLoad::NotRegular:
      return ExtraText(ExtraKey::txtFileNotRegular, LanguageIndex).arg(file);
    case frequencies::IniLoad::TooLarge:
      return ExtraText(ExtraKey::txtFileTooLarge, LanguageIndex)
          .arg(file)
          .arg(frequencies::IniFile::kMaxFileBytes >> 20);
    case frequencies::IniLoad::Missing:
    case frequencies::IniLoad::Unreadable:
      // Nothing read is no table of zeros: the operator's table stays.
      return ExtraText(ExtraKey::txtFileUnreadable, LanguageIndex).arg(file);
    case frequencies::IniLoad::Read:
      break;
  }
  return {};
}

void TForm1::N6Click(QObject*) {
  const std::optional<QString> file = seams_.chooseOpenFile(OpenDialog1Filter);
  if (!file) return;
  frequencies::ChannelTable table;
  // A file that was refused (not waited on, not read) leaves the table as it is, and says why; a
  // missing or unreadable one reads as empty.
  if (const QString refused = LoadRefusalText(table.Load(platform::FileNameOf(*file)), *file);
      !refused.isEmpty()) {
    ShowMessage(refused);
    return;
  }
  // A file that holds no channel of the table is some other file: the edits stay.
  QString missing[2];  // TX, RX: "2-32", "1, 3-32"
  int found = 0;
  for (const bool transmit : {true, false}) {
    for (int n = 1; n <= frequencies::ChannelTable::kChannels; ++n) {
      if (table.FromFile(n, transmit)) {
        ++found;
        continue;
      }
      int last = n;
      while (last < frequencies::ChannelTable::kChannels && !table.FromFile(last + 1, transmit))
        ++last;
      QString& list = missing[transmit ? 0 : 1];
      list += (list.isEmpty() ? QString() : QStringLiteral(", ")) + QString::number(n) +
              (last > n ? QStringLiteral("-") + QString::number(last) : QString());
      n = last;
    }
  }
  if (found == 0) {
    ShowMessage(ExtraText(ExtraKey::txtNoTableInFile, LanguageIndex).arg(*file));
    return;
  }
  frequencies::ChannelTable::ForEachInFileOrder([&](int n, bool transmit) {
    if (QLineEdit* edit = FrequencyEdit(transmit, n))
      edit->setText(QString::fromStdString(table.Text(n, transmit)));
  });
  // Channels the file lacks read as 000000, which no write takes: said, so none goes unnoticed.
  QStringList sides;
  if (!missing[0].isEmpty()) sides << QStringLiteral("TX ") + missing[0];
  if (!missing[1].isEmpty()) sides << QStringLiteral("RX ") + missing[1];
  if (!sides.isEmpty())
    ShowMessage(ExtraText(ExtraKey::txtChannelsMissing, LanguageIndex)
                    .arg(*file, sides.join(QStringLiteral("; "))));
}
