// The frequency table in the window: checks, write frames, and the sequences' cursors.
#include <gtest/gtest.h>

#include "window_fixture.hpp"

namespace {

class FrequencyTable : public ::testing::Test {
 protected:
  FrequencyTable() : w_(PortEnvironment(line_.port())) {
    w_.Show();
    w_->Button1->click();
  }
  void Set(int channel, const char* tx, const char* rx) {
    w_->FrequencyEdit(true, channel)->setText(QString::fromUtf8(tx));
    w_->FrequencyEdit(false, channel)->setText(QString::fromUtf8(rx));
  }
  RawLine line_;
  WindowHarness w_;
};

TEST_F(FrequencyTable, ChannelsFindTheirEditsByName) {
  EXPECT_EQ(w_->FrequencyEdit(true, 1)->objectName(), "TxEdit1");
  EXPECT_EQ(w_->FrequencyEdit(false, 17)->objectName(), "RxEdit17");
  EXPECT_EQ(w_->FrequencyEdit(true, 32)->parentWidget(), w_->GroupBox6);
  for (int none : {0, 33, 255}) EXPECT_EQ(w_->FrequencyEdit(true, none), nullptr) << none;
  const uint8_t bytes[8] = {0x43, 0x39, 0x25, 0x00, 0x43, 0x39, 0x25, 0x00};
  w_->ShowChannelFrequency(0, bytes);  // no edits: nothing happens
  w_->ShowChannelFrequency(33, bytes);
}

TEST_F(FrequencyTable, WritesSendTheirFramesAndStatus) {
  const struct {
    int channel;
    const char* tx;
    const char* rx;
    const char* frame;
  } cases[] = {
      {1, "433.92500", "433.92500", "55 AA 0B 58 01 43 39 25 00 43 39 25 00 01 A6"},
      {2, "433.9", "433", "55 AA 0B 58 02 43 39 00 00 43 30 00 00 01 54"},
      {3, "100", "100.00000", "55 AA 0B 58 03 10 00 00 00 10 00 00 00 00 86"},
      // Blanks around a text are ignored, for the check and for the digits alike.
      {4, " 433.925", "433.9   ", "55 AA 0B 58 04 43 39 25 00 43 39 00 00 01 84"},
      {5, "999.99999", "470.12345", "55 AA 0B 58 05 99 99 99 99 47 01 23 45 03 7C"},
      // A plain number is written as its value: no sign, no leading zeros.
      {6, "0100", "+433.925", "55 AA 0B 58 06 10 00 00 00 43 39 25 00 01 1A"},
  };
  for (const auto& c : cases) {
    w_->TxFrame.fill(0xEE);  // every TX and RX position is rewritten
    Set(c.channel, c.tx, c.rx);
    w_->WriteChannelFrequency(static_cast<uint8_t>(c.channel));
    EXPECT_EQ(HexOf(line_.Read(15)), c.frame) << c.channel;
    EXPECT_EQ(w_->StatusBar1->PanelText(2), QStringLiteral("设置第%1信道频率").arg(c.channel));
  }
  EXPECT_TRUE(w_.messages.empty());
  EXPECT_TRUE(w_.errors.empty());
}

TEST_F(FrequencyTable, ChecksComeInTheirOrderAndNothingIsSent) {
  const struct {
    const char* tx;
    const char* rx;
    const char* message;
    const char* error;
  } cases[] = {
      // The rules and their order are the table file's (CheckedFrequencyPair); the window shows
      // a range fault as its box, and the conversion's text in the error box.
      {"1000", "433", "第1信道发射频率超出允许范围！", nullptr},
      {"433", "1000.0", "第1信道接收频率超出允许范围！", nullptr},
      {"5000", "abc", nullptr, "'abc' is not a valid floating point value."},
      {"433.925", "4.33925e2", nullptr, "'0x4.' is not a valid integer value."},
  };
  for (const auto& c : cases) {
    w_.messages.clear();
    w_.errors.clear();
    w_->StatusBar1->SetPanelText(2, "-");
    Set(1, c.tx, c.rx);
    w_->Guarded([&] { w_->WriteChannelFrequency(1); });
    EXPECT_EQ(w_.messages.empty() ? QString() : w_.messages[0],
              QString::fromUtf8(c.message ? c.message : ""))
        << c.tx << " / " << c.rx;
    EXPECT_EQ(w_.errors.empty() ? QString() : w_.errors[0],
              QString::fromUtf8(c.error ? c.error : ""))
        << c.tx << " / " << c.rx;
    EXPECT_EQ(w_->StatusBar1->PanelText(2), "-");
  }
  EXPECT_EQ(HexOf(line_.Drain(100)), "");
}

TEST_F(FrequencyTable, ReadAllAdvancesOnEveryAnswerAndStopsAtTheHalf) {
  Set(3, "1", "2");
  w_->Button13->click();
  EXPECT_EQ(w_->FrequencyEdit(true, 3)->text(), "");  // the group is emptied first
  EXPECT_EQ(HexOf(line_.Read(8)), "55 AA 04 59 01 00 00 5E");
  w_->ReadChannelCursor = 2;
  const auto five = Bytes("55 AA 0B 59 05 43 39 25 00 43 39 25 00 01 AB");
  w_->HandleResponse(five.data(), 15);
  EXPECT_EQ(w_->FrequencyEdit(false, 5)->text(), "433.92500");
  EXPECT_EQ(HexOf(line_.Read(8)), "55 AA 04 59 03 00 00 60");
  w_->ReadChannelCursor = 16;
  w_->HandleResponse(five.data(), 15);
  EXPECT_EQ(w_->ReadChannelCursor, 17);
  EXPECT_EQ(HexOf(line_.Drain(80)), "");
  w_->HandleResponse(five.data(), 15);  // no flag: one more answer goes on with channel 18
  EXPECT_EQ(HexOf(line_.Read(8)), "55 AA 04 59 12 00 00 6F");
}

TEST_F(FrequencyTable, WriteAllAdvancesOnWrittenAndOnAckWhileFlagged) {
  for (int n = 1; n <= 32; ++n) Set(n, "433.92500", "434.00000");
  w_->Guarded([&] { w_->Button14Click(w_->Button14); });
  EXPECT_TRUE(w_->WritingAllFrequencies);
  EXPECT_EQ(line_.Read(15).at(4), 1);
  const auto written = Bytes("55 AA 02 58 00 5A");
  const auto ack = Bytes("55 AA 02 20 00 22");
  w_->HandleResponse(written.data(), 6);
  EXPECT_EQ(line_.Read(15).at(4), 2);
  w_->WriteChannelCursor = 16;
  w_->HandleResponse(ack.data(), 6);  // the ack ends the half and clears the flag
  EXPECT_EQ(w_->WriteChannelCursor, 17);
  EXPECT_FALSE(w_->WritingAllFrequencies);
  w_->HandleResponse(ack.data(), 6);
  EXPECT_EQ(HexOf(line_.Drain(80)), "");
  w_->HandleResponse(written.data(), 6);  // a written answer advances whatever the flag
  EXPECT_EQ(line_.Read(15).at(4), 18);
  w_->Guarded([&] { w_->Button16Click(w_->Button16); });
  EXPECT_EQ(line_.Read(15).at(4), 17);
  w_->WriteChannelCursor = 32;
  w_->HandleResponse(written.data(), 6);  // the written advance leaves the flag set
  EXPECT_TRUE(w_->WritingAllFrequencies);
}

TEST_F(FrequencyTable, AReadWithThePortClosedEmptiesTheGroupAndRefuses) {
  w_->Button1->click();
  Set(20, "433", "433");
  Set(1, "433", "433");
  w_->Button15->click();
  EXPECT_EQ(w_->FrequencyEdit(true, 20)->text(), "");
  EXPECT_EQ(w_->FrequencyEdit(true, 1)->text(), "433");
  EXPECT_EQ(w_.messages, std::vector<QString>{QStringLiteral("请打开串口")});
  EXPECT_EQ(w_->ReadChannelCursor, 17);
  // A write with the port closed still reports its status.
  w_->WriteChannelFrequency(1);
  EXPECT_EQ(w_->StatusBar1->PanelText(2), QStringLiteral("设置第1信道频率"));
}

}  // namespace
