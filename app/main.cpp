#include <fontconfig/fontconfig.h>

#include <QApplication>
#include <csignal>
#include <system_error>
#include <thread>

#include "command_line.hpp"
#include "form.hpp"
#include "quit_when_painted.hpp"

namespace {

// Qt reads fontconfig's configuration and font caches when it first measures text, on the
// window's thread. Read here on another thread while the display connection is made, they are
// ready when the window is built; Qt's own call then finds them loaded (fontconfig's first
// configuration is made once, whichever thread asks).
class FontConfigurationReader {
 public:
  FontConfigurationReader() {
    try {
      thread_ = std::thread([] { FcInit(); });
    } catch (const std::system_error&) {
      // No thread: Qt reads the configuration itself.
    }
  }
  ~FontConfigurationReader() {
    if (thread_.joinable()) thread_.join();
  }
  FontConfigurationReader(const FontConfigurationReader&) = delete;
  FontConfigurationReader& operator=(const FontConfigurationReader&) = delete;

 private:
  std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
  if (const std::optional<int> status = HandleCommandLine(ArgumentsOf(argc, argv))) return *status;
  // A network port whose server reset the connection fails its write; it never ends the program.
  std::signal(SIGPIPE, SIG_IGN);
  const FontConfigurationReader fonts;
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
