#include <QApplication>
#include <csignal>

#include "command_line.hpp"
#include "form.hpp"
#include "quit_when_painted.hpp"

int main(int argc, char** argv) {
  if (const std::optional<int> status = HandleCommandLine(ArgumentsOf(argc, argv))) return *status;
  // A network port whose server reset the connection fails its write; it never ends the program.
  std::signal(SIGPIPE, SIG_IGN);
  QApplication app(argc, argv);
  // An error that escapes start-up is shown, then the program ends with a failure status.
  try {
    TForm1 Form1;
    QuitWhenPainted quit;
    if (qEnvironmentVariableIsSet("RADIOSET_QUIT_WHEN_SHOWN")) Form1.installEventFilter(&quit);
    Form1.show();
    return app.exec();
  } catch (const std::exception& e) {
    FormSeams::Modal(nullptr).showError(TForm1::ErrorBoxText(QString::fromUtf8(e.what())));
  } catch (...) {
    FormSeams::Modal(nullptr).showError(QString());
  }
  return 1;
}
