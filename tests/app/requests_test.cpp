// Requests from their controls: the bytes that reach the line, and what a closed port does.
#include <gtest/gtest.h>

#include "window_fixture.hpp"

namespace {

// Clicks the window's buttons and compares the bytes that reach a raw line with whole expected
// frames. The window opens on the line's own port but starts with that port closed, so a test that
// expects traffic calls Open first and the others see the refusal. Sent reads the next bytes of
// one continuous stream, so each frame has to be taken off before the next comparison, while
// SentWithin shows that nothing more came. Message boxes and errors collect in the harness, and
// checks on them cover everything since the last clear.
class Requests : public ::testing::Test {
 protected:
  Requests() : w_(PortEnvironment(line_.port())) {
    w_.Show();
    // The frame-head controls are enabled by choosing the frame-head mode.
    SetItemIndex(w_->ComboBox9, 1);
    // The handler is called directly because Qt raises activated only for a user's pick, and
    // click() does nothing on a button left disabled.
    w_->ComboBox9Change(w_->ComboBox9);
  }
  // Button1 toggles the port, so a second call would close it and fail here. The ASSERT leaves
  // only this helper; the calling test carries on.
  void Open() {
    w_->Button1->click();
    ASSERT_TRUE(w_->YbCommDevice1->Active());
  }
  std::string Sent(size_t n) { return HexOf(line_.Read(n)); }
  std::string SentWithin(int ms) { return HexOf(line_.Drain(ms)); }
  // Must stay declared before w_, whose initializer asks it for the port; the window is also
  // destroyed first.
  RawLine line_;
  WindowHarness w_;
};

TEST_F(Requests, EachButtonPutsItsFrameOnTheLine) {
  Open();
  SetItemIndex(w_->ComboBox6, 4);
  SetItemIndex(w_->ComboBox8, 2);
  SetItemIndex(w_->ComboBox7, 3);
  SetItemIndex(w_->ComboBox10, 2);
  w_->Edit1->setText("5");
  w_->Edit4->setText("255");
  w_->Edit3->setText("7E");
  // After 55 AA come a length, a command, the data and a two-byte sum, high byte first. The length
  // counts what follows the command, and the sum starts at the length: 03+82+7E is 0x103, sent as
  // 01 03. The reads stand last because they empty controls that the sets above still need.
  const struct {
    QPushButton* button;
    const char* frame;
  } cases[] = {
      {w_->Button4, "55 AA 03 28 36 00 61"},
      {w_->Button6, "55 AA 04 20 05 96 00 BF"},
      {w_->Button8, "55 AA 06 07 05 00 00 00 00 12"},
      {w_->Button27, "55 AA 06 07 FF 00 00 00 01 0C"},
      {w_->Button24, "55 AA 03 33 03 00 39"},
      {w_->Button12, "55 AA 03 81 22 00 A6"},
      {w_->Button25, "55 AA 03 82 7E 01 03"},
      {w_->Button9, "55 AA 03 67 00 00 6A"},
      {w_->Button10, "55 AA 03 69 00 00 6C"},
      {w_->Button17, "55 AA 03 66 00 00 69"},
      {w_->Button18, "55 AA 03 68 00 00 6B"},
      {w_->Button19, "55 AA 03 71 00 00 74"},
      {w_->Button20, "55 AA 03 72 00 00 75"},
      {w_->Button21, "55 AA 03 51 0A 00 5E"},
      {w_->Button22, "55 AA 03 52 0A 00 5F"},
      {w_->Button5, "55 AA 03 23 00 00 26"},
      {w_->Button7, "55 AA 03 24 00 00 27"},
      {w_->Button23, "55 AA 03 53 00 00 56"},
      {w_->Button26, "55 AA 03 24 00 00 27"},
  };
  for (const auto& c : cases) {
    // A leftover text makes sure that the blank checked below was written by this very click.
    w_->StatusBar1->SetPanelText(2, "old");
    c.button->click();  // hidden buttons click all the same
    EXPECT_EQ(Sent(Bytes(c.frame).size()), c.frame) << c.button->objectName().toStdString();
    EXPECT_EQ(w_->StatusBar1->PanelText(2), " ");
  }
  EXPECT_TRUE(w_.messages.empty());
  EXPECT_TRUE(w_.errors.empty());
  EXPECT_EQ(SentWithin(100), "");
}

// After the radio acknowledges a new serial line, the log says what it speaks now and how the
// port follows; another request in between, an answer that never came or an empty selector
// says nothing.
TEST_F(Requests, ASerialLineChangeSaysHowThePortFollowsTheRadio) {
  Open();
  const QString now = QStringLiteral(
      "电台的串口现为 19200 Even：在“端口设置”中选 19200、Even，关闭端口再打开，即可继续与它通信");
  SetItemIndex(w_->ComboBox6, 4);
  SetItemIndex(w_->ComboBox8, 2);
  w_->Button4->click();
  // Read without running the window's events: the live answer timer must not end the wait.
  EXPECT_EQ(HexOf(line_.Read(7, 5000, false)), "55 AA 03 28 36 00 61");
  const auto ack = Bytes("55 AA 02 20 00 22");
  w_->HandleResponse(ack.data(), static_cast<int>(ack.size()));
  EXPECT_EQ(w_->Memo1->Lines(), QStringList{now});
  w_->HandleResponse(ack.data(), static_cast<int>(ack.size()));  // a second ack: said once
  w_->Button4->click();
  w_->Button5->click();  // another request before the answer
  w_->HandleResponse(ack.data(), static_cast<int>(ack.size()));
  w_->Button4->click();
  w_->AnswerTimerTimer(nullptr);  // no answer in time
  w_->HandleResponse(ack.data(), static_cast<int>(ack.size()));
  SetItemIndex(w_->ComboBox6, -1);
  w_->Button4->click();
  w_->HandleResponse(ack.data(), static_cast<int>(ack.size()));
  EXPECT_EQ(w_->Memo1->Lines(), QStringList{now});
}

TEST_F(Requests, ReadsClearTheirControlFirstAlsoWithThePortClosed) {
  SetItemIndex(w_->ComboBox7, 2);
  SetItemIndex(w_->ComboBox10, 1);
  w_->Edit1->setText("7");
  w_->Edit4->setText("7");
  w_->StatusBar1->SetPanelText(2, "kept");
  for (QPushButton* b : {w_->Button5, w_->Button23, w_->Button7, w_->Button26}) b->click();
  EXPECT_EQ(ItemIndex(w_->ComboBox7), -1);
  EXPECT_EQ(w_->ComboBox7->currentText(), "");
  EXPECT_EQ(w_->ComboBox10->currentText(), "");
  EXPECT_EQ(w_->Edit1->text(), "");
  EXPECT_EQ(w_->Edit4->text(), "");
  EXPECT_EQ(w_.messages, std::vector<QString>(4, QStringLiteral("请打开串口")));
  EXPECT_EQ(w_->StatusBar1->PanelText(2), "kept");
  // The frame is built before the port is checked, so the last read stays in TxFrame though it
  // never left.
  EXPECT_EQ(HexOf({w_->TxFrame.begin(), w_->TxFrame.begin() + 7}), "55 AA 03 24 00 00 27");
  EXPECT_EQ(SentWithin(50), "");
}

TEST_F(Requests, TheReceiveTestSetsRssiModeEvenWhenRefused) {
  w_->Button17->click();
  EXPECT_EQ(w_.messages.back(), QStringLiteral("请打开串口"));
  EXPECT_TRUE(w_->RssiMode);
}

TEST_F(Requests, DefaultsAndLowBytes) {
  Open();
  // With nothing chosen the request still goes out, with the same 22 that item 1 gives.
  SetItemIndex(w_->ComboBox9, -1);
  w_->Button12->click();  // no mode chosen
  EXPECT_EQ(Sent(7), "55 AA 03 81 22 00 A6");
  // Unlike Button6 and Button24, Button4 does not ask for a choice: two empty boxes give a zero
  // data byte.
  SetItemIndex(w_->ComboBox6, -1);
  SetItemIndex(w_->ComboBox8, -1);
  w_->Button4->click();
  EXPECT_EQ(Sent(7), "55 AA 03 28 00 00 2B");
  // The largest byte carries into the sum's high half: 03+82+FF is 0x184.
  w_->Edit3->setText("FF");
  w_->Button25->click();
  EXPECT_EQ(Sent(7), "55 AA 03 82 FF 01 84");
}

TEST_F(Requests, BadInputSendsNothing) {
  Open();
  const struct {
    QPushButton* button;
    std::function<void()> prepare;
    const char* message;
    const char* error;
  } cases[] = {
      {w_->Button8, [&] { w_->Edit1->setText(""); }, nullptr, "'' is not a valid integer value."},
      {w_->Button27, [&] { w_->Edit4->setText("1.5"); }, nullptr,
       "'1.5' is not a valid integer value."},
      {w_->Button25, [&] { w_->Edit3->setText(""); }, nullptr,
       "'0x' is not a valid integer value."},
      // A number no request can carry: its low eight bits would set another channel.
      {w_->Button8, [&] { w_->Edit1->setText("300"); }, nullptr, "信道 300 超出范围 (1 到 255)"},
      {w_->Button8, [&] { w_->Edit1->setText("256"); }, nullptr, "信道 256 超出范围 (1 到 255)"},
      {w_->Button27, [&] { w_->Edit4->setText("0"); }, nullptr, "信道 0 超出范围 (1 到 255)"},
      {w_->Button27, [&] { w_->Edit4->setText("-3"); }, nullptr, "信道 -3 超出范围 (1 到 255)"},
      {w_->Button24, [&] { SetItemIndex(w_->ComboBox10, -1); }, "请选择", nullptr},
      // Without a chosen air rate the frame would carry a stale byte: ask for a choice instead.
      {w_->Button6, [&] { SetItemIndex(w_->ComboBox7, -1); }, "请选择", nullptr},
      // Typed text that is none of the items names no value: it is never sent as another one.
      {w_->Button24, [&] { w_->ComboBox10->setEditText("5db"); }, "请选择", nullptr},
      {w_->Button24, [&] { w_->ComboBox10->setEditText("99DB"); }, "请选择", nullptr},
      {w_->Button12, [&] { w_->ComboBox9->setEditText(QStringLiteral("主")); }, "请选择", nullptr},
      {w_->Button12, [&] { w_->ComboBox9->setEditText("xyz"); }, "请选择", nullptr},
      {w_->Button4,
       [&] {
         w_->ComboBox6->setEditText("");
         w_->ComboBox8->setEditText("even");
       },
       "请选择", nullptr},
      {w_->Button4, [&] { w_->ComboBox6->setEditText("9600"); }, "请选择", nullptr},
  };
  for (const auto& c : cases) {
    w_.messages.clear();
    w_.errors.clear();
    c.prepare();
    c.button->click();
    EXPECT_EQ(w_.messages.empty() ? QString() : w_.messages[0],
              QString::fromUtf8(c.message ? c.message : ""));
    EXPECT_EQ(w_.errors.empty() ? QString() : w_.errors[0],
              QString::fromUtf8(c.error ? c.error : ""));
    EXPECT_EQ(SentWithin(60), "") << c.button->objectName().toStdString();
  }
  // Reading the power leaves nothing chosen, so a set right after it asks for a choice.
  w_->Button23->click();
  Sent(7);
  w_.messages.clear();
  w_->Button24->click();
  EXPECT_EQ(w_.messages, std::vector<QString>{QStringLiteral("请选择")});
}

TEST_F(Requests, AWorkModeChoiceEnablesTheFrameHead) {
  // The fixture has already enabled these controls, so the head is first switched off to make the
  // second choice count.
  w_->ComboBox9->setCurrentIndex(0);
  emit w_->ComboBox9->activated(0);
  EXPECT_FALSE(w_->Edit3->isEnabled());
  w_->ComboBox9->setCurrentIndex(1);
  emit w_->ComboBox9->activated(1);
  EXPECT_TRUE(w_->Edit3->isEnabled());
  EXPECT_TRUE(w_->Button25->isEnabled());
}

TEST_F(Requests, TwoQuickRequestsArriveWholeAndInOrder) {
  Open();
  w_->Button5->click();
  w_->Button7->click();
  // Nothing waits between the clicks: 14 bytes are two seven-byte frames, neither overwritten nor
  // interleaved.
  EXPECT_EQ(Sent(14), "55 AA 03 23 00 00 26 55 AA 03 24 00 00 27");
}

}  // namespace
