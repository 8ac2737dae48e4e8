#pragma once
// The program's own options, read before the application object (which needs a display), so
// that --help and --version work anywhere, a terminal without a desktop included.
#include <QStringList>
#include <optional>

// The exit status when the program should end before its window (--help and --version: 0; an
// unknown option or a missing value: 2, with the usage on standard error; no display to open the
// window on: 1, saying so); nothing when the window should start. Qt's own options (-platform,
// -style, …) are left to Qt.
std::optional<int> HandleCommandLine(const QStringList& arguments);
