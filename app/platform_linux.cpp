#include <fontconfig/fontconfig.h>

#include <QFile>
#include <csignal>

#include "platform.hpp"

namespace platform {

QStringList ArgumentsOf(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  return arguments;
}

// Without a display Qt would abort inside the application object; a platform named on the
// command line or in QT_QPA_PLATFORM (offscreen, a VNC server) needs none, and the caller asks
// only when none is named.
QString NoDisplayReason() {
  if (!qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
    return {};
  return QStringLiteral("no display to open the window on (DISPLAY and WAYLAND_DISPLAY are unset)");
}

void PrepareProcess() {
  std::signal(SIGPIPE, SIG_IGN);
}

// fontconfig's configuration and font caches, which Qt reads when it first measures text: read
// while the display connection is made, they are ready when the window is built (fontconfig's
// first configuration is made once, whichever thread asks; Qt then finds it loaded).
void ReadFontConfiguration() {
  FcInit();
}

QStringList WindowFontFamilies() {
  return {QStringLiteral("Noto Sans CJK SC")};
}

std::string FileNameOf(const QString& chosen) {
  return QFile::encodeName(chosen).toStdString();
}

void WatchDeviceChanges(QObject*, std::function<void()>) {}

}  // namespace platform
