#include "form.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QInputDialog>
#include <QLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QMetaObject>
#include <QScreen>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTextEdit>
#include <iostream>
#include <optional>
#include <sstream>
#include <system_error>

#include "platform.hpp"
#include "port_watcher.hpp"
#include "protocol/sequences.hpp"
#include "serial/door.hpp"

FormEnvironment FormEnvironment::ForPorts(std::vector<serial::PortEntry> ports) {
  FormEnvironment env;
  env.ports = std::move(ports);
  env.livePorts = std::make_shared<serial::LivePortList>(env.ports);
  env.backend =
      serial::PortBackend([live = env.livePorts](int number) { return live->PathOf(number); });
  return env;
}

// The system's ports with the saved ones, read off the window's thread.
FormEnvironment FormEnvironment::System() {
  FormEnvironment env = ForPorts({});
  env.portSource = serial::PortSource::System();
  env.portOverrides = serial::PortOverridesFromEnvironment();
  env.settingsFile = serial::UserSettingsFile();
  env.readPorts = [settingsFile = env.settingsFile, overrides = env.portOverrides,
                   source = *env.portSource] {
    std::ostringstream warnings;
    PortsRead read;
    read.savedPorts = serial::SavedPortOverrides(settingsFile, warnings);
    read.ports = serial::ListSystemPorts(
        source, serial::CombinedOverrides(read.savedPorts, overrides), warnings);
    read.warnings = warnings.str();
    return read;
  };
  return env;
}

namespace {

// A message box in the middle of the screen, not of its owner; its size is final only once it
// is being shown, and changes when its details open.
class ScreenCentredBox : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  void showEvent(QShowEvent* event) override {
    // The details as wide as their longest line (a path, a fingerprint), within the screen: the
    // panel otherwise takes the width of a short message and wraps every line.
    if (!detailedText().isEmpty()) {
      if (auto* details = findChild<QTextEdit*>()) {
        int longest = 0;
        for (const QString& line : detailedText().split(QLatin1Char('\n')))
          longest = std::max(longest, details->fontMetrics().horizontalAdvance(line));
        // QMessageBox keeps itself within min(screen width - 480, 1000) pixels: a wider panel
        // would be cut at the box's edge, so the widest it gets is that less the box's margins.
        const int screenWidth = screen() ? screen()->availableGeometry().width() : 1280;
        const QMargins margins = layout() ? layout()->contentsMargins() : QMargins();
        const int limit = std::min(screenWidth * 7 / 10, std::min(screenWidth - 480, 1000)) -
                          margins.left() - margins.right();
        details->setMinimumWidth(
            std::min(limit, longest + 2 * details->frameWidth() + 8 +
                                details->verticalScrollBar()->sizeHint().width()));
      }
    }
    QMessageBox::showEvent(event);
    Centre();
  }
  // Opening the details makes the box wider and taller: it stays in the middle, on the screen.
  void resizeEvent(QResizeEvent* event) override {
    QMessageBox::resizeEvent(event);
    if (isVisible()) Centre();
  }

 private:
  void Centre() {
    // move() places the frame: its middle, title bar and borders included, on the screen's.
    const QRect frame = frameGeometry();
    if (QScreen* s = screen()) move(s->geometry().center() - (frame.center() - frame.topLeft()));
  }
};

}  // namespace

FormSeams FormSeams::Modal(QWidget* owner) {
  FormSeams s;
  s.showMessage = [owner](const QString& text) {
    ScreenCentredBox box(QMessageBox::NoIcon, TForm1::ApplicationTitle(), text, QMessageBox::Ok,
                         owner);
    box.exec();
  };
  s.showDetailedMessage = [owner](const QString& text, const QString& detail) {
    ScreenCentredBox box(QMessageBox::NoIcon, TForm1::ApplicationTitle(), text, QMessageBox::Ok,
                         owner);
    box.setDetailedText(detail);
    box.exec();
  };
  s.showError = [owner](const QString& text) {
    ScreenCentredBox box(QMessageBox::Critical, TForm1::ApplicationTitle(), text, QMessageBox::Ok,
                         owner);
    box.exec();
  };
  s.ask = [owner](const QString& text, const QString& yes) {
    ScreenCentredBox box(QMessageBox::Warning, TForm1::ApplicationTitle(), text,
                         QMessageBox::Cancel, owner);
    QPushButton* accept = box.addButton(yes, QMessageBox::AcceptRole);
    box.setDefaultButton(QMessageBox::Cancel);  // Enter alone trusts nothing
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    box.exec();
    return box.clickedButton() == accept;
  };
  s.askSecret = [owner](const QString& text) -> std::optional<QString> {
    bool ok = false;
    const QString typed = QInputDialog::getText(owner, TForm1::ApplicationTitle(), text,
                                                QLineEdit::Password, QString(), &ok);
    if (!ok) return std::nullopt;
    return typed;
  };
  // Neither dialog adds an extension: a name typed without one is used as typed. Each dialog
  // opens at the name it returned last, which these seams (and so the form) keep; the first time
  // in the user's documents (not the folder the program was started in, on Windows its own).
  const auto choose = [owner](QFileDialog::AcceptMode mode, std::shared_ptr<QString> last) {
    return [owner, mode, last](const QString& filter) -> std::optional<QString> {
      QString start = *last;
      if (start.isEmpty()) {
        start = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (start.isEmpty() || !QFileInfo(start).isDir()) start = QDir::homePath();
      }
      QFileDialog dialog(owner, QString(), start, filter);
      dialog.setAcceptMode(mode);
      if (mode == QFileDialog::AcceptSave)
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
      else
        dialog.setFileMode(QFileDialog::AnyFile);  // the chosen file need not exist
      if (!last->isEmpty()) dialog.selectFile(*last);
      if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
      return *last = dialog.selectedFiles().first();
    };
  };
  s.chooseSaveFile = choose(QFileDialog::AcceptSave, std::make_shared<QString>());
  s.chooseOpenFile = choose(QFileDialog::AcceptOpen, std::make_shared<QString>());
  return s;
}

TForm1::TForm1(FormEnvironment environment, std::optional<FormSeams> seams)
    : environment_(std::move(environment)), seams_(seams ? *seams : FormSeams::Modal(this)) {
  setObjectName("Form1");
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  // The layout's 8-point sans, with a CJK face so that every caption renders.
  QFont font;
  font.setFamilies(platform::WindowFontFamilies());
  font.setPixelSize(11);
  font.setStyleHint(QFont::SansSerif);
  setFont(font);
  setWindowTitle(QStringLiteral("电台设置软件"));

  BuildLayout();
  BuildMenu();
  PlaceOnScreen();

  // Timer1 and Timer4 get their interval each time they start; Timer2 runs once at start-up.
  Timer1 = new WindowTimer(this, 0, false, [this] { Guarded([this] { Timer1Timer(Timer1); }); });
  Timer2 = new WindowTimer(this, 100, true, [this] { Guarded([this] { Timer2Timer(Timer2); }); });
  Timer3 = new WindowTimer(this, protocol::kAirChangeRepeatMs, false,
                           [this] { Guarded([this] { Timer3Timer(Timer3); }); });
  Timer4 = new WindowTimer(this, 0, false, [this] { Guarded([this] { Timer4Timer(Timer4); }); });
  AnswerTimer = new WindowTimer(this, 1000, false,
                                [this] { Guarded([this] { AnswerTimerTimer(AnswerTimer); }); });
  SaveDialog1Filter = QStringLiteral("*.ini (*.ini)");
  OpenDialog1Filter = QStringLiteral("*.ini (*.ini);;所有文件 (*)");

  // Notifications come from the device's thread; the queued call runs them here, in order.
  YbCommDevice1 = std::make_unique<serial::SerialDevice>(environment_.backend, QueuedHere());
  YbCommDevice1->SetOnPackage([this](uint32_t bits) {
    Guarded([this, bits] {
      YbCommDevice1Package(nullptr, bits);
      YbCommDevice1CommNotify(nullptr, bits);
    });
  });
  YbCommDevice1->SetOnLineLost([this] { Guarded([this] { LineLost(); }); });
  ConnectHandlers();

  ApplyLanguage(2);
  ApplyLanguage(0);
  if (environment_.readPorts)
    ReadPortsInBackground();
  else
    TakePorts();
}

// The device goes first: its close still posts to a window that exists. A reading of the ports
// still under way hands them back to no one.
TForm1::~TForm1() {
  YbCommDevice1.reset();
  if (portsRead_) portsRead_->Release();
}

serial::HandBack::Executor TForm1::QueuedHere() {
  return [this](serial::HandBack::Task task) {
    QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
  };
}

void TForm1::ReadPortsInBackground() {
  const auto read = [read = environment_.readPorts] {
    try {
      return read();
    } catch (const std::exception& e) {
      PortsRead none;
      none.warnings = std::string("radioset: cannot list the ports: ") + e.what() + "\n";
      return none;
    }
  };
  const auto arrived = [this](PortsRead read) {
    portsRead_.reset();
    std::cerr << read.warnings;
    environment_.ports = std::move(read.ports);
    environment_.savedPorts = std::move(read.savedPorts);
    if (environment_.livePorts) environment_.livePorts->Set(environment_.ports);
    Guarded([this] { TakePorts(); });
  };
  portsRead_ = std::make_shared<serial::HandBack>(QueuedHere());
  try {
    serial::HandBack::Run<PortsRead>(portsRead_, read, arrived);
  } catch (const std::system_error&) {
    arrived(read());  // no thread: read here
  }
}

void TForm1::TakePorts() {
  givenPorts_ = environment_.ports;
  std::ostringstream ignored;  // told once, when the list was made
  for (const serial::PortEntry& e : serial::ParsePortOverrides(environment_.savedPorts, ignored))
    std::erase(givenPorts_, e);
  if (environment_.portSource) {
    portWatcher_ = new PortWatcher(
        this, *environment_.portSource,
        serial::CombinedOverrides(environment_.savedPorts, environment_.portOverrides),
        environment_.ports, [this](std::vector<serial::PortEntry> ports) {
          Guarded([&] { RefreshPortList(std::move(ports)); });
        });
  }
  FillPortList();  // last: the no-port message waits for its answer
}

QString TForm1::ApplicationTitle() {
  QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
  if (name.isEmpty()) name = QStringLiteral("radioset");
  const qsizetype dot = name.indexOf(QLatin1Char('.'));
  if (dot >= 0) name.truncate(dot);
  return name.left(1) + name.mid(1).toLower();
}

QString TForm1::ErrorBoxText(const QString& message) {
  if (!message.isEmpty() && message.back() > QLatin1Char('.')) return message + QLatin1Char('.');
  return message;
}

void TForm1::ShowMessage(const QString& text) {
  seams_.showMessage(text);
}

void TForm1::ShowMessage(const QString& text, const QString& detail) {
  if (detail.isEmpty() || !seams_.showDetailedMessage)
    seams_.showMessage(text);
  else
    seams_.showDetailedMessage(text, detail);
}

void TForm1::ShowErrorBox(const QString& message) {
  seams_.showError(ErrorBoxText(message));
}

void TForm1::Guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    ShowErrorBox(QString::fromUtf8(e.what()));
  } catch (...) {
    ShowErrorBox(QString());
  }
}

template <class Control, class Signal>
void TForm1::On(Control* sender, Signal signal, void (TForm1::*handler)(QObject*)) {
  connect(sender, signal, this,
          [this, handler, sender] { Guarded([=, this] { (this->*handler)(sender); }); });
}

void TForm1::ConnectHandlers() {
  struct Click {
    QPushButton* button;
    void (TForm1::*handler)(QObject*);
  };
  const Click clicks[] = {
      {Button1, &TForm1::Button1Click},   {Button2, &TForm1::Button2Click},
      {Button3, &TForm1::Button3Click},   {Button4, &TForm1::Button4Click},
      {Button5, &TForm1::Button5Click},   {Button6, &TForm1::Button6Click},
      {Button7, &TForm1::Button7Click},   {Button8, &TForm1::Button8Click},
      {Button9, &TForm1::Button9Click},   {Button10, &TForm1::Button10Click},
      {Button12, &TForm1::Button12Click}, {Button13, &TForm1::Button13Click},
      {Button14, &TForm1::Button14Click}, {Button15, &TForm1::Button15Click},
      {Button16, &TForm1::Button16Click}, {Button17, &TForm1::Button17Click},
      {Button18, &TForm1::Button18Click}, {Button19, &TForm1::Button19Click},
      {Button20, &TForm1::Button20Click}, {Button21, &TForm1::Button21Click},
      {Button22, &TForm1::Button22Click}, {Button23, &TForm1::Button23Click},
      {Button24, &TForm1::Button24Click}, {Button25, &TForm1::Button25Click},
      {Button26, &TForm1::Button26Click}, {Button27, &TForm1::Button27Click},
      {Button28, &TForm1::Button28Click}, {Button29, &TForm1::Button29Click},
  };
  for (const Click& c : clicks) On(c.button, &QPushButton::clicked, c.handler);

  // A change is the operator's: a chosen item or a typed text, never a change made by the program.
  const auto onChange = [this](QComboBox* box, void (TForm1::*handler)(QObject*)) {
    On(box, &QComboBox::activated, handler);
    On(box->lineEdit(), &QLineEdit::textEdited, handler);
  };
  onChange(ComboBox1, &TForm1::ComboBox1Change);
  for (QComboBox* box : {ComboBox2, ComboBox3, ComboBox4, ComboBox5})
    onChange(box, &TForm1::ComboBox2Change);
  onChange(ComboBox9, &TForm1::ComboBox9Change);

  On(N2, &QAction::triggered, &TForm1::N2Click);
  On(N3, &QAction::triggered, &TForm1::N3Click);
  On(English1, &QAction::triggered, &TForm1::English1Click);
  On(N5, &QAction::triggered, &TForm1::N5Click);
  On(N6, &QAction::triggered, &TForm1::N6Click);
  On(N8, &QAction::triggered, &TForm1::N8Click);
  On(TrafficTraceItem, &QAction::triggered, &TForm1::ShowTrafficTrace);
  On(NetworkPortsItem, &QAction::triggered, &TForm1::ShowNetworkPorts);
  On(SaveProfileItem, &QAction::triggered, &TForm1::SaveProfileItemClick);
  On(WriteProfileItem, &QAction::triggered, &TForm1::WriteProfileItemClick);
}

QRect FitInside(const QRect& frame, const QRect& available) {
  QRect r(frame.topLeft(), frame.size().boundedTo(available.size()));
  if (r.right() > available.right()) r.moveRight(available.right());
  if (r.bottom() > available.bottom()) r.moveBottom(available.bottom());
  if (r.left() < available.left()) r.moveLeft(available.left());
  if (r.top() < available.top()) r.moveTop(available.top());
  return r;
}

QRect PlaceBeside(QSize wanted, const QRect& main, int menuBottom, const QRect& available) {
  constexpr int kGap = 8;
  // Shorter than wanted, where that is all the room below the window. Never narrower: a line
  // cut short loses its meaning, the column a reader opened the window for.
  constexpr int kShortest = 150;
  const QSize size = wanted.boundedTo(available.size());
  const int right = available.right() - main.right() - kGap;
  const int left = main.left() - kGap - available.left();
  const int below = available.bottom() - main.bottom() - kGap;
  const auto at = [&](QPoint corner, QSize s) { return FitInside(QRect(corner, s), available); };
  const auto beside = [&](int width) {
    if (right >= width) return at({main.right() + kGap + 1, main.top()}, {width, size.height()});
    return at({main.left() - kGap - width, main.top()}, {width, size.height()});
  };
  const auto underneath = [&](int height) {
    return at({main.left(), main.bottom() + kGap + 1}, {size.width(), height});
  };
  if (std::max(right, left) >= size.width()) return beside(size.width());
  if (below >= size.height()) return underneath(size.height());
  if (below >= kShortest) return underneath(below);
  // Over the main window's lower part, its menu bar left free: shorter where it must be.
  const int top =
      std::max({menuBottom + 1, available.top(), available.bottom() - size.height() + 1});
  const int height = std::min(size.height(), available.bottom() - top + 1);
  return FitInside(QRect(QPoint(main.left(), top), QSize(size.width(), height)), available);
}

void TForm1::PlaceOnScreen() {
  // The client area at its designed 701 x 485, and around it what the main window adds as this
  // style and scale draw it (the menu bar, the status bar): measured, not assumed, so the page
  // area never falls a pixel short and shows scroll bars where the window fits.
  layout()->activate();
  const QSize around = size() - centralWidget()->size();
  const QSize designed = QSize(701, 485) + around;
  const QPoint designedPlace(320, 118);
  const QScreen* s = screen();
  if (s == nullptr) {
    resize(designed);
    move(designedPlace);
    return;
  }
  // What the window manager adds around the window (nothing before it has decorated it).
  const QSize frame = frameGeometry().size() - geometry().size();
  const QRect placed = FitInside(QRect(designedPlace, designed + frame), s->availableGeometry());
  resize(placed.size() - frame);
  move(placed.topLeft());
}

// At the first show no window manager has framed the window yet, so the place found then leaves
// no room for a title bar that comes later (on a 1024 x 600 screen the status bar would fall
// off its bottom; a frame on a window as wide as the screen would run past its right edge): once
// the frame is known, the window is fitted again, once.
void TForm1::PlaceOnceFramed() {
  if (!shown_ || framed_ || frameGeometry().size() == geometry().size()) return;
  framed_ = true;
  const QScreen* s = screen();
  if (s == nullptr) return;
  const QRect framedNow = frameGeometry();
  const QRect placed = FitInside(framedNow, s->availableGeometry());
  if (placed.size() != framedNow.size()) resize(size() - (framedNow.size() - placed.size()));
  if (placed.topLeft() != framedNow.topLeft()) move(placed.topLeft());
}

void TForm1::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  PlaceOnceFramed();
}

void TForm1::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  PlaceOnceFramed();
}

void TForm1::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (shown_) return;
  shown_ = true;
  PlaceOnScreen();
  Guarded([this] { FormShow(this); });
}

void TForm1::FormShow(QObject*) {
  // Out of the tab row altogether: a hidden tab is still reached by the arrow keys, Ctrl+Tab and
  // the wheel. The page and its controls stay alive (hidden, found by name), with their handlers.
  PageControl1->removeTab(PageControl1->indexOf(TabSheet3));
  Edit1->setText(QString());
}

void TForm1::closeEvent(QCloseEvent* event) {
  bool canClose = true;
  Guarded([&] { FormCloseQuery(this, canClose); });
  if (!canClose) {
    event->ignore();
    return;
  }
  event->accept();
}

void TForm1::N8Click(QObject*) {
  ShowMessage(QStringLiteral("Beta Ver:2.13"));
}
