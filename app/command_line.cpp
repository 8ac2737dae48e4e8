/*
 * Parses the arguments with a local QCommandLineParser and turns them into either an exit status
 * or nullopt, which lets start-up continue. Checks run in a fixed order: parse errors, help,
 * version, stray positional arguments, then the display. The first that applies prints its text
 * and returns, so the display is examined only for a command line that would open the window.
 */
#include "command_line.hpp"

#include "platform.hpp"

#include <QCommandLineParser>
#include <cstdio>

namespace {

void Print(FILE* out, const QString& text) {
  std::fputs(text.toLocal8Bit().constData(), out);
  std::fflush(out);
}

}  // namespace

namespace {

// Qt's own options reach QApplication untouched; they are not ours to list.
void AcceptQtsOwnOptions(QCommandLineParser& parser) {
  // The value name makes each of these consume the next word: in "-platform offscreen",
  // "offscreen" would otherwise count as a positional argument and end the program with 2.
  for (const char* name :
       {"platform", "style", "stylesheet", "session", "display", "geometry", "qwindowgeometry",
        "qwindowtitle", "qwindowicon", "platformpluginpath", "plugin", "platformtheme"}) {
    QCommandLineOption qt(QString::fromLatin1(name), QString(), QStringLiteral("value"));
    qt.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(qt);
  }
  // Plain switches without a value name, so a word after one stays positional and is refused.
  for (const char* name : {"reverse", "nograb", "dograb", "sync", "widgetcount"}) {
    QCommandLineOption qt(QString::fromLatin1(name));
    qt.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(qt);
  }
}

}  // namespace

std::optional<int> HandleCommandLine(const QStringList& arguments) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral(
      "Configures a serial-attached data radio module: detects its line rate and parity, reads\n"
      "and sets its parameters, reads its 32-channel frequency table, keeps the table in INI\n"
      "files. The window speaks Simplified Chinese.\n"
      "\n"
      "Environment:\n"
      "  RADIOSET_PORTS  COM<n>=<path>,... adds or replaces ports of the list\n"
      "                  (e.g. COM9=/dev/serial/by-id/usb-FTDI_xyz)"));
  // Reads "-platform" as one long option; the default mode would split it into the short options
  // p, l, a and so on.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  const QCommandLineOption help = parser.addHelpOption();
  const QCommandLineOption version = parser.addVersionOption();
  AcceptQtsOwnOptions(parser);
  const QString program = QStringLiteral("radioset");
  // Without an application object Qt does not know the program's name.
  const auto helpText = [&] {
    return parser.helpText().replace(QStringLiteral("<executable_name>"), program);
  };
  // parse() only reports failure, whereas process() would exit by itself. An unknown option beside
  // --help still gives 2, since this comes first.
  if (!parser.parse(arguments)) {
    Print(stderr,
          program + QStringLiteral(": ") + parser.errorText() + QLatin1Char('\n') + helpText());
    return 2;
  }
  if (parser.isSet(help)) {
    Print(stdout, helpText());
    return 0;
  }
  if (parser.isSet(version)) {
    Print(stdout,
          program + QLatin1Char(' ') + QStringLiteral(RADIOSET_VERSION) + QLatin1Char('\n'));
    return 0;
  }
  if (!parser.positionalArguments().isEmpty()) {
    Print(stderr, program + QStringLiteral(": unexpected argument '") +
                      parser.positionalArguments().first() + QStringLiteral("'\n") + helpText());
    return 2;
  }
  // Without a display Qt would abort inside the application object; a platform named on the
  // command line or in QT_QPA_PLATFORM (offscreen, a VNC server) needs none.
  const bool platformNamed =
      parser.isSet(QStringLiteral("platform")) || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
  // An empty reason means the window can start.
  if (const QString why = platformNamed ? QString() : platform::NoDisplayReason(); !why.isEmpty()) {
    Print(stderr, program + QStringLiteral(": ") + why +
                      QStringLiteral("; radioset-cli works without one\n"));
    return 1;
  }
  return std::nullopt;
}
