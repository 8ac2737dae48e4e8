// Answers: the decoder's effects, RSSI lines, and the line-error gate.
#include <gtest/gtest.h>

#include "window_fixture.hpp"

namespace {

// Sends answer packages to the window and checks what they do to its controls, cursors and status
// bar. Handle passes hex bytes straight to HandleResponse, which works with the port closed; the
// last two tests open the port and write to line_ instead, because they depend on when the device
// cuts a package and on the timers. line_ is declared before w_ because the window's environment
// takes its port name, so it also outlives the window.
class Responses : public ::testing::Test {
 protected:
  Responses() : w_(PortEnvironment(line_.port())) { w_.Show(); }
  void Handle(const char* hex) {
    const auto b = Bytes(hex);
    w_->HandleResponse(b.data(), static_cast<int>(b.size()));
  }
  RawLine line_;
  WindowHarness w_;
};

// The rows share one window and run in order, so a dropped package shows as the 5 that the third
// row left behind. The length byte counts itself, the command and the data; a two-byte sum
// follows, high byte first: 03 + 24 + FF gives 01 26.
TEST_F(Responses, EachPackageHasItsEffect) {
  const struct {
    const char* package;
    std::function<void(TForm1&)> check;
  } cases[] = {
      {"55 AA 03 23 96 00 BC", [](TForm1& f) { EXPECT_EQ(f.ComboBox7->currentText(), "9600bps"); }},
      {"55 AA 03 23 00 00 26", [](TForm1& f) { EXPECT_EQ(f.ComboBox7->currentText(), "9600bps"); }},
      {"55 AA 03 24 05 00 2C",
       [](TForm1& f) {
         EXPECT_EQ(f.Edit1->text(), "5");
         EXPECT_EQ(f.Edit4->text(), "5");
       }},
      {"55 AA 03 53 02 00 58", [](TForm1& f) { EXPECT_EQ(f.ComboBox10->currentText(), "5DB"); }},
      {"55 AA 03 53 00 00 56", [](TForm1& f) { EXPECT_EQ(ItemIndex(f.ComboBox10), -1); }},
      {"55 AA 02 20 00 22",
       [](TForm1& f) { EXPECT_EQ(f.StatusBar1->PanelText(2), "命令响应成功"); }},
      {"55 AA 0B 59 01 43 39 25 00 43 39 25 00 01 A7",
       [](TForm1& f) {
         // The digits 43 39 25 00 read as 433.92500, once for each direction. With channel 1
         // filled, the cursor moves on to 2.
         EXPECT_EQ(f.FrequencyEdit(true, 1)->text(), "433.92500");
         EXPECT_EQ(f.FrequencyEdit(false, 1)->text(), "433.92500");
         EXPECT_EQ(f.ReadChannelCursor, 2);
       }},
      {"55 AA 00 00", [](TForm1& f) { EXPECT_EQ(f.Edit1->text(), "5"); }},
      {"55 AA 03 24 07 00 2D", [](TForm1& f) { EXPECT_EQ(f.Edit1->text(), "5"); }},  // checksum
      {"00 55 AA 03 24 07 00 2E", [](TForm1& f) { EXPECT_EQ(f.Edit1->text(), "5"); }},
      {"55 AA 03 24 07 00 2E 55 AA 03 24 07 00 2E",
       [](TForm1& f) { EXPECT_EQ(f.Edit1->text(), "5"); }},
      {"55 AA 03 24 FF 01 26", [](TForm1& f) { EXPECT_EQ(f.Edit4->text(), "255"); }},
      // A frequency answer too short to hold its eight bytes is dropped, not read past its end.
      {"55 AA 04 59 02 43 00 A2",
       [](TForm1& f) {
         EXPECT_EQ(f.FrequencyEdit(true, 2)->text(), "");
         EXPECT_EQ(f.ReadChannelCursor, 2);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.package);
    Handle(c.package);
    c.check(*w_);
  }
  // The frequency answer's advance asked for channel 2 with the port closed.
  EXPECT_EQ(w_.messages, std::vector<QString>{QStringLiteral("请打开串口")});
  EXPECT_EQ(
      w_->StatusBar1->PanelText(0) + w_->StatusBar1->PanelText(1) + w_->StatusBar1->PanelText(3),
      "");
}

TEST_F(Responses, RssiLinesComeFirstThenTheFrameActs) {
  // In this mode each received byte becomes a decimal line, header and checksum included, and the
  // same bytes are still decoded as a frame.
  w_->RssiMode = true;
  Handle("55 AA 03 24 05 00 2C");
  EXPECT_EQ(w_->Memo1->Lines(), (QStringList{"RSSI:85", "RSSI:170", "RSSI:3", "RSSI:36", "RSSI:5",
                                             "RSSI:0", "RSSI:44"}));
  EXPECT_EQ(w_->Edit1->text(), "5");
  w_->Memo1->clear();
  std::vector<uint8_t> noise(300);
  // The values wrap at 256, so the last byte is 299 * 7 = 2093, which leaves 45. The run starts
  // with 0 and is no frame, so Edit1 must keep its x.
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 7);
  w_->Edit1->setText("x");
  w_->HandleResponse(noise.data(), 300);
  EXPECT_EQ(w_->Memo1->Lines().size(), 300);
  EXPECT_EQ(w_->Memo1->Lines()[299], "RSSI:" + QString::number(uint8_t(299 * 7)));
  EXPECT_EQ(w_->Edit1->text(), "x");
}

TEST_F(Responses, LoopedBackRequestsCountAsAnswersAndADetectCountsOnce) {
  Handle("55 AA 03 24 00 00 27");
  EXPECT_EQ(w_->Edit1->text(), "0");
  SetItemIndex(w_->ComboBox2, 4);
  SetItemIndex(w_->ComboBox4, 2);
  Handle("55 AA 04 27 00 00 00 2B");
  EXPECT_TRUE(w_->RadioFound);
  EXPECT_EQ(w_->Memo1->Lines(), QStringList{"检测到电台"});
  EXPECT_EQ(w_->ComboBox6->currentText(), "19200bps");
  EXPECT_EQ(w_->ComboBox8->currentText(), "Even");
  // Changes the source of the copied rate, so that a second detection acting again would show in
  // ComboBox6.
  SetItemIndex(w_->ComboBox2, 0);
  Handle("55 AA 04 27 00 00 00 2B");
  EXPECT_EQ(w_->Memo1->Lines().size(), 1);
  EXPECT_EQ(w_->ComboBox6->currentText(), "19200bps");
}

TEST_F(Responses, AnAckWithoutAWriteAllOnlySetsTheStatus) {
  w_->WriteChannelCursor = 5;
  Handle("55 AA 02 20 00 22");
  EXPECT_EQ(w_->WriteChannelCursor, 5);
  EXPECT_EQ(w_->StatusBar1->PanelText(2), "命令响应成功");
}

TEST_F(Responses, TheLineErrorGateDropsPackagesUntil300QuietMs) {
  w_->Button1->click();
  ASSERT_TRUE(w_->YbCommDevice1->Active());
  w_->YbCommDevice1Package(nullptr, 0x0080);
  EXPECT_TRUE(w_->IgnoreInput);
  line_.Write(Bytes("55 AA 03 24 05 00 2C"));
  Pump(200);  // the package's own notification restarts the gate's 300 ms
  EXPECT_EQ(w_->Edit1->text(), "");
  EXPECT_TRUE(w_->IgnoreInput);
  ASSERT_TRUE(WaitFor([&] { return !w_->IgnoreInput; }, 1000));
  // The value is 6, not 5, so that the dropped package coming through late cannot pass for this
  // one.
  line_.Write(Bytes("55 AA 03 24 06 00 2D"));
  EXPECT_TRUE(WaitFor([&] { return w_->Edit1->text() == "6"; }));
  EXPECT_FALSE(w_->Timer2->Enabled() && w_->IgnoreInput);
}

TEST_F(Responses, ANotificationAfterACloseReadsNothing) {
  w_->Button1->click();
  // RssiMode gives each byte read a line in the memo, so an empty memo shows that nothing was
  // read.
  w_->RssiMode = true;
  line_.Write(Bytes("01 02"));
  Pump(30);  // the bytes are in, the package not yet cut
  w_->Button1->click();
  Pump(150);
  w_->YbCommDevice1Package(nullptr, 0x0001);
  EXPECT_TRUE(w_->Memo1->Lines().isEmpty());
  w_->YbCommDevice1CommNotify(nullptr, 0xFFFF);  // does nothing
}

}  // namespace
