// The frequency table saved to and loaded from an INI file.
#include <QFile>

#include "form.hpp"
#include "frequencies/ini_file.hpp"

namespace {

// The 64 edits in file order: channels 1-16 TX then RX, then channels 17-32 TX then RX.
template <class F>
void ForEachFrequencyEdit(const TForm1& form, F&& f) {
  for (int first : {1, 17}) {
    for (bool transmit : {true, false}) {
      for (int n = first; n < first + 16; ++n) {
        if (QLineEdit* edit = form.FrequencyEdit(transmit, n)) f(edit, transmit, n);
      }
    }
  }
}

}  // namespace

void TForm1::N5Click(QObject*) {
  const std::optional<QString> file = seams_.chooseSaveFile(SaveDialog1Filter);
  if (!file) return;
  frequencies::IniFile ini(QFile::encodeName(*file).toStdString());
  ini.WriteString("公司", "名称", "Kavrelo");
  ForEachFrequencyEdit(*this, [&](QLineEdit* edit, bool transmit, int n) {
    if (edit->text().isEmpty()) return;  // an existing key keeps its old value
    const std::string side = transmit ? "TX" : "RX";
    ini.WriteString(side, side + std::to_string(n), edit->text().toStdString());
  });
  ini.UpdateFile();
}

void TForm1::N6Click(QObject*) {
  const std::optional<QString> file = seams_.chooseOpenFile(OpenDialog1Filter);
  if (!file) return;
  const frequencies::IniFile ini(QFile::encodeName(*file).toStdString());
  // A file that was refused (not waited on, not read) leaves the table as it is, and says why; a
  // missing or unreadable one reads as empty.
  switch (ini.LoadResult()) {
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
  ForEachFrequencyEdit(*this, [&](QLineEdit* edit, bool transmit, int n) {
    const std::string side = transmit ? "Tx" : "Rx";
    edit->setText(QString::fromStdString(ini.ReadString(side, side + std::to_string(n), "000000")));
  });
}
