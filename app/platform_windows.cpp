#include <windows.h>
// after windows.h
#include <dbt.h>
#include <shellapi.h>

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QObject>

#include "platform.hpp"

namespace platform {

// The wide command line, whatever the code page (argv is in the ANSI one).
QStringList ArgumentsOf(int, char**) {
  QStringList arguments;
  int count = 0;
  if (wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count)) {
    for (int i = 0; i < count; ++i) arguments << QString::fromWCharArray(wide[i]);
    ::LocalFree(wide);
  }
  return arguments;
}

QString NoDisplayReason() {
  return {};
}

// Winsock raises no signal on a reset connection.
void PrepareProcess() {}

// GDI's font list is read when Qt first asks; there is no configuration to read ahead.
void ReadFontConfiguration() {}

QStringList WindowFontFamilies() {
  return {QStringLiteral("Microsoft YaHei UI"), QStringLiteral("Microsoft YaHei"),
          QStringLiteral("Noto Sans CJK SC"), QStringLiteral("SimSun")};
}

std::string FileNameOf(const QString& chosen) {
  return chosen.toStdString();
}

namespace {

// Every top-level window is told of devices that come and go (a COM port among them); the
// window's own messages pass through the application's native event filters.
class DeviceChangeFilter : public QObject, public QAbstractNativeEventFilter {
 public:
  DeviceChangeFilter(QObject* owner, std::function<void()> changed)
      : QObject(owner), changed_(std::move(changed)) {}
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    const MSG* m = static_cast<const MSG*>(message);
    if (type == "windows_generic_MSG" && m->message == WM_DEVICECHANGE &&
        (m->wParam == DBT_DEVNODES_CHANGED || m->wParam == DBT_DEVICEARRIVAL ||
         m->wParam == DBT_DEVICEREMOVECOMPLETE))
      changed_();
    return false;  // others may want it too
  }

 private:
  std::function<void()> changed_;
};

}  // namespace

void WatchDeviceChanges(QObject* owner, std::function<void()> changed) {
  auto* filter = new DeviceChangeFilter(owner, std::move(changed));
  if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
    dispatcher->installNativeEventFilter(filter);
}

}  // namespace platform
