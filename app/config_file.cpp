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

void TForm1::N6Click(QObject*) {
  const std::optional<QString> file = seams_.chooseOpenFile(OpenDialog1Filter);
  if (!file) return;
  frequencies::ChannelTable table;
  // A file that was refused (not waited on, not read) leaves the table as it is, and says why; a
  // missing or unreadable one reads as empty.
  switch (table.Load(platform::FileNameOf(*file))) {
    case frequencies::IniLoad::NotRegular:
      ShowMessage(ExtraText(ExtraKey::txtFileNotRegular, LanguageIndex).arg(*file));
      return;
    case frequencies::IniLoad::TooLarge:
      ShowMessage(ExtraText(ExtraKey::txtFileTooLarge, LanguageIndex)
                      .arg(*file)
                      .arg(frequencies::IniFile::kMaxFileBytes >> 20));
      return;
    case frequencies::IniLoad::Read:
    case frequencies::IniLoad::Missing:
    case frequencies::IniLoad::Unreadable:
      break;
  }
  frequencies::ChannelTable::ForEachInFileOrder([&](int n, bool transmit) {
    if (QLineEdit* edit = FrequencyEdit(transmit, n))
      edit->setText(QString::fromStdString(table.Text(n, transmit)));
  });
}
