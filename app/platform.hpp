#pragma once
// What the window asks of the system, one file per platform (platform_linux.cpp,
// platform_windows.cpp); nothing else in app/ names a platform.
#include <QString>
#include <QStringList>
#include <functional>
#include <string>

class QObject;

namespace platform {

// The program's arguments as the system passed them, before any application object exists.
QStringList ArgumentsOf(int argc, char** argv);

// Why no window can be shown ("" when one can): on Linux, no display named in the environment.
QString NoDisplayReason();

// What the process sets before its window: a write to a network port whose server reset the
// connection fails, never ends the program.
void PrepareProcess();

// Font configuration read ahead, on a second thread while the display connection is made
// (fontconfig's on Linux; nothing to read ahead on Windows).
void ReadFontConfiguration();

// The window's sans-serif faces with CJK glyphs, the first one there taken (Noto Sans CJK on
// Linux; on Windows its own Chinese face, then Noto where it is installed).
QStringList WindowFontFamilies();

// The name the file layer takes for a file the operator chose (the system's encoding of names on
// Linux, UTF-8 on Windows).
std::string FileNameOf(const QString& chosen);

// Calls changed whenever the system says that devices came or went, for the life of owner
// (Windows' WM_DEVICECHANGE; on Linux nothing: the port watcher watches the device folder).
void WatchDeviceChanges(QObject* owner, std::function<void()> changed);

}  // namespace platform
