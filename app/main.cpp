#include <QApplication>

#include "form.hpp"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  try {
    TForm1 Form1;
    Form1.show();
    app.exec();
    return 0;
  } catch (const std::exception& e) {
    // An error that escapes start-up is shown, then the program ends.
    FormSeams::Modal(nullptr).showError(TForm1::ErrorBoxText(QString::fromUtf8(e.what())));
  }
  return 0;
}
