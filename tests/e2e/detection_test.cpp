// Radio detection against the simulated radio: the order of attempts, the log, find and failure.
#include <gtest/gtest.h>

#include "memory_line.hpp"
#include "radio_fixture.hpp"
#include "window_fixture.hpp"

namespace {

const char* kDetect = "55 AA 04 27 00 00 00 2B";

sim::RadioState RadioAt(int baud, char parity, int stopBits = 1) {
  sim::RadioState s = sim::RadioState::Default();
  s.line.baud = baud;
  s.line.parity = parity;
  s.line.stopBits = stopBits;
  return s;
}

QStringList Labels(std::initializer_list<const char*> labels) {
  QStringList lines;
  for (const char* l : labels) lines << QString::fromLatin1(l) + QStringLiteral("检测电台");
  return lines;
}

// Starts a scan whose steps the test drives by hand: the live timer is stretched so that no
// tick of its own races them on a loaded machine (it stays enabled, as the scan reads it). Waits
// until the radio has the request: the next step's reopen would discard it from the line.
template <class Radio>
void StartByHand(WindowHarness& w, Radio& radio) {
  const size_t before = radio.FramesSeen().size();
  w->Button2->click();
  w->Timer1->SetInterval(24 * 3600 * 1000);
  WaitFor([&] { return radio.FramesSeen().size() > before; });
}

// One step, once the radio has seen its detect request.
template <class Radio>
void Step(WindowHarness& w, Radio& radio) {
  const size_t before = radio.FramesSeen().size();
  w->Timer1Timer(w->Timer1);
  WaitFor([&] { return radio.FramesSeen().size() > before; });
}

// A radio on a pty that never answers (two stop bits against the program's one), port open.
struct SilentRadio {
  SilentRadio() : radio(RadioAt(9600, 'N', 2)), w(PortEnvironment(radio.path())) {
    w.Show();
    w->Button1->click();
  }
  PtyRadio radio;
  WindowHarness w;
};

TEST(Detection, NoAnswerTriesAll18CombinationsThenFails) {
  PtyRadio radio(RadioAt(9600, 'N', 2));  // two stop bits: never matches the program's one
  WindowHarness w(PortEnvironment(radio.path()));
  w.Show();
  w->Button1->click();
  w->Button2->click();
  EXPECT_TRUE(w->Timer1->Enabled());
  EXPECT_EQ(w->Timer1->Interval(), 800);
  w->Timer1->SetInterval(24 * 3600 * 1000);
  ASSERT_TRUE(WaitFor([&] { return radio.FramesSeen().size() == 1; }));
  for (int i = 0; i < 18; ++i) Step(w, radio);
  EXPECT_FALSE(w->Timer1->Enabled());
  EXPECT_EQ(w.messages, std::vector<QString>{QStringLiteral("检测失败")});
  EXPECT_EQ(w->Memo1->Lines(),
            Labels({"9600  None ", "9600  Odd ", "9600  Even ", "19200  None ", "19200  Odd ",
                    "19200  Even ", "38400  None ", "38400  Odd ", "38400  Even ", "1200  None ",
                    "1200  Odd ", "1200  Even ", "2400  None ", "2400  Odd ", "2400  Even ",
                    "4800  None ", "4800  Odd ", "4800  Even ", "9600  None "}));
  const auto seen = radio.FramesSeen();
  ASSERT_EQ(seen.size(), 19u);
  const int rates[] = {9600, 9600, 9600, 19200, 19200, 19200, 38400, 38400, 38400, 1200,
                       1200, 1200, 2400, 2400,  2400,  4800,  4800,  4800,  9600};
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(HexOf(seen[i].first), kDetect) << i;
    ASSERT_TRUE(seen[i].second);
    EXPECT_EQ(seen[i].second->baud, rates[i]) << i;  // what the pty shows the radio
  }
  EXPECT_EQ(w->ComboBox2->currentText(), "9600");
  EXPECT_EQ(w->ComboBox4->currentText(), "None");
  EXPECT_TRUE(w->YbCommDevice1->Active());
  Step(w, radio);  // a stray step after the end shows no second box
  EXPECT_EQ(w.messages.size(), 1u);
}

TEST(Detection, TheRadioAt19200EvenIsFoundAtTheFifthStep) {
  auto backend = std::make_shared<MemoryLineBackend>(RadioAt(19200, 'E'));
  WindowHarness w(BackendEnvironment(backend));
  w.Show();
  w->Button1->click();
  StartByHand(w, *backend);
  for (int i = 0; i < 5; ++i) Step(w, *backend);
  ASSERT_TRUE(WaitFor([&] { return w->RadioFound; }));
  w->Timer1Timer(w->Timer1);  // the tick after the answer ends the scan
  EXPECT_FALSE(w->Timer1->Enabled());
  QStringList expected = Labels(
      {"9600  None ", "9600  Odd ", "9600  Even ", "19200  None ", "19200  Odd ", "19200  Even "});
  expected << QStringLiteral("检测到电台");
  EXPECT_EQ(w->Memo1->Lines(), expected);
  EXPECT_EQ(w->ComboBox2->currentText(), "19200");
  EXPECT_EQ(w->ComboBox4->currentText(), "Even");
  EXPECT_EQ(w->ComboBox6->currentText(), "19200bps");
  EXPECT_EQ(w->ComboBox8->currentText(), "Even");
  EXPECT_TRUE(w.messages.empty());
  const auto seen = backend->FramesSeen();
  ASSERT_EQ(seen.size(), 6u);
  const char parities[] = {'N', 'O', 'E', 'N', 'O', 'E'};
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i].line.parity, parities[i]) << i;
}

TEST(Detection, AnAnswerToTheClicksOwnRequestEndsTheScanAtTheFirstStep) {
  PtyRadio radio(RadioAt(9600, 'N'));
  WindowHarness w(PortEnvironment(radio.path()));
  w.Show();
  w->Button1->click();
  w->Button2->click();
  ASSERT_TRUE(WaitFor([&] { return !w->Timer1->Enabled(); }, 2000));
  EXPECT_EQ(w->Memo1->Lines(),
            (QStringList{QStringLiteral("9600  None 检测电台"), QStringLiteral("检测到电台")}));
  EXPECT_EQ(radio.FramesSeen().size(), 1u);
  EXPECT_EQ(w->ScanIndex, 9);
}

TEST(Detection, AClickDuringAScanRestartsItWhereItStands) {
  SilentRadio s;
  auto& w = s.w;
  StartByHand(w, s.radio);
  Step(w, s.radio);
  Step(w, s.radio);
  StartByHand(w, s.radio);
  EXPECT_EQ(w->Memo1->Lines(), Labels({"9600  Even "}));
  EXPECT_EQ(w->ScanCount, 0);
  EXPECT_TRUE(WaitFor([&] { return s.radio.FramesSeen().size() == 4u; }));
}

// Each step sends the detect request itself, whatever else was sent in between.
TEST(Detection, ARequestSentDuringAScanDoesNotReplaceTheDetectRequest) {
  SilentRadio s;
  auto& w = s.w;
  StartByHand(w, s.radio);
  w->Button5->click();  // an air-rate read in the middle of the scan
  ASSERT_TRUE(WaitFor([&] { return s.radio.FramesSeen().size() == 2u; }));
  Step(w, s.radio);
  Step(w, s.radio);
  const auto seen = s.radio.FramesSeen();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(HexOf(seen[2].first), kDetect);
  EXPECT_EQ(HexOf(seen[3].first), kDetect);
}

TEST(Detection, AStartWithoutAChosenRateStaysInsideTheLabels) {
  SilentRadio s;
  auto& w = s.w;
  SetItemIndex(w->ComboBox2, -1);
  StartByHand(w, s.radio);
  EXPECT_EQ(w->Memo1->Lines(), QStringList{QStringLiteral("检测电台")});
  Step(w, s.radio);
  EXPECT_EQ(w->Memo1->Lines().last(), QStringLiteral("1200  None 检测电台"));
  EXPECT_EQ(w->ComboBox2->currentText(), "1200");
}

TEST(Detection, DataBitsAndStopBitsAreNeverVariedByTheScan) {
  sim::RadioState seven = RadioAt(9600, 'N');
  seven.line.dataBits = 7;
  auto backend = std::make_shared<MemoryLineBackend>(seven);
  WindowHarness w(BackendEnvironment(backend));
  w.Show();
  w->Button1->click();
  StartByHand(w, *backend);
  Step(w, *backend);
  Step(w, *backend);
  Pump(60);                     // time for an answer that must not come
  EXPECT_FALSE(w->RadioFound);  // the radio has 7 data bits, the serial group 8
  for (const auto& seen : backend->FramesSeen()) {
    EXPECT_EQ(seen.line.dataBits, 8);
    EXPECT_EQ(seen.line.stopBits, 1);
  }
  SetItemIndex(w->ComboBox3, 0);  // "7"
  SetItemIndex(w->ComboBox2, 3);
  SetItemIndex(w->ComboBox4, 0);
  w->ComboBox2Change(w->ComboBox3);
  StartByHand(w, *backend);
  ASSERT_TRUE(WaitFor([&] { return w->RadioFound; }));
  w->Timer1->SetEnabled(false);
}

// A radio unplugged mid-scan ends the scan: no step reopens a device that is gone.
TEST(Detection, AnUnplugEndsTheScanWithoutABoxPerStep) {
  RawLine line;
  WindowHarness w(PortEnvironment(line.port()));
  w.Show();
  w->Button1->click();
  w->Button2->click();
  EXPECT_EQ(HexOf(line.Read(8)), kDetect);
  line.PullPlug();
  ASSERT_TRUE(WaitFor([&] { return w->Button1->text() == QStringLiteral("打开"); }));
  EXPECT_FALSE(w->Timer1->Enabled());
  EXPECT_FALSE(w->YbCommDevice1->Active());
  EXPECT_EQ(w->StatusBar1->PanelText(2), QStringLiteral("端口已断开"));
  EXPECT_TRUE(w.messages.empty());
  EXPECT_TRUE(w.errors.empty());
}

TEST(Detection, AClickWithThePortClosedOnlyAsksToOpenIt) {
  PtyRadio radio;
  WindowHarness w(PortEnvironment(radio.path()));
  w.Show();
  w->Memo1->AddLine("kept");
  w->Button2->click();
  EXPECT_EQ(w.messages, std::vector<QString>{QStringLiteral("请打开串口")});
  EXPECT_FALSE(w->Timer1->Enabled());
  EXPECT_EQ(w->Memo1->Lines(), QStringList{"kept"});
}

TEST(Detection, ALineKeepsTheLanguageItWasWrittenIn) {
  SilentRadio s;
  auto& w = s.w;
  StartByHand(w, s.radio);
  w->ApplyLanguage(2);
  Step(w, s.radio);
  EXPECT_EQ(w->Memo1->Lines(),
            (QStringList{QStringLiteral("9600  None 检测电台"), "9600  Odd Detect Radio"}));
  w->Timer1->SetEnabled(false);
}

}  // namespace
