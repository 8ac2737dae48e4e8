#pragma once
// The main window TForm1: its controls carry the names of the layout (also as objectName), its
// methods are the event handlers, split into files by subsystem. Where each handler lives:
//
//   form.cpp            start-up, boxes, the handler guard, FormShow, About (N8)
//   layout.cpp          the layout table, the menu, the binding of members to controls
//   widgets.cpp         the controls of our own: UpDown, Memo, the page control, status panels,
//                       the window timer, typed-length limits
//   language.cpp        the three-language table and our texts beside it, ApplyLanguage, the
//                       language menu (N2, N3, English1), Qt's own texts
//   port.cpp            the port group: open and close (Button1), ComboBox1..5, a lost line
//   port_watcher.cpp    adapters that come and go: the port list watched and listed again
//   network_ports.cpp   the saved network ports: their dialog (工具 › 网络端口…) and their save
//   requests.cpp        the set and read buttons of the parameter tab, the factory tests, trims
//   responses.cpp       packages from the device and the answers they carry (Timer2)
//   detection.cpp       the radio detection scan (Button2, Timer1)
//   air_change.cpp      the over-the-air channel change (Button28, Button29, Timer3, Timer4) and
//                       FormCloseQuery, which refuses to close while it runs
//   frequency_table.cpp the 64 frequency edits, read-all and write-all (Button13..16)
//   config_file.cpp     the frequency table saved to and loaded from an INI file (N5, N6)
//   profile.cpp         a radio's whole setup saved to and written from a profile (工具 ›
//                       保存电台配置…, 写入电台配置…)
//   trace.cpp           the traffic trace's recording (TracePackage, TraceEvent)
//   trace_window.cpp    the traffic trace's window: its lines, Pause, Clear, Save As
//   command_line.cpp    radioset's own options (--help, --version), before the window exists
//
// Each fixed handler's declaration names its control's place in the window as the operator sees
// it once the language is applied (tab › group › caption).
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTranslator>
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frequencies/ini_file.hpp"
#include "language.hpp"
#include "protocol/decode.hpp"
#include "protocol/describe.hpp"
#include "protocol/frame.hpp"
#include "protocol/parameters.hpp"
#include "serial/device.hpp"
#include "serial/diagnosis.hpp"
#include "serial/door.hpp"
#include "serial/hand_back.hpp"
#include "serial/ports.hpp"
#include "serial/schemes.hpp"
#include "trace_memory.hpp"
#include "widgets.hpp"

// Every named control of the layout, with its class.
// clang-format off
#define RADIOSET_CONTROLS(X) \
  X(QGroupBox, GroupBox1) X(QGroupBox, GroupBox2) X(QGroupBox, GroupBox3) X(QGroupBox, GroupBox4) \
  X(QGroupBox, GroupBox5) X(QGroupBox, GroupBox6) X(QGroupBox, GroupBox7) X(QGroupBox, GroupBox8) \
  X(QGroupBox, GroupBox9) X(QGroupBox, GroupBox10) X(QGroupBox, GroupBox11) \
  X(QGroupBox, GroupBox12) X(QGroupBox, GroupBox13) X(QGroupBox, GroupBox14) \
  X(QGroupBox, GroupBox15) \
  X(QLabel, Label1) X(QLabel, Label2) X(QLabel, Label3) X(QLabel, Label4) X(QLabel, Label5) \
  X(QLabel, Label6) X(QLabel, Label23) X(QLabel, Label24) X(QLabel, Label41) X(QLabel, Label42) \
  X(QLabel, Label43) X(QLabel, Image1) \
  X(QComboBox, ComboBox1) X(QComboBox, ComboBox2) X(QComboBox, ComboBox3) X(QComboBox, ComboBox4) \
  X(QComboBox, ComboBox5) X(QComboBox, ComboBox6) X(QComboBox, ComboBox7) X(QComboBox, ComboBox8) \
  X(QComboBox, ComboBox9) X(QComboBox, ComboBox10) \
  X(QPushButton, Button1) X(QPushButton, Button2) X(QPushButton, Button3) X(QPushButton, Button4) \
  X(QPushButton, Button5) X(QPushButton, Button6) X(QPushButton, Button7) X(QPushButton, Button8) \
  X(QPushButton, Button9) X(QPushButton, Button10) X(QPushButton, Button11) \
  X(QPushButton, Button12) X(QPushButton, Button13) X(QPushButton, Button14) \
  X(QPushButton, Button15) X(QPushButton, Button16) X(QPushButton, Button17) \
  X(QPushButton, Button18) X(QPushButton, Button19) X(QPushButton, Button20) \
  X(QPushButton, Button21) X(QPushButton, Button22) X(QPushButton, Button23) \
  X(QPushButton, Button24) X(QPushButton, Button25) X(QPushButton, Button26) \
  X(QPushButton, Button27) X(QPushButton, Button28) X(QPushButton, Button29) \
  X(QLineEdit, Edit1) X(QLineEdit, Edit2) X(QLineEdit, Edit3) X(QLineEdit, Edit4) \
  X(QLineEdit, Edit5) \
  X(UpDown, UpDown1) X(UpDown, UpDown2) X(UpDown, UpDown3) \
  X(Memo, Memo1) \
  X(QWidget, TabSheet1) X(QWidget, TabSheet2) X(QWidget, TabSheet3)
// clang-format on

class PortWatcher;
class TraceWindow;

// Where a window goes on a screen: its frame at the designed place when it fits the available
// area, else moved (and, when larger than the area, shrunk) to lie inside it.
QRect FitInside(const QRect& frame, const QRect& available);
// Where a window of the wanted frame size goes beside the main window's frame: to its right,
// else its left, else below it; else narrower beside it or shorter below it, where that leaves
// it usable; only then over its lower part, never above menuBottom (the main window's menu bar,
// global); never larger than the available area.
QRect PlaceBeside(QSize wanted, const QRect& main, int menuBottom, const QRect& available);

// What the window needs from the machine: the port list and how a port is opened.
// What start-up reads from files: the machine's ports with the saved network ports, and what the
// reading had to say (for standard error).
struct PortsRead {
  std::vector<serial::PortEntry> ports;
  std::string savedPorts;
  std::string warnings;
};

struct FormEnvironment {
  std::vector<serial::PortEntry> ports;
  std::shared_ptr<serial::Backend> backend;
  // Where the system's ports are listed again as adapters come and go; no watching when unset.
  std::optional<serial::PortSource> portSource;
  std::string portOverrides;  // RADIOSET_PORTS, kept in the list
  // Where the network ports saved in the window are kept ("": nowhere, nothing saved), and the
  // entries read from it at start-up, as RADIOSET_PORTS writes them (they are in ports).
  std::filesystem::path settingsFile;
  std::string savedPorts;
  // The list a backend opens ports by, kept up to date by the window (null: the backend has its
  // own).
  std::shared_ptr<serial::LivePortList> livePorts;
  // When set, ports and savedPorts are read by this on a thread of its own and the port list
  // fills in once they are there: the window waits on no file to show itself.
  std::function<PortsRead()> readPorts;
  // These ports, opened by their names in the live list (the system's serial devices, or the
  // network lines their schemes name).
  static FormEnvironment ForPorts(std::vector<serial::PortEntry> ports);
  // The real serial devices plus the saved network ports and RADIOSET_PORTS.
  static FormEnvironment System();
};

// Where the window's modal boxes and dialogs go; tests replace them to read the texts.
// How a TLS port's server is verified and the client's certificate, in the language; "" for any
// other port.
QString TlsToolTip(const std::string& url, int language);

struct FormSeams {
  std::function<void(const QString& text)> showMessage;
  // A message box whose "Show Details…" part holds what the operator needs to act on it.
  std::function<void(const QString& text, const QString& detail)> showDetailedMessage;
  std::function<void(const QString& text)> showError;
  // A question that only an explicit yes (the button so named) answers yes; a close says no.
  std::function<bool(const QString& text, const QString& yes)> ask;
  // A secret typed into a password box (shown as dots); nothing when the box is closed.
  std::function<std::optional<QString>(const QString& text)> askSecret;
  std::function<std::optional<QString>(const QString& filter)> chooseSaveFile;
  std::function<std::optional<QString>(const QString& filter)> chooseOpenFile;
  static FormSeams Modal(QWidget* owner);
};

class TForm1 : public QMainWindow {
  Q_OBJECT
 public:
  explicit TForm1(FormEnvironment environment = FormEnvironment::System(),
                  std::optional<FormSeams> seams = std::nullopt);
  ~TForm1() override;

  // Controls and components of the layout.
#define RADIOSET_DECLARE(type, name) type* name = nullptr;
  RADIOSET_CONTROLS(RADIOSET_DECLARE)
#undef RADIOSET_DECLARE
  QTabWidget* PageControl1 = nullptr;
  StatusPanels* StatusBar1 = nullptr;
  QMenu* N1 = nullptr;
  QAction* N2 = nullptr;
  QAction* N3 = nullptr;
  QAction* English1 = nullptr;
  QMenu* N4 = nullptr;
  QAction* N5 = nullptr;
  QAction* N6 = nullptr;
  QMenu* N7 = nullptr;
  QAction* N8 = nullptr;
  QMenu* ToolsMenu = nullptr;  // ours, after the fixed menus
  QAction* TrafficTraceItem = nullptr;
  QAction* NetworkPortsItem = nullptr;
  QAction* SaveProfileItem = nullptr;
  QAction* WriteProfileItem = nullptr;
  WindowTimer* Timer1 = nullptr;
  WindowTimer* Timer2 = nullptr;
  WindowTimer* Timer3 = nullptr;
  WindowTimer* Timer4 = nullptr;
  // Ours: armed by each request, disarmed by a valid answer; when it fires, the status bar and
  // the trace say that the radio did not answer.
  WindowTimer* AnswerTimer = nullptr;
  void AnswerTimerTimer(QObject* Sender);
  QString SaveDialog1Filter;
  QString OpenDialog1Filter;
  std::unique_ptr<serial::SerialDevice> YbCommDevice1;

  // The title of every box: the program file's name up to its first full stop, the letters
  // after the first in lower case.
  static QString ApplicationTitle();
  // The error box's text: the message, plus a full stop when its last character sorts after ".".
  static QString ErrorBoxText(const QString& message);
  void ShowMessage(const QString& text);
  void ShowMessage(const QString& text, const QString& detail);
  void ShowErrorBox(const QString& message);
  // Runs a handler; an error that escapes it goes to the error box, never into Qt's event loop.
  void Guarded(const std::function<void()>& handler);

  // Start-up and shut-down.
  void FormShow(QObject* Sender);                        // the window is first shown
  void FormCloseQuery(QObject* Sender, bool& CanClose);  // asked to close (air_change.cpp)
  void N8Click(QObject* Sender);                         // menu 关于 › 关于...

  // Languages.
  int LanguageIndex = 0;
  QString Lang(LangKey key) const {
    return LangText(key, LanguageIndex);
  }
  void ApplyLanguage(int index);
  void CheckLanguageItem(QAction* chosen);
  // Qt's own texts (box buttons, file dialogs, context menus) in the window's language; English
  // when the translation is not installed.
  void LoadQtTexts(int index);
  void N2Click(QObject* Sender);        // menu 语言 › 简体中文
  void N3Click(QObject* Sender);        // menu 语言 › 繁體中文 (disabled)
  void English1Click(QObject* Sender);  // menu 语言 › English (disabled)

  // Port setup.
  void OpenPort();
  // The end of an open, at once or (a network port) when its background open is done.
  void PortOpened();
  void OpenFailed(const serial::CommError& e);
  // A saved TLS port whose server nothing trusts: asks whether to pin its certificate (after the
  // operator compared it), and if so saves the pin with the entry and opens again. False when
  // the port is no saved entry (RADIOSET_PORTS' entries are not saved here).
  bool OfferToTrust(const serial::UntrustedServer& e);
  // An encrypted client key without its passphrase: asks for it (a password box), keeps it in
  // memory for this run and opens again. False when the failure is to be shown.
  bool AskForPassphrase(const serial::EncryptedKey& e);
  // Frames sent while a network port is still connecting go out once it is open.
  std::vector<std::vector<uint8_t>> FramesAwaitingOpen;
  // The details of a port that would not open: the device, the system's reason, what to do.
  QString OpenFailureDetail(const serial::PortDiagnosis& diagnosis) const;
  void ClosePort();
  // A request that needs the open port, asked while a network port still connects: says so and
  // returns true.
  bool RefusedWhileConnecting();
  // What the open port answers when it keeps its server's line settings, in the window's
  // language.
  QString KeptLineText(serial::KeptLine asked) const;
  void Button1Click(QObject* Sender);     // 端口设置 › 打开
  void ComboBox1Change(QObject* Sender);  // 端口设置 › 端口:
  void ComboBox2Change(QObject* Sender);  // 端口设置 › 波特率:, 数据位:, 校验位:, 停止位:
  void FillPortList();
  // The ports the window has (given, or read off this thread): the list, the no-port message, the
  // watcher.
  void TakePorts();
  void ReadPortsInBackground();
  // Runs a task on this window's thread, later: what other threads hand back through.
  serial::HandBack::Executor QueuedHere();
  bool PortsKnown() const {
    return portsRead_ == nullptr;
  }
  // A new list from the watcher: items follow it, the chosen item stays chosen while it exists
  // (and its name stays in the box while it does not), and an open port is left alone.
  void RefreshPortList(std::vector<serial::PortEntry> ports);
  void LineLost();

  // Requests.
  protocol::TxFrameBuffer TxFrame{};
  bool RssiMode = false;
  void SendFrame(const uint8_t* buffer, int length);
  void SendTxFrame(int length) {
    SendFrame(TxFrame.data(), length);
  }
  void Button3Click(QObject* Sender);   // 参数设置 › 串口速率 › 读取 (hidden)
  void Button4Click(QObject* Sender);   // 参数设置 › 串口速率 › 设置
  void Button5Click(QObject* Sender);   // 参数设置 › 空中速率 › 读取
  void Button6Click(QObject* Sender);   // 参数设置 › 空中速率 › 设置
  void Button7Click(QObject* Sender);   // 参数设置 › 工作信道 › 读取
  void Button8Click(QObject* Sender);   // 参数设置 › 工作信道 › 设置
  void Button9Click(QObject* Sender);   // 出厂测试 › 测试模式 › 载波测试
  void Button10Click(QObject* Sender);  // 出厂测试 › 测试模式 › 01码测试
  void Button12Click(QObject* Sender);  // 参数设置 › 工作模式 › 设置
  void Button17Click(QObject* Sender);  // 出厂测试 › 测试模式 › 接收测试
  void Button18Click(QObject* Sender);  // 出厂测试 › 测试模式 › 停止测试
  void Button19Click(QObject* Sender);  // 出厂测试 › 频率调整 › 0.1KHZ步进调整 › 增加
  void Button20Click(QObject* Sender);  // 出厂测试 › 频率调整 › 0.1KHZ步进调整 › 减小
  void Button21Click(QObject* Sender);  // 出厂测试 › 频率调整 › 1KHZ步进调整 › 增加
  void Button22Click(QObject* Sender);  // 出厂测试 › 频率调整 › 1KHZ步进调整 › 减小
  void Button23Click(QObject* Sender);    // 参数设置 › 功率等级 › 读取
  void Button24Click(QObject* Sender);    // 参数设置 › 功率等级 › 设置
  void Button25Click(QObject* Sender);    // 参数设置 › 工作模式 › 设置 (hidden)
  void Button26Click(QObject* Sender);    // 出厂测试 › 工作信道 › 读取
  void Button27Click(QObject* Sender);    // 出厂测试 › 工作信道 › 设置
  void ComboBox9Change(QObject* Sender);  // 参数设置 › 工作模式

  // Answers.
  static constexpr int kPackageBufferSize = 1000;
  std::array<uint8_t, kPackageBufferSize> PackageBuffer{};
  bool IgnoreInput = false;
  bool RadioFound = false;
  // The serial rate's and parity's items of a serial-line change sent and not yet answered: its
  // acknowledgement says what the radio now speaks and how the port follows it.
  std::optional<std::pair<int, int>> SerialLineAsked;
  void YbCommDevice1Package(QObject* Sender, uint32_t NotifyType);  // a package arrived
  void YbCommDevice1CommNotify(QObject* Sender, uint32_t NotifyType);
  void Timer2Timer(QObject* Sender);  // 300 ms after a package: reopens the line-error gate
  void HandleResponse(const uint8_t* package, int length);

  // Detection.
  int ScanIndex = 0;
  int ScanCount = 0;
  QString ScanLine;
  void Button2Click(QObject* Sender);  // 检测电台 › 检测电台
  void Timer1Timer(QObject* Sender);   // every 800 ms while a detection scan runs
  void BuildScanLine();

  // Over-the-air channel change.
  uint8_t AirChangeStopStep = 0;
  bool SendAirChannelChange();
  // The channel typed in an edit; throws protocol::ConversionError for a text that is no number
  // and for a number outside 1 to 255, with the message the error box shows.
  uint8_t TypedChannel(const QLineEdit* edit) const;
  void StopAirChangeRepeat();
  void BeginAirChangeStop();
  void Button28Click(QObject* Sender);  // 参数设置 › 空中改信道 › 发送 (hidden)
  void Button29Click(QObject* Sender);  // 参数设置 › 空中改信道 › 发送
  void Timer3Timer(QObject* Sender);    // every 200 ms while the over-the-air change repeats
  void Timer4Timer(QObject* Sender);    // the two steps that end an over-the-air change

  // Frequency table.
  uint8_t ReadChannelCursor = 1;
  uint8_t WriteChannelCursor = 1;
  bool WritingAllFrequencies = false;
  QLineEdit* FrequencyEdit(bool transmit, int channel) const;
  void ShowChannelFrequency(uint8_t channel, const uint8_t* bytes);
  void RequestChannelFrequency(uint8_t channel);
  void WriteChannelFrequency(uint8_t channel);
  void Button13Click(QObject* Sender);  // 频点设置 › 1-16频点设置（单位：1MHZ） › 读取
  void Button14Click(QObject* Sender);  // 频点设置 › 1-16频点设置（单位：1MHZ） › 设置 (hidden)
  void Button15Click(QObject* Sender);  // 频点设置 › 17-32频点设置（单位：1MHZ） › 读取
  void Button16Click(QObject* Sender);  // 频点设置 › 17-32频点设置（单位：1MHZ） › 设置 (hidden)
  void ReadAllAdvance();
  void WriteAllAdvance(bool clearsFlagAtEnd);

  // Traffic trace. Packages and port events are remembered raw from start-up; lines are
  // formatted only for the trace window, which shows the remembered ones when first opened.
  TraceWindow* TrafficTrace() const {
    return trace_;
  }
  const TraceMemory& TraceRecord() const {
    return traceMemory_;
  }
  void ShowTrafficTrace(QObject* Sender);
  // Menu 工具 › 网络端口…: the saved network ports, edited in a dialog and saved off this thread.
  void ShowNetworkPorts(QObject* Sender);
  void SaveNetworkPorts(std::vector<serial::PortEntry> saved);
  // The list again, after the saved network ports changed.
  void ListPortsAgain();
  void TracePackage(protocol::Direction direction, const uint8_t* bytes, int length,
                    bool ignored = false);
  void TraceEvent(const QString& text);
  QString TraceLine(const TraceMemory::Entry& entry) const;

  // Frequency configuration file.
  void N5Click(QObject* Sender);  // menu 频率参数 › 保存配置...
  void N6Click(QObject* Sender);  // menu 频率参数 › 读取配置...
  // Why a file that was not read whole is not taken (a FIFO, too large, missing), or "".
  QString LoadRefusalText(frequencies::IniLoad load, const QString& file) const;

  // Radio profiles: a run of requests, each moved on by its answer as read-all is; the answers
  // show in the controls as any read's do.
  void SaveProfileItemClick(QObject* Sender);   // menu 工具 › 保存电台配置…
  void WriteProfileItemClick(QObject* Sender);  // menu 工具 › 写入电台配置…
  bool ProfileRunning() const {
    return profileRun_ != nullptr;
  }
  // An answer while a run goes: the run's next step, or its end.
  void ProfileAnswer(const protocol::Answer& answer);
  // The run's request got no answer in its time, or the port closed under it: the run ends,
  // saying what was written.
  void ProfileStopped(const QString& why);

  const std::vector<serial::PortEntry>& Ports() const {
    return environment_.ports;
  }
  FormSeams& Seams() {
    return seams_;
  }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  // Once a window manager has framed the window, placed again with its frame (title bar) known.
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void PlaceOnceFramed();

 private:
  void BuildLayout();
  void BuildMenu();
  // The window at its designed place and size, kept inside the screen's available area.
  void PlaceOnScreen();
  void ConnectHandlers();
  // Connects a control's signal to a handler, through the guard, with the control as Sender.
  template <class Control, class Signal>
  void On(Control* sender, Signal signal, void (TForm1::*handler)(QObject*));

  void ShowPortItems();

  struct ProfileRun;
  std::shared_ptr<ProfileRun> profileRun_;  // shared: the run is complete only in profile.cpp
  void ProfileStep();
  void ProfilePhaseDone();
  void ProfileFollowLine();
  // A run's parts: its end with a message; the port's own line as a parameter; what the radio
  // and the file say otherwise; the radio saved to the file; the operator asked before a write
  // (false: declined, or the run ended meanwhile); the controls a read cannot fill.
  void ProfileEnd(const QString& message);
  protocol::Parameter ProfilePortLine() const;
  QString ProfileDifferences(bool unread) const;
  void ProfileSave();
  bool ProfileAsked();
  void ProfileShowWritten();

  FormEnvironment environment_;
  FormSeams seams_;
  PortWatcher* portWatcher_ = nullptr;
  // The ports the window was given, without the saved network ports: the list when nothing
  // watches for adapters.
  std::vector<serial::PortEntry> givenPorts_;
  // While the ports are read off this thread: where the reading hands them back (null once
  // they are here).
  std::shared_ptr<serial::HandBack> portsRead_;
  void ShowLastTraced();
  TraceWindow* trace_ = nullptr;
  TraceMemory traceMemory_;
  std::unique_ptr<QTranslator> qtTexts_;
  bool shown_ = false;
  bool framed_ = false;  // placed with the window manager's frame known
};
