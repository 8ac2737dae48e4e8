// The window, a real pseudo-terminal and the simulated radio together.
#include <gtest/gtest.h>

#include "memory_line.hpp"
#include "radio_fixture.hpp"
#include "window_fixture.hpp"

namespace {

// Each test gets its own radio on a pseudo-terminal and a window listing that port. The
// constructor clicks Button1, so a test body starts with the port already open and may send
// requests at once.
class EndToEnd : public ::testing::Test {
 protected:
  explicit EndToEnd(sim::RadioState state = Radio(), sim::ServerOptions options = {})
      : radio_(state, options), w_(PortEnvironment(radio_.path())) {
    w_.Show();
    w_->Button1->click();
  }
  // Channel 7 differs from the simulator's default of 1, so a 7 in the window can only have come
  // from this state. Static, because a default argument of the constructor calls it before any
  // object exists.
  static sim::RadioState Radio() {
    sim::RadioState s = sim::RadioState::Default();
    s.channel = 7;
    s.airRate = 0x19;
    s.power = 3;
    return s;
  }
  // Counts the requests the radio received by their fourth byte, the command code after 55 AA and
  // the length; a frame shorter than four bytes would be read past its end.
  int FramesOfCode(uint8_t code) const {
    int n = 0;
    for (const auto& [frame, line] : radio_.FramesSeen()) n += frame[3] == code ? 1 : 0;
    return n;
  }
  // Declared before the window, which takes its path; members are destroyed in reverse, so the
  // window goes while the radio is still there.
  PtyRadio radio_;
  WindowHarness w_;
};

TEST_F(EndToEnd, ReadButtonsShowTheRadiosValues) {
  w_->Button5->click();
  EXPECT_TRUE(WaitFor([&] { return w_->ComboBox7->currentText() == "19200bps"; }));
  w_->Button7->click();
  EXPECT_TRUE(WaitFor([&] { return w_->Edit1->text() == "7" && w_->Edit4->text() == "7"; }));
  w_->Button23->click();
  EXPECT_TRUE(WaitFor([&] { return w_->ComboBox10->currentText() == "10DB"; }));
  EXPECT_TRUE(w_.messages.empty());
}

TEST_F(EndToEnd, ASetShowsTheAcknowledgementAndChangesTheRadio) {
  w_->Edit1->setText("12");
  w_->Button8->click();
  EXPECT_TRUE(WaitFor([&] { return w_->StatusBar1->PanelText(2) == "命令响应成功"; }));
  w_->Button7->click();
  EXPECT_TRUE(WaitFor([&] { return w_->Edit1->text() == "12"; }));
}

TEST_F(EndToEnd, TheReceiveTestFillsTheMemoWithRssiLines) {
  w_->Button17->click();
  EXPECT_TRUE(WaitFor([&] { return w_->Memo1->Lines().size() >= 3; }));
  for (const QString& line : w_->Memo1->Lines())
    EXPECT_TRUE(line.startsWith("RSSI:")) << line.toStdString();
  w_->Button18->click();
  EXPECT_TRUE(WaitFor([&] { return w_->StatusBar1->PanelText(2) == "命令响应成功"; }));
}

// Each button covers 16 channels, and the cursor stops one past the last: 17 after channels 1 to
// 16, 33 after 17 to 32.
TEST_F(EndToEnd, ReadAllFillsAll64EditsOneRequestPerAnswer) {
  w_->Button13->click();
  ASSERT_TRUE(WaitFor([&] { return w_->ReadChannelCursor == 17; }, 6000));
  w_->Button15->click();
  ASSERT_TRUE(WaitFor([&] { return w_->ReadChannelCursor == 33; }, 6000));
  for (int n = 1; n <= 32; ++n) {
    // Counted in the fifth decimal, so integers give the exact text: channel 2 is 43302500, shown
    // as 433.02500, and channel 32 is 43377500, shown as 433.77500.
    const uint32_t tens = 43300000u + 2500u * static_cast<uint32_t>(n - 1);
    const QString text = QString::asprintf("%03u.%05u", tens / 100000, tens % 100000);
    EXPECT_EQ(w_->FrequencyEdit(true, n)->text(), text) << n;
    EXPECT_EQ(w_->FrequencyEdit(false, n)->text(), text) << n;
  }
  // Time for a surplus request to show itself; one answer fills both edits of a channel, so 64
  // edits take exactly 32 requests.
  Pump(200);
  EXPECT_EQ(FramesOfCode(0x59), 32);
}

TEST_F(EndToEnd, WriteAllChangesTheRadiosTable) {
  for (int n = 17; n <= 32; ++n) {
    // Channel 17 gets 417.50000 here and 467.25000 below, its last digit being 7.
    w_->FrequencyEdit(true, n)->setText(QStringLiteral("4%1.50000").arg(n));
    w_->FrequencyEdit(false, n)->setText(QStringLiteral("46%1.25000").arg(n % 10));
  }
  w_->Guarded([&] { w_->Button16Click(w_->Button16); });
  ASSERT_TRUE(WaitFor([&] { return w_->WriteChannelCursor == 33; }, 6000));
  Pump(100);
  const sim::RadioState s = radio_.server().State();
  // The table counts from 0, so channel 17 is entry 16. Two decimal digits go in a byte: 417.50000
  // is 41 75 00 00.
  EXPECT_EQ(HexOf({s.table[16].begin(), s.table[16].end()}), "41 75 00 00 46 72 50 00");
  EXPECT_EQ(HexOf({s.table[31].begin(), s.table[31].end()}), "43 25 00 00 46 22 50 00");
  EXPECT_EQ(FramesOfCode(0x58), 16);
  EXPECT_TRUE(w_->WritingAllFrequencies);  // the written answers never clear it
}

class EndToEndFaults : public EndToEnd {
 protected:
  // Static, since its result is an argument to the base constructor and is needed before this
  // object is built.
  static sim::ServerOptions Faults() {
    sim::ServerOptions o;
    o.noiseBytes = 5;
    o.latencyMs = 30;
    return o;
  }
  EndToEndFaults() : EndToEnd(Radio(), Faults()) {}
};

TEST_F(EndToEndFaults, NoiseBetweenAnswersChangesNothing) {
  w_->Button7->click();
  EXPECT_TRUE(WaitFor([&] { return w_->Edit1->text() == "7"; }));
  Pump(300);  // the noise arrives as its own package and is dropped
  EXPECT_EQ(w_->Edit1->text(), "7");
  EXPECT_TRUE(w_.messages.empty());
}

TEST(EndToEndSplit, AnAnswerSplitByAPauseLongerThanTheGapIsDropped) {
  sim::ServerOptions o;
  o.splitPauseMs = 120;
  PtyRadio radio(sim::RadioState::Default(), o);
  WindowHarness w(PortEnvironment(radio.path()));
  w.Show();
  w->Button1->click();
  w->Button7->click();
  // A fixed wait, as there is no event to wait for when nothing may change; it outlasts the 120 ms
  // pause.
  Pump(500);  // two packages of half a frame each: neither is a frame
  EXPECT_EQ(w->Edit1->text(), "");
  EXPECT_TRUE(w.messages.empty());
}

TEST(EndToEndPlug, APulledPlugLeavesThePortClosedAndTheNextRequestRefused) {
  sim::ServerOptions o;
  o.pullPlugAfter = 1;
  PtyRadio radio(sim::RadioState::Default(), o);
  WindowHarness w(PortEnvironment(radio.path()));
  w.Show();
  w->Button1->click();
  w->Button7->click();
  ASSERT_TRUE(WaitFor([&] { return w->Button1->text() == "打开"; }));
  EXPECT_FALSE(w->YbCommDevice1->Active());
  w->Button7->click();
  // The list holds this one message, so the pulled plug itself opened no box.
  EXPECT_EQ(w.messages, std::vector<QString>{QStringLiteral("请打开串口")});
}

TEST(EndToEndMemory, ALineErrorShutsTheGateForTheAnswer) {
  auto backend = std::make_shared<MemoryLineBackend>();
  WindowHarness w(BackendEnvironment(backend));
  w.Show();
  w->Button1->click();
  // Injected before the request, so that the answer to it is what meets the error.
  backend->InjectLineError();
  w->Button7->click();
  Pump(300);
  EXPECT_EQ(w->Edit1->text(), "");  // the answer came with a framing error: dropped
  // The gate opens again by itself; a request sent earlier could have its answer dropped too.
  ASSERT_TRUE(WaitFor([&] { return !w->IgnoreInput; }, 1000));
  w->Button7->click();
  EXPECT_TRUE(WaitFor([&] { return w->Edit1->text() == "1"; }));
}

}  // namespace
