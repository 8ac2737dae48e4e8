// The main window: layout, start-up captions, languages, boxes.
#include <gtest/gtest.h>
#include <condition_variable>
#include <mutex>
#include <optional>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QInputMethodEvent>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTextEdit>
#include <QTimer>
#include <QWheelEvent>

#include "trace_window.hpp"
#include "window_fixture.hpp"

namespace {

// Drives the main window through its real widgets: start-up state, layout, focus, languages, the
// detection log and the boxes. Each fixture test starts with a new window, already shown, on a
// serial line of its own. Messages and errors normally land in the harness's lists, where a test
// reads them after acting; tests about the boxes themselves use modal seams and dismiss the box
// from a queued timer. The start-up tests skip the fixture and build the harness themselves, since
// the environment it receives is what they vary.
class Window : public ::testing::Test {
 protected:
  // The line must exist before the window, because its port name goes into the window's
  // environment. Members are built in declaration order, so line_ has to stay above w_; it also
  // outlives the window on the way down.
  Window() : w_(PortEnvironment(line_.port())) { w_.Show(); }
  // Finds a control by object name and returns the text it shows, whichever of four widget kinds
  // it is. An unknown name gives a null pointer, which each cast passes on as null, so a missing
  // control fails a comparison with its name in the text instead of crashing.
  QString Caption(const char* name) {
    QWidget* c = w_->findChild<QWidget*>(QString::fromLatin1(name));
    if (auto* g = qobject_cast<QGroupBox*>(c)) return g->title();
    if (auto* l = qobject_cast<QLabel*>(c)) return l->text();
    if (auto* b = qobject_cast<QPushButton*>(c)) return b->text();
    if (auto* e = qobject_cast<QLineEdit*>(c)) return e->text();
    return QStringLiteral("<no %1>").arg(QLatin1String(name));
  }
  RawLine line_;
  WindowHarness w_;
};

// Runs before any language is applied by the test, so it pins the texts the window starts with,
// those of language 0.
TEST_F(Window, CaptionsAfterStartUp) {
  const struct {
    const char* control;
    const char* text;
  } cases[] = {
      {"GroupBox1", "端口设置"},
      {"Label1", "端口:"},
      {"Label2", "波特率:"},
      {"Label3", "数据位:"},
      {"Label4", "校验位:"},
      {"Label5", "停止位:"},
      {"Button1", "打开"},
      {"Button2", "检测电台"},
      {"GroupBox13", "检测电台"},
      {"Button13", "读取"},
      {"Button24", "设置"},
      {"GroupBox2", "串口速率"},
      {"Button20", "减小"},
      {"Button22", "减小"},
      {"GroupBox5", "1-16频点设置（单位：1MHZ）"},
      {"GroupBox6", "17-32频点设置（单位：1MHZ）"},
      {"Label6", "发射频点"},
      {"Label24", "发射频点"},
      {"Label23", "接收频点"},
      {"Label42", "帧头"},
      {"Label43", "（HEX）"},
      {"GroupBox14", "工作信道"},
      {"GroupBox15", "空中改信道"},
      {"Button29", "发送"},
      {"Label7", "1："},
      {"Label40", "32："},
      {"Edit1", ""},
      {"Edit4", "1"},
      {"Edit5", "1"},
  };
  // The literals are UTF-8 bytes and need fromUtf8 before the comparison; the control's name is
  // streamed so that a failure tells which row broke.
  for (const auto& c : cases) EXPECT_EQ(Caption(c.control), QString::fromUtf8(c.text)) << c.control;
  EXPECT_EQ(w_->windowTitle(), QStringLiteral("电台设置软件"));
  EXPECT_EQ(w_->N4->title(), QStringLiteral("频率参数"));
  EXPECT_EQ(w_->TabSheet3->windowTitle(), QStringLiteral("出厂测试"));
  EXPECT_EQ(w_->ComboBox9->itemText(0), QStringLiteral("主模式"));
  EXPECT_EQ(w_->LanguageIndex, 0);
}

TEST_F(Window, TheLayoutStandsAsDesigned) {
  // Two pages remain, so the valid tab indexes are 0 and 1.
  EXPECT_EQ(w_->PageControl1->count(), 2);  // the factory page has left the tab row
  EXPECT_EQ(w_->PageControl1->widget(0), w_->TabSheet1);
  EXPECT_EQ(w_->PageControl1->widget(1), w_->TabSheet2);
  EXPECT_EQ(w_->PageControl1->currentIndex(), 0);
  // The page area holds the frequency groups whole, frame lines included.
  w_->PageControl1->setCurrentWidget(w_->TabSheet2);
  // bottom() is the last pixel row inside the rectangle, so the page needs a height of at least
  // bottom() + 1 to show it.
  for (QGroupBox* g : {w_->GroupBox5, w_->GroupBox6})
    EXPECT_GE(w_->TabSheet2->height(), g->geometry().bottom() + 1) << g->objectName().toStdString();
  EXPECT_FALSE(w_->windowFlags() & Qt::WindowMaximizeButtonHint);
  w_->PageControl1->setCurrentIndex(0);
  EXPECT_EQ(w_->Memo1->geometry(), QRect(8, 80, 161, 185));
  EXPECT_EQ(w_->Button2->geometry(), QRect(48, 24, 75, 49));
  EXPECT_EQ(w_->Button1->geometry(), QRect(64, 152, 75, 25));
  EXPECT_EQ(w_->ComboBox2->geometry(), QRect(72, 48, 81, 21));
  // The first argument picks the side, true for transmit and false for receive; the second is the
  // channel, counted from 1 across both groups.
  QLineEdit* rx32 = w_->FrequencyEdit(false, 32);
  ASSERT_NE(rx32, nullptr);
  EXPECT_EQ(rx32->parentWidget(), w_->GroupBox6);
  // Channel 32 is the sixteenth row of the group that starts at 17. Rows are 24 pixels apart from
  // y = 32, so it stands at 32 + 24 * 15 = 392.
  EXPECT_EQ(rx32->geometry(), QRect(136, 32 + 24 * 15, 73, 21));
  // At most 9 typed characters; a text set by the program is not bounded.
  rx32->insert("123456789");
  // insert() stands in for typing here. The field already holds nine characters, so this tenth one
  // is dropped, while the 13 characters given to setText below stay whole.
  rx32->insert("0");
  EXPECT_EQ(rx32->text(), "123456789");
  rx32->setText("433.925001234");
  EXPECT_EQ(rx32->text(), "433.925001234");
  // The field starts disabled, so it is enabled before the two-character limit is tried: "7E"
  // fills it and the further "F" has no effect.
  w_->Edit3->setEnabled(true);
  w_->Edit3->insert("7E");
  w_->Edit3->insert("F");
  EXPECT_EQ(w_->Edit3->text(), "7E");
  EXPECT_EQ(w_->ComboBox2->itemText(w_->ComboBox2->currentIndex()), QStringLiteral("9600"));
  EXPECT_EQ(ItemIndex(w_->ComboBox3), 1);
  // -1 means that no item is chosen, although the list holds its six rates: the list at start-up
  // claims no rate.
  EXPECT_EQ(ItemIndex(w_->ComboBox6), -1);
  EXPECT_EQ(w_->ComboBox6->count(), 6);
  // The rate lists are the layout's captions; their items are the radio's rate table.
  for (size_t i = 0; i < protocol::kRateValues.size(); ++i) {
    const QString rate = QString::number(protocol::kRateValues[i]);
    EXPECT_EQ(w_->ComboBox2->itemText(static_cast<int>(i)), rate);
    EXPECT_EQ(w_->ComboBox6->itemText(static_cast<int>(i)), rate + "bps");
  }
  EXPECT_EQ(w_->UpDown1->Max(), 255);
  EXPECT_EQ(w_->UpDown3->Max(), 32);
  EXPECT_EQ(w_->UpDown3->Associate(), w_->Edit5);
  EXPECT_EQ(w_->StatusBar1->PanelCount(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(w_->StatusBar1->PanelText(i), QString());
  EXPECT_EQ(w_->StatusBar1->PanelWidth(1), 200);
  EXPECT_FALSE(w_->Timer1->Enabled());
  EXPECT_EQ(w_->Timer3->Interval(), 200);
  // Runs once 100 ms after start and stops (a loaded machine may take longer to get there).
  EXPECT_TRUE(WaitFor([&] { return !w_->Timer2->Enabled(); }, 10000));
  EXPECT_TRUE(w_->N2->isChecked());
  EXPECT_FALSE(w_->N3->isEnabled());
  EXPECT_FALSE(w_->English1->isEnabled());
  // The list shows the short port name; the path of the device behind it is kept as the item's
  // tooltip.
  EXPECT_EQ(w_->ComboBox1->itemText(0), QStringLiteral("COM9"));
  EXPECT_EQ(w_->ComboBox1->itemData(0, Qt::ToolTipRole).toString(),
            QString::fromStdString(line_.port()));
}

TEST_F(Window, TheTabOrderOfTheFrequencyGroupIsTxThenRxThenButtons) {
  // Channel 16 is the last row of the first group, so focus has to jump from the foot of the
  // transmit column to the top of the receive column, and from the foot of that one to the button.
  QWidget* w = w_->FrequencyEdit(true, 16);
  EXPECT_EQ(w->nextInFocusChain(), w_->FrequencyEdit(false, 1));
  EXPECT_EQ(w_->FrequencyEdit(false, 16)->nextInFocusChain(), w_->Button13);
}

TEST_F(Window, TheFactoryPageCannotBeReached) {
  QTabBar* tabs = w_->PageControl1->tabBar();
  // Checks after each route that one of the two ordinary pages is current and that neither the
  // factory page nor five of its buttons show. The route's name goes into the failure text.
  const auto onAPage = [&](const char* route) {
    QWidget* page = w_->PageControl1->currentWidget();
    EXPECT_TRUE(page == w_->TabSheet1 || page == w_->TabSheet2) << route;
    EXPECT_FALSE(w_->TabSheet3->isVisible()) << route;
    for (QWidget* c : {w_->Button9, w_->Button10, w_->Button17, w_->Button19, w_->Button27})
      EXPECT_FALSE(c->isVisible()) << route << " " << c->objectName().toStdString();
  };
  tabs->setFocus();
  // Three steps are one more than the two tabs need, so a third tab would be reached if there were
  // one. The same count serves the other keyboard routes.
  for (int i = 0; i < 3; ++i) KeyClick(tabs, Qt::Key_Right);
  onAPage("right arrow");
  for (int i = 0; i < 3; ++i) KeyClick(tabs, Qt::Key_Left);
  onAPage("left arrow");
  for (int i = 0; i < 3; ++i) KeyClick(w_->PageControl1, Qt::Key_Tab, Qt::ControlModifier);
  onAPage("Ctrl+Tab");
  for (int i = 0; i < 3; ++i)
    KeyClick(w_->PageControl1, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
  onAPage("Ctrl+Shift+Tab");
  // Negative deltas turn the wheel down, positive ones up. The run goes past the last tab, back
  // past the first, and down again, with a check after each notch.
  for (int delta : {-120, -120, -120, 120, 120, 120, -120, -120}) {
    QWheelEvent wheel(QPointF(5, 5), tabs->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(tabs, &wheel);
    onAPage("wheel");
  }
  // With two pages left, index 2 is out of range, and a tab widget ignores such an index: the
  // current page stays.
  w_->PageControl1->setCurrentIndex(2);
  onAPage("setCurrentIndex");
  // The page's controls and handlers are still there, by name.
  EXPECT_EQ(w_->findChild<QPushButton*>("Button9"), w_->Button9);
  EXPECT_EQ(w_->TabSheet3->windowTitle(), QStringLiteral("出厂测试"));
}

// The order is read from Qt's focus chain, and the memo is then tried with a real Tab key.
TEST_F(Window, FocusRunsThroughTheSerialGroupThePagesAndTheDetectionGroup) {
  // Start-up focus is in the serial group, and Tab leaves the memo instead of typing into it.
  QWidget* first = QApplication::focusWidget();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(w_->GroupBox1->isAncestorOf(first)) << first->objectName().toStdString();
  QWidget* tabBar = w_->PageControl1->tabBar();
  std::vector<QWidget*> chain;
  // The chain is circular, so the walk ends when it is back at the first widget. The bound of 500
  // keeps a ring that never returns there from hanging the test.
  for (QWidget* w = first->nextInFocusChain(); w != first && chain.size() < 500;
       w = w->nextInFocusChain())
    chain.push_back(w);
  // A widget that is not in the chain gets the position one past the end. On the smaller side of a
  // comparison that fails the test, but on the larger side it passes. The starting widget itself
  // is not in the chain.
  const auto at = [&](QWidget* w) {
    return std::find(chain.begin(), chain.end(), w) - chain.begin();
  };
  EXPECT_LT(at(w_->Button1), at(tabBar));
  EXPECT_LT(at(tabBar), at(w_->Button4));
  EXPECT_LT(at(w_->Button29), at(w_->Button2));
  EXPECT_LT(at(w_->Button2), at(w_->Memo1));
  w_->Memo1->setFocus();
  // A text edit takes Tab as a character by default, so both effects are checked: the focus has
  // moved on and no tab character was left in the log.
  KeyClick(w_->Memo1, Qt::Key_Tab);
  EXPECT_NE(QApplication::focusWidget(), w_->Memo1);
  EXPECT_FALSE(w_->Memo1->toPlainText().contains(QLatin1Char('\t')));
}

// An item that is merely unchecked may still show an empty box, so the items not chosen must not
// be checkable at all; checkability moves with the choice.
TEST_F(Window, OnlyTheChosenLanguageCarriesACheckBox) {
  EXPECT_TRUE(w_->N2->isCheckable() && w_->N2->isChecked());
  EXPECT_FALSE(w_->N3->isCheckable());
  EXPECT_FALSE(w_->English1->isCheckable());
  w_->English1Click(nullptr);
  EXPECT_FALSE(w_->N2->isCheckable());
  EXPECT_TRUE(w_->English1->isCheckable() && w_->English1->isChecked());
}

TEST_F(Window, TheDetectionLogKeepsTheNewestLines) {
  // Fifty lines too many push out the oldest fifty, numbers 0 to 49. The first line left is
  // therefore 50 and the last is kMaxLines + 49.
  for (int i = 0; i < Memo::kMaxLines + 50; ++i)
    w_->Memo1->AddLine(QStringLiteral("RSSI:%1").arg(i));
  const QStringList lines = w_->Memo1->Lines();
  ASSERT_EQ(lines.size(), Memo::kMaxLines);
  EXPECT_EQ(lines.front(), "RSSI:50");
  EXPECT_EQ(lines.back(), QStringLiteral("RSSI:%1").arg(Memo::kMaxLines + 49));
}

// The operator's typing stops at 5,000 characters whichever way it comes; the program's own lines
// are not bounded by it.
TEST_F(Window, TheDetectionLogBoundsEveryWayOfTyping) {
  constexpr int kMax = 5000;
  Memo* memo = w_->Memo1;
  // Key, Enter, input method and paste reach a text edit by different paths, so a limit placed on
  // key presses alone would miss some of them.
  const struct {
    const char* how;
    std::function<void()> type;
  } ways[] = {
      {"a key", [&] { KeyClick(memo, Qt::Key_A); }},
      {"Enter", [&] { KeyClick(memo, Qt::Key_Return); }},
      {"an input method",
       [&] {
         // The commit carries two characters and the paste below three, while there is room for
         // one. The expected size thus also shows that a longer input is cut to fit, not refused
         // whole.
         QInputMethodEvent commit;
         commit.setCommitString(QStringLiteral("电台"));
         QApplication::sendEvent(memo, &commit);
       }},
      {"a paste",
       [&] {
         QApplication::clipboard()->setText(QStringLiteral("xyz"));
         memo->paste();
       }},
  };
  w_.Show();
  memo->setFocus();
  for (const auto& way : ways) {
    // Replacing the text gives each way the same start: 4999 characters, one short of the limit.
    // The cursor then goes to the end, so that the typing appends.
    memo->setPlainText(QString(kMax - 1, QLatin1Char('x')));
    memo->moveCursor(QTextCursor::End);
    way.type();
    EXPECT_EQ(memo->toPlainText().size(), kMax) << way.how;  // the one character of room
    way.type();
    EXPECT_EQ(memo->toPlainText().size(), kMax) << way.how;  // and no more
  }
  // The log is full at this point, so a line from the program can only get in if it passes by the
  // typing limit.
  memo->AddLine(QStringLiteral("1200  None 检测电台"));
  EXPECT_GT(memo->toPlainText().size(), kMax);
}

// The window keeps its designed place where it fits; otherwise it moves, and shrinks (its page
// area scrolls), to lie inside the screen's available area.
// Every group's frame line runs through its title, and no control that shows crosses it.
TEST_F(Window, NoControlTouchesAGroupsFrame) {
  // Goes through the groups the window really has, so a group added later is checked without being
  // listed here.
  for (QGroupBox* g : w_->findChildren<QGroupBox*>()) {
    auto* box = qobject_cast<FrameBox*>(g);
    ASSERT_NE(box, nullptr) << g->objectName().toStdString();
    EXPECT_GE(box->FrameLineY(), 6);
    EXPECT_LE(box->FrameLineY(), 9);
    // The usable area starts one pixel right of the left edge and one row below the frame line,
    // and stops three pixels short of the right and bottom edges. With the line at y = 8, a
    // control may start at y = 9.
    const QRect inside = box->rect().adjusted(1, box->FrameLineY() + 1, -3, -3);
    for (QWidget* c : box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      // isVisibleTo asks whether the control would show if its group did. Plain isVisible is false
      // for everything on a page that is not current, and those groups would go unchecked.
      if (!c->isVisibleTo(box)) continue;
      EXPECT_TRUE(inside.contains(c->geometry()))
          << box->objectName().toStdString() << " › " << c->objectName().toStdString();
    }
  }
}

// The window moves no further than it must. On 1024 x 600 its right edge at 320 + 709 = 1029 is 5
// too far, giving x = 315, and its height puts y at 600 - 558 = 42. Only an area smaller than the
// window makes it shrink, as with 683 x 400. On the screen to the left, which ends at x = 0, it is
// moved to -709.
TEST(WindowPlacement, FitsInsideTheAvailableArea) {
  const QRect designed(320, 118, 709, 558);
  const struct {
    QRect available;
    QRect placed;
  } cases[] = {
      {{0, 0, 1280, 800}, designed},
      {{0, 0, 1024, 600}, {315, 42, 709, 558}},
      {{0, 0, 683, 400}, {0, 0, 683, 400}},             // 1024 x 600 at 1.5 times
      {{0, 30, 1366, 738}, designed},                   // a panel above
      {{-1280, 0, 1280, 1024}, {-709, 118, 709, 558}},  // a screen left of the first
  };
  for (const auto& c : cases)
    EXPECT_EQ(FitInside(designed, c.available), c.placed) << c.available.width();
}

// Where the window fits, the page area shows whole at its designed size: no scroll bar, whatever
// height this style gives the menu bar and the status bar.
TEST_F(Window, WhereTheWindowFitsThePageAreaShowsWithoutScrollBars) {
  auto* scroll = w_->findChild<QScrollArea*>("ClientScroll");
  ASSERT_NE(scroll, nullptr);
  // The sizes below hold only where the window fits, so a screen too small for it stops the test
  // here with that reason.
  ASSERT_TRUE(w_->screen()->availableGeometry().contains(w_->frameGeometry()));
  EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
  EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
  EXPECT_EQ(scroll->viewport()->size(), QSize(701, 485));
}

TEST_F(Window, TheWindowAndTheTraceOpenInsideTheScreen) {
  const QRect available = w_->screen()->availableGeometry();
  EXPECT_TRUE(available.contains(w_->frameGeometry())) << available.width();
  // With the window against the right edge there is no room beside it, so a trace placed to its
  // right would leave the screen.
  w_->move(available.right() - w_->frameGeometry().width(), available.top());
  w_->TrafficTraceItem->trigger();
  ASSERT_NE(w_->TrafficTrace(), nullptr);
  EXPECT_TRUE(available.contains(w_->TrafficTrace()->frameGeometry()));
}

TEST_F(Window, MessageBoxesStandInTheMiddleOfTheScreen) {
  w_->move(0, 0);  // far from the screen's centre
  // The harness's own seams only record a message; a real box is needed here because its place on
  // the screen is what is measured.
  FormSeams modal = FormSeams::Modal(w_.form.get());
  QRect seen;
  QString button;
  // showMessage does not return until the box is closed, so the code that looks at the box is
  // queued first. It runs inside the box's own event loop, and its accept() is what lets
  // showMessage return.
  QTimer::singleShot(0, [&] {
    WaitFor([] { return QApplication::activeModalWidget() != nullptr; });
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    WaitFor([&] { return box->isVisible(); });
    seen = box->frameGeometry();
    box->accept();
  });
  modal.showMessage(QStringLiteral("请打开串口"));
  // The rectangle is still null if no message box was found; without this check the distance below
  // would be measured from nothing.
  ASSERT_FALSE(seen.isNull());
  const QPoint centre = w_->screen()->geometry().center();
  // The horizontal and vertical distances are added, so together they may be at most 4 pixels,
  // which leaves room for rounding and frame widths.
  EXPECT_LE((seen.center() - centre).manhattanLength(), 4) << seen.x() << "," << seen.y();
}

// Opened, a long detail keeps the box in the middle and on the screen, the panel inside it.
TEST_F(Window, ABoxWithItsDetailsOpenStaysOnTheScreen) {
  FormSeams modal = FormSeams::Modal(w_.form.get());
  QRect box, panel;
  QTimer::singleShot(0, [&] {
    WaitFor([] { return QApplication::activeModalWidget() != nullptr; });
    auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (shown == nullptr) return;
    WaitFor([&] { return shown->isVisible(); });
    // Qt gives the button that opens the details the action role, so it is found by role and not
    // by its text, which changes with the language.
    for (QAbstractButton* b : shown->buttons()) {
      if (shown->buttonRole(b) == QMessageBox::ActionRole) b->click();  // 显示详情…
    }
    auto* details = shown->findChild<QTextEdit*>();
    WaitFor([&] { return details != nullptr && details->isVisible(); });
    // Opening the panel resizes the box. Pending events are handled first, so that the measured
    // frame is the settled one.
    QApplication::processEvents();
    box = shown->frameGeometry();
    // Position and size are taken in the box's own coordinates, so the panel's right edge can be
    // compared with the box's width.
    if (details != nullptr) panel = QRect(details->mapTo(shown, QPoint(0, 0)), details->size());
    shown->accept();
  });
  // The 300 characters without a space cannot be wrapped at a word, so they would stretch a box
  // that grows with its text.
  modal.showDetailedMessage(QStringLiteral("错误类型: 不能打开端口"),
                            QStringLiteral("设备：rfc2217+tls://127.0.0.1:4001?ca=") +
                                QString(300, QLatin1Char('x')) + QStringLiteral(".pem"));
  ASSERT_FALSE(box.isNull());
  const QRect screen = w_->screen()->geometry();
  EXPECT_TRUE(screen.contains(box)) << box.x() << "," << box.width();
  EXPECT_LE((box.center() - screen.center()).manhattanLength(), 4) << box.x() << "," << box.y();
  EXPECT_LE(panel.right(), box.width()) << panel.right() << " in " << box.width();
}

// The accept button of the modal dialog that open() shows, read and then dismissed.
template <class Dialog>
QString AcceptButtonOf(const std::function<void()>& open) {
  QString text;
  // Queued before open() is called, because open() blocks until the dialog goes. If no dialog of
  // the wanted kind appears, the text stays empty.
  QTimer::singleShot(0, [&] {
    WaitFor([] { return qobject_cast<Dialog*>(QApplication::activeModalWidget()) != nullptr; });
    auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    // The word template is needed because the dialog's type is a template parameter; without it
    // the compiler would read the angle bracket as less-than.
    if (auto* buttons = dialog->template findChild<QDialogButtonBox*>()) {
      for (QAbstractButton* b : buttons->buttons()) {
        const auto role = buttons->buttonRole(b);
        // The ampersand marks the shortcut letter and is not part of what is read, so it is
        // removed.
        if (role == QDialogButtonBox::AcceptRole) text = b->text().remove(QLatin1Char('&'));
      }
    }
    // Rejecting closes either kind of dialog without choosing anything, so no file is picked.
    dialog->reject();
  });
  open();
  return text;
}

TEST_F(Window, QtsOwnTextsFollowTheWindowsLanguage) {
  FormSeams modal = FormSeams::Modal(w_.form.get());
  const auto box = [&] { return AcceptButtonOf<QMessageBox>([&] { modal.showMessage("x"); }); };
  // Both calls are compiled out on Windows, which would leave the lambda unused there.
  [[maybe_unused]] const auto save = [&] {
    return AcceptButtonOf<QFileDialog>([&] { modal.chooseSaveFile(w_->SaveDialog1Filter); });
  };
  // Only the start is compared, since a Chinese button text may carry its shortcut letter in
  // brackets after the word. Each call of box() opens a box of its own, so the language in force
  // at that moment is the one seen.
  EXPECT_TRUE(box().startsWith(QStringLiteral("确定"))) << box().toStdString();
#ifndef _WIN32  // Windows' own file dialog speaks Windows' language
  EXPECT_TRUE(save().startsWith(QStringLiteral("保存"))) << save().toStdString();
#endif
  w_->English1Click(nullptr);
  EXPECT_EQ(box(), "OK");
#ifndef _WIN32
  EXPECT_EQ(save(), "Save");
#endif
  w_->N2Click(nullptr);
  EXPECT_TRUE(box().startsWith(QStringLiteral("确定"))) << box().toStdString();
}

TEST_F(Window, HiddenControlsNeverShow) {
  const char* hidden[] = {"Image1",   "Button3",  "Button11", "Label42",  "Label43", "Edit3",
                          "Button25", "Button28", "Button14", "Button16", "Edit2"};
  // isHidden tells whether the control itself was hidden. isVisible would also be false merely
  // because its page is not current, and would prove nothing.
  const auto check = [&] {
    for (const char* name : hidden) {
      EXPECT_TRUE(w_->findChild<QWidget*>(QString::fromLatin1(name))->isHidden()) << name;
    }
  };
  check();
  EXPECT_FALSE(w_->Edit3->isEnabled());
  // Choosing item 1, the frame head mode, enables the field and the button, yet they stay hidden:
  // enabling and showing are separate.
  w_->ComboBox9->setCurrentIndex(1);
  w_->ComboBox9Change(w_->ComboBox9);
  EXPECT_TRUE(w_->Edit3->isEnabled());
  EXPECT_TRUE(w_->Button25->isEnabled());
  check();
  w_->ComboBox9->setCurrentIndex(0);
  w_->ComboBox9Change(w_->ComboBox9);
  EXPECT_FALSE(w_->Button25->isEnabled());
  check();
}

// The caption of Button1 depends on two things, the language and whether the port is open, so
// languages are changed in both states. 0 is simplified Chinese, 1 traditional Chinese and 2
// English.
TEST_F(Window, LanguagesSwitchAndButton1KeepsItsMeaning) {
  w_->ApplyLanguage(2);
  EXPECT_EQ(Caption("Button1"), "Open");
  EXPECT_EQ(Caption("Label5"), "Stop Bits;");
  EXPECT_EQ(w_->ComboBox9->itemText(0), "Transparent Forward Mode ");
  // These two group titles have no English text and keep the Chinese one.
  EXPECT_EQ(Caption("GroupBox14"), "工作信道");
  EXPECT_EQ(Caption("GroupBox15"), "空中改信道");
  EXPECT_EQ(w_->windowTitle(), "Data Radio Setting Software");
  w_->ApplyLanguage(0);
  EXPECT_EQ(Caption("Button1"), "打开");

  // From here on each language has to give the caption for an open port. Applying a language must
  // not put the button back to its closed-port text.
  w_->Button1->click();  // open
  EXPECT_EQ(Caption("Button1"), "关闭");
  w_->ApplyLanguage(2);
  EXPECT_EQ(Caption("Button1"), "Closed");
  w_->ApplyLanguage(1);
  EXPECT_EQ(Caption("Button1"), QStringLiteral("關閉"));
  EXPECT_EQ(w_->ComboBox9->itemText(1), QStringLiteral("幀頭檢測模式"));
  w_->ApplyLanguage(0);
  EXPECT_EQ(Caption("Button1"), "关闭");
}

TEST_F(Window, ApplyingALanguageTwiceChangesNothingAndKeepsTheChosenMode) {
  SetItemIndex(w_->ComboBox9, 1);
  w_->ApplyLanguage(2);
  // Lists each widget with its text before and after the second call. Widgets of a kind that
  // Caption does not read contribute the same placeholder both times.
  QStringList first;
  for (QWidget* c : w_->findChildren<QWidget*>())
    first << c->objectName() + "=" + Caption(c->objectName().toLatin1());
  w_->ApplyLanguage(2);
  QStringList second;
  for (QWidget* c : w_->findChildren<QWidget*>())
    second << c->objectName() + "=" + Caption(c->objectName().toLatin1());
  EXPECT_EQ(first, second);
  // Translating the items must not lose the choice made before the first call.
  EXPECT_EQ(ItemIndex(w_->ComboBox9), 1);
}

TEST_F(Window, TheLanguageMenuChecksOnlyItsItem) {
  // This item is already checked, and triggering a checkable action toggles it. The test wants it
  // checked afterwards, so choosing the current language again must not clear the mark.
  w_->N2->trigger();
  EXPECT_TRUE(w_->N2->isChecked());
  EXPECT_EQ(w_->LanguageIndex, 0);
  w_->English1Click(nullptr);
  EXPECT_FALSE(w_->N2->isChecked());
  EXPECT_TRUE(w_->English1->isChecked());
  EXPECT_EQ(w_->LanguageIndex, 2);
}

TEST_F(Window, AboutAndTheErrorBox) {
  w_->N8->trigger();
  ASSERT_EQ(w_.messages.size(), 1u);
  EXPECT_EQ(w_.messages[0], "Beta Ver:2.13");
  // A point is added at the end unless the text is empty or ends in a comma, a hyphen or a point.
  // The slash, the next character after the point in ASCII, does get one, as does a Chinese
  // character.
  const struct {
    const char* message;
    const char* shown;
  } cases[] = {{"'' is not a valid integer value", "'' is not a valid integer value."},
               {"ends with a point.", "ends with a point."},
               {"ends with a comma,", "ends with a comma,"},
               {"不能设置端口参数", "不能设置端口参数."},
               {"", ""},
               {"x/", "x/."},
               {"x-", "x-"}};
  for (const auto& c : cases)
    EXPECT_EQ(TForm1::ErrorBoxText(QString::fromUtf8(c.message)), QString::fromUtf8(c.shown));
  EXPECT_EQ(TForm1::ApplicationTitle(), "app_tests");  // the program file's name
}

TEST_F(Window, AnErrorInAHandlerReachesTheErrorBoxAndTheWindowGoesOn) {
  // The text cannot be converted to a number, so the button's handler fails; the error must arrive
  // in the harness's list and not escape from click().
  w_->Edit1->setText("abc");
  w_->Button8->click();
  ASSERT_EQ(w_.errors.size(), 1u);
  EXPECT_EQ(w_.errors[0], "'abc' is not a valid integer value.");
  w_->N8->trigger();
  EXPECT_EQ(w_.messages.back(), "Beta Ver:2.13");
}

TEST_F(Window, ClosingWithThePortOpenClosesIt) {
  w_->Button1->click();
  ASSERT_TRUE(w_->YbCommDevice1->Active());
  EXPECT_TRUE(w_->close());
  // Closing only takes the window off the screen; destroying the form ends its device too. The
  // second window then has to open the same port.
  w_.form.reset();  // the program ends: the window and its device go
  WindowHarness again(PortEnvironment(line_.port()));
  again->Button1->click();
  EXPECT_TRUE(again->YbCommDevice1->Active());
}

TEST(WindowStartUp, AnEmptyPortListShowsNoPortFirst) {
  // No port is opened in this test, so the path only fills the environment before its list is
  // emptied.
  FormEnvironment env = PortEnvironment("/dev/null");
  env.ports.clear();
  WindowHarness w(env);
  ASSERT_EQ(w.messages.size(), 1u);
  EXPECT_EQ(w.messages[0], QStringLiteral("无串口"));
  EXPECT_EQ(w->YbCommDevice1->PortNo(), 1);
}

// The machine's ports and the saved ones are read off the window's thread: the window is there
// before they are, and the list, the device's port and the no-port message follow their arrival.
TEST(WindowStartUp, PortsAreReadOffTheWindowsThread) {
  // Holds the port reading back until the test calls Open(), which makes the state before the
  // ports arrive visible for as long as the test needs.
  struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    void Open() {
      std::lock_guard lock(mutex);
      open = true;
      cv.notify_all();
    }
  };
  // The returned function owns a share of the gate, so the gate outlives the test's block if the
  // reading is still running.
  const auto reading = [](std::shared_ptr<Gate> gate, std::vector<serial::PortEntry> ports) {
    return [gate, ports] {
      std::unique_lock lock(gate->mutex);
      // The condition is checked before waiting, so an Open() that came first is not missed. The
      // ten-second limit ends the reading even if a failed assertion leaves the gate shut.
      gate->cv.wait_for(lock, std::chrono::seconds(10), [&] { return gate->open; });
      return PortsRead{ports, "", ""};
    };
  };
  const std::vector<serial::PortEntry> com9 = {{9, "COM9", "/dev/null"}};
  {
    auto gate = std::make_shared<Gate>();
    FormEnvironment env = FormEnvironment::ForPorts({});
    env.readPorts = reading(gate, com9);
    WindowHarness w(env);  // while the reading waits
    EXPECT_EQ(w->ComboBox1->count(), 0);
    EXPECT_TRUE(w.messages.empty());
    // The saved entries are not known yet: the dialog would save without them.
    w->NetworkPortsItem->trigger();
    ASSERT_EQ(w.messages.size(), 1u);
    EXPECT_EQ(w.messages[0], QStringLiteral("正在读取端口列表，请稍候再试"));
    gate->Open();
    ASSERT_TRUE(WaitFor([&] { return w->ComboBox1->count() == 1; }));
    EXPECT_EQ(w->ComboBox1->currentText(), "COM9");
    EXPECT_EQ(w->YbCommDevice1->PortNo(), 9);
    // Still only the message from the dialog attempt: ports that arrive late must not also bring
    // up the no-port message.
    EXPECT_EQ(w.messages.size(), 1u);
  }
  {
    auto gate = std::make_shared<Gate>();
    FormEnvironment env = FormEnvironment::ForPorts({});
    env.readPorts = reading(gate, {});
    WindowHarness w(env);
    EXPECT_TRUE(w.messages.empty());
    gate->Open();
    ASSERT_TRUE(WaitFor([&] { return !w.messages.empty(); }));
    EXPECT_EQ(w.messages[0], QStringLiteral("无串口"));
  }
  {
    // A reading that fails lists no port.
    FormEnvironment env = FormEnvironment::ForPorts({});
    // The exception is thrown on the reading's side; it has to end in the same message as an empty
    // list.
    env.readPorts = []() -> PortsRead { throw std::runtime_error("sysfs is gone"); };
    WindowHarness w(env);
    ASSERT_TRUE(WaitFor([&] { return !w.messages.empty(); }));
    EXPECT_EQ(w.messages[0], QStringLiteral("无串口"));
  }
  {
    // The window closes before the ports arrive: they go to no one.
    auto gate = std::make_shared<Gate>();
    FormEnvironment env = FormEnvironment::ForPorts({});
    env.readPorts = reading(gate, com9);
    std::optional<WindowHarness> w(std::in_place, env);
    // The environment and the window each hold a copy of the reading function, and with it a share
    // of the gate. Both are dropped here, so that besides the test only a running reading still
    // holds one.
    env = {};
    w.reset();
    gate->Open();
    EXPECT_TRUE(WaitFor([&] { return gate.use_count() == 1; }));  // the reading has ended
    // Handles whatever the finished reading may have queued, so a delivery to the destroyed window
    // would show up here.
    QCoreApplication::processEvents();
  }
}

}  // namespace
