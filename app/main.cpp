#include <QApplication>
#include <QBuffer>
#include <QImageReader>
#include <system_error>
#include <thread>

#include "command_line.hpp"
#include "form.hpp"
#include "platform.hpp"
#include "quit_when_painted.hpp"

namespace {

// Start-up work done on a second thread, joined when it goes out of scope; without a thread, the
// work is left to Qt, which does it on the window's thread when it first needs it.
class OnSecondThread {
 public:
  explicit OnSecondThread(void (*work)()) {
    try {
      thread_ = std::thread(work);
    } catch (const std::system_error&) {
    }
  }
  ~OnSecondThread() {
    if (thread_.joinable()) thread_.join();
  }
  OnSecondThread(const OnSecondThread&) = delete;
  OnSecondThread& operator=(const OnSecondThread&) = delete;

 private:
  std::thread thread_;
};

// The image format plugins, which Qt loads all at once the first time it reads an image of any
// format (the style's icons, for the menu bar): loaded while the window is built. Plugins may be
// loaded on any thread; their instances belong to the application's thread.
void LoadImageFormats() {
  QBuffer png;
  png.setData(QByteArray("\x89PNG\r\n\x1a\n", 8));
  QImageReader(&png, "png").canRead();
}

}  // namespace

int main(int argc, char** argv) {
  if (const std::optional<int> status = HandleCommandLine(platform::ArgumentsOf(argc, argv)))
    return *status;
  platform::PrepareProcess();
  const OnSecondThread fonts(platform::ReadFontConfiguration);
  QApplication app(argc, argv);
  const OnSecondThread images(LoadImageFormats);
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
