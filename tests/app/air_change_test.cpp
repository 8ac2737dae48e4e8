// The over-the-air channel change: the repeat, the two-step stop, and the close guard.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QKeyEvent>

#include "window_fixture.hpp"

namespace {

const char* kChannel1 = "55 AA 06 96 01 00 00 00 00 9D";
const char* kChannel2 = "55 AA 06 96 02 00 00 00 00 9E";

class AirChange : public ::testing::Test {
 protected:
  AirChange() : w_(PortEnvironment(line_.port())) {
    w_.Show();
    w_->Button1->click();
  }
  // The frames that reach the line within ms, split by what they are.
  int Count(const std::vector<uint8_t>& stream, const char* frame) {
    const auto f = Bytes(frame);
    int n = 0;
    for (size_t i = 0; i + f.size() <= stream.size(); ++i) {
      if (std::equal(f.begin(), f.end(), stream.begin() + static_cast<long>(i)))
        ++n, i += f.size() - 1;
    }
    return n;
  }
  RawLine line_;
  WindowHarness w_;
};

TEST_F(AirChange, TheRepeatSendsAtOnceAndEvery200Ms) {
  w_->Button29->click();
  EXPECT_EQ(w_->Button29->text(), "停止");
  EXPECT_FALSE(w_->Button1->isEnabled());
  EXPECT_TRUE(w_->Timer3->Enabled());
  const auto first = line_.Read(10);
  EXPECT_EQ(HexOf(first), kChannel1);
  const auto second = line_.Drain(1050);
  const int n = Count(second, kChannel1);
  EXPECT_GE(n, 4);  // about five ticks in a second, give or take the machine's load
  EXPECT_LE(n, 6);
  w_->Edit5->setText("2");
  EXPECT_EQ(HexOf(line_.Read(10, 400)), kChannel2);  // the next tick reads the edit anew
}

TEST_F(AirChange, TheStopSendsAReadThenAWakeBurstThenNothing) {
  w_->Button29->click();
  line_.Read(10);
  w_->Button29->click();
  EXPECT_EQ(w_->Button29->text(), "发送");
  EXPECT_FALSE(w_->Timer3->Enabled());
  EXPECT_EQ(w_->AirChangeStopStep, 1);
  EXPECT_FALSE(w_->Button1->isEnabled());
  QElapsedTimer t;
  t.start();
  EXPECT_EQ(HexOf(line_.Read(7, 1000)), "55 AA 03 24 00 00 27");
  const auto readAt = t.elapsed();
  EXPECT_EQ(HexOf(line_.Read(7, 1000)), "55 55 55 55 55 55 55");
  const auto wakeAt = t.elapsed();
  EXPECT_GE(readAt, 150);
  EXPECT_GE(wakeAt - readAt, 70);
  EXPECT_TRUE(WaitFor([&] { return w_->Button1->isEnabled(); }, 200));
  EXPECT_EQ(w_->AirChangeStopStep, 2);
  EXPECT_EQ(HexOf(line_.Drain(400)), "");
}

TEST_F(AirChange, TheWindowRefusesToCloseWhileRepeating) {
  w_->Button29->click();
  EXPECT_FALSE(w_->close());
  EXPECT_EQ(w_.messages, std::vector<QString>{QStringLiteral("请停止空中改信道!!!")});
  w_->ApplyLanguage(2);  // fixed texts in every language
  EXPECT_EQ(w_->Button29->text(), "停止");
  w_->Button29->click();
  EXPECT_EQ(w_->Button29->text(), "发送");
  EXPECT_TRUE(w_->close());  // granted within the stop's 300 ms
}

TEST_F(AirChange, AClickWithThePortClosedLeavesEverythingIdle) {
  w_->Button1->click();
  w_->Button29->click();
  EXPECT_EQ(w_.messages, std::vector<QString>{QStringLiteral("请打开串口")});
  EXPECT_EQ(w_->Button29->text(), "发送");
  EXPECT_FALSE(w_->Timer3->Enabled());
  EXPECT_TRUE(w_->Button1->isEnabled());
  w_->Edit5->setText("");
  w_->Button29->click();  // the port test comes first
  EXPECT_EQ(w_.messages.size(), 2u);
  EXPECT_TRUE(w_.errors.empty());
}

TEST_F(AirChange, ABadChannelAtTheStartSendsNothing) {
  // Not a number, and numbers whose low eight bits would move every radio in range elsewhere.
  for (const char* text : {"x", "300", "256", "0"}) {
    w_.errors.clear();
    w_->Edit5->setText(text);
    w_->Button29->click();
    const QString expected = QString(text) == "x"
                                 ? QString("'x' is not a valid integer value.")
                                 : QString("信道 %1 超出范围 (1 到 255)").arg(text);
    EXPECT_EQ(w_.errors, std::vector<QString>{expected});
    EXPECT_EQ(w_->Button29->text(), "发送");
    EXPECT_FALSE(w_->Timer3->Enabled());
    EXPECT_EQ(HexOf(line_.Drain(100)), "") << text;
  }
}

// The repeat stops at the first tick that cannot send: one report, not a box every 200 ms. With
// the port open the radio still gets the two steps that end the change, as after "停止".
TEST_F(AirChange, TheRepeatStopsAtTheFirstTickThatCannotSend) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {{"abc", "'abc' is not a valid integer value."},
               {"300", "信道 300 超出范围 (1 到 255)"}};
  for (const auto& c : cases) {
    w_.errors.clear();
    w_->Edit5->setText("1");
    w_->Button29->click();
    EXPECT_EQ(HexOf(line_.Read(10)), kChannel1);
    w_->Edit5->setText(c.text);
    const auto stream = line_.Read(14, 3000);  // the read and the wake burst, after the stop
    EXPECT_EQ(w_.errors, std::vector<QString>{c.error});
    EXPECT_EQ(HexOf(stream), "55 AA 03 24 00 00 27 55 55 55 55 55 55 55") << c.text;
    EXPECT_EQ(w_->Button29->text(), "发送");
    EXPECT_FALSE(w_->Timer3->Enabled());
    EXPECT_TRUE(WaitFor([&] { return w_->Button1->isEnabled(); }));
  }

  w_->Edit5->setText("1");
  w_->Button29->click();
  w_->YbCommDevice1->SetActive(false);  // the port goes away under the repeat
  Pump(700);
  EXPECT_EQ(w_.messages, std::vector<QString>{QStringLiteral("请打开串口")});
  EXPECT_EQ(w_->Button29->text(), "发送");
  EXPECT_TRUE(w_->Button1->isEnabled());
}

// A start while stop steps are due cancels them: no read or wake burst in the new repeat.
TEST_F(AirChange, AStartCancelsStopStepsStillDue) {
  w_->Button29->click();
  w_->Button29->click();
  w_->Button29->click();
  const auto stream = line_.Drain(700);
  EXPECT_EQ(Count(stream, "55 AA 03 24 00 00 27"), 0);
  EXPECT_EQ(Count(stream, "55 55 55 55 55 55 55"), 0);
  EXPECT_GE(Count(stream, kChannel1), 3);
  EXPECT_FALSE(w_->Button1->isEnabled());
  EXPECT_FALSE(w_->Timer4->Enabled());
}

TEST_F(AirChange, TheHiddenStartButtonRepeatsWithoutTouchingCaptions) {
  w_->Button28Click(w_->Button28);
  EXPECT_TRUE(w_->Timer3->Enabled());
  EXPECT_EQ(w_->Button29->text(), "发送");
  EXPECT_TRUE(w_->Button1->isEnabled());
  EXPECT_EQ(HexOf(line_.Read(10)), kChannel1);
  w_->Timer3->SetEnabled(false);
}

// The hidden start cancels stop steps still due; the second of them would have enabled Button1.
TEST_F(AirChange, TheHiddenStartAfterAStopLeavesTheOpenButtonEnabled) {
  w_->Button29->click();
  w_->Button29->click();
  ASSERT_TRUE(w_->Timer4->Enabled());
  ASSERT_FALSE(w_->Button1->isEnabled());
  w_->Button28Click(w_->Button28);
  EXPECT_FALSE(w_->Timer4->Enabled());
  EXPECT_TRUE(w_->Button1->isEnabled());
  w_->Timer3->SetEnabled(false);
}

// An unplugged radio ends the repeat at once, as a closed port does, with no box per tick.
TEST_F(AirChange, ALostLineEndsTheRepeat) {
  w_->Button29->click();
  EXPECT_EQ(HexOf(line_.Read(10)), kChannel1);
  line_.PullPlug();
  ASSERT_TRUE(WaitFor([&] { return w_->Button1->text() == QStringLiteral("打开"); }));
  EXPECT_EQ(w_->Button29->text(), "发送");
  EXPECT_FALSE(w_->Timer3->Enabled());
  EXPECT_FALSE(w_->Timer4->Enabled());
  EXPECT_TRUE(w_->Button1->isEnabled());
  EXPECT_TRUE(w_.messages.empty());
  EXPECT_TRUE(w_.errors.empty());
}

TEST_F(AirChange, UpDownClicksStayInRange) {
  w_->Edit5->setText("32");
  w_->UpDown3->Click(true);
  EXPECT_EQ(w_->Edit5->text(), "32");
  w_->Edit5->setText("1");
  w_->UpDown3->Click(false);
  EXPECT_EQ(w_->Edit5->text(), "1");
  w_->UpDown3->Click(true);
  EXPECT_EQ(w_->Edit5->text(), "2");
  QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
  QApplication::sendEvent(w_->Edit5, &up);  // the arrow keys in the edit work the same
  EXPECT_EQ(w_->Edit5->text(), "3");
}

}  // namespace
