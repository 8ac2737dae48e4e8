// What the traffic trace says of each package, in the three languages.
#include <gtest/gtest.h>

#include "bytes.hpp"
#include "protocol/describe.hpp"

using namespace protocol;

namespace {

// The last argument switches on the RSSI rendering of received bytes; the two tables leave it off
// and only the receive-test case passes true.
std::string Say(const char* hex, Direction d, Language l, bool rssi = false) {
  const auto bytes = Bytes(hex);
  return DescribePackage(bytes, d, l, rssi);
}

// The direction decides what the same bytes mean. "55 AA 03 23 00 00 26" is "Read air rate" here,
// but as a received package it is dropped for the unknown air-rate code 00.
TEST(Describe, EveryRequestTheWindowSends) {
  // Values come out of the data bytes: the single byte 36 stands for both 19200 and Even, and the
  // 0A of the coarse trim is ten steps of 0.1 kHz, shown as 1 kHz. The wake burst has no 55 AA
  // start and no code, so it must be recognised as a whole. The second row with code 99 ends in 9D
  // where the sum is 9C, and is still named by its code; "55 AA" ends before the code byte, so no
  // number follows.
  const struct {
    const char* frame;
    const char* simplified;
    const char* traditional;
    const char* english;
  } cases[] = {
      {"55 AA 04 27 00 00 00 2B", "检测电台", "檢測電臺", "Detect radio"},
      {"55 AA 03 28 36 00 61", "设置串口速率 19200 Even", "設置串口速率 19200 Even",
       "Set serial rate 19200 Even"},
      {"55 AA 03 23 00 00 26", "读取空中速率", "讀取空中速率", "Read air rate"},
      {"55 AA 04 20 05 96 00 BF", "设置空中速率 9600", "設置空中速率 9600", "Set air rate 9600"},
      {"55 AA 03 24 00 00 27", "读取工作信道", "讀取工作信道", "Read working channel"},
      {"55 AA 03 07 05 00 0F", "设置工作信道 5", "設置工作信道 5", "Set working channel 5"},
      {"55 AA 03 53 00 00 56", "读取功率等级", "讀取功率等級", "Read power level"},
      {"55 AA 03 33 02 00 38", "设置功率等级 2", "設置功率等級 2", "Set power level 2"},
      {"55 AA 03 81 11 00 95", "设置工作模式 主模式", "設置工作模式 主模式",
       "Set working mode transparent"},
      {"55 AA 03 82 7E 01 03", "设置帧头 7E", "設置幀頭 7E", "Set frame head 7E"},
      {"55 AA 03 67 00 00 6A", "载波测试", "載波測試", "Carrier test"},
      {"55 AA 03 69 00 00 6C", "01码测试", "01碼測試", "0/1 pattern test"},
      {"55 AA 03 66 00 00 69", "接收测试", "接收測試", "Receive test"},
      {"55 AA 03 68 00 00 6B", "停止测试", "停止測試", "Stop test"},
      {"55 AA 03 71 00 00 74", "频率调整 +0.1KHZ", "頻率調整 +0.1KHZ", "Frequency trim +0.1 kHz"},
      {"55 AA 03 52 0A 00 5F", "频率调整 -1KHZ", "頻率調整 -1KHZ", "Frequency trim -1 kHz"},
      {"55 AA 04 59 03 00 00 60", "读取频点 第3信道", "讀取頻點 第3信道",
       "Read frequency channel 3"},
      {"55 AA 0B 58 01 43 39 25 00 43 39 25 00 01 A6", "设置频点 第1信道 TX 433.92500 RX 433.92500",
       "設置頻點 第1信道 TX 433.92500 RX 433.92500",
       "Write frequency channel 1 TX 433.92500 RX 433.92500"},
      {"55 AA 06 96 05 00 00 00 00 A1", "空中改信道 5", "空中改信道 5",
       "Over-the-air channel change 5"},
      {"55 55 55 55 55 55 55", "唤醒", "喚醒", "Wake burst"},
      // What no request of the radio's is: its code, when it has one.
      {"55 AA 03 99 00 00 9C", "未知命令 99", "未知命令 99", "Unknown request 99"},
      {"55 AA 03 99 00 00 9D", "未知命令 99", "未知命令 99", "Unknown request 99"},
      {"55 AA", "未知命令", "未知命令", "Unknown request"},
  };
  // Each frame is rendered once per language from the same bytes, so a text missing or swapped in
  // one language fails on its own line.
  for (const auto& c : cases) {
    EXPECT_EQ(Say(c.frame, Direction::Sent, Language::Simplified), c.simplified) << c.frame;
    EXPECT_EQ(Say(c.frame, Direction::Sent, Language::Traditional), c.traditional) << c.frame;
    EXPECT_EQ(Say(c.frame, Direction::Sent, Language::English), c.english) << c.frame;
  }
}

// Each dropped row shows one reason. "AA 55 03 24 05 00 2C" has a fitting length and sum, so only
// its start can be blamed; in "55 AA 04 24 05 00 2C" LEN 4 asks for 8 bytes and there are 7; in
// the checksum row the sum is 2C but the package says 2D. Two whole frames in a row also break the
// length rule, yet they get a reason of their own rather than "wrong length".
TEST(Describe, EveryAnswerAndEveryReasonToDropOne) {
  const struct {
    const char* package;
    const char* simplified;
    const char* traditional;
    const char* english;
  } cases[] = {
      {"55 AA 03 20 00 00 23", "命令成功", "命令成功", "Command OK"},
      {"55 AA 03 23 96 00 BC", "空中速率 9600", "空中速率 9600", "Air rate 9600"},
      {"55 AA 03 23 38 00 5E", "空中速率 38400", "空中速率 38400", "Air rate 38400"},
      {"55 AA 03 24 05 00 2C", "工作信道 5", "工作信道 5", "Working channel 5"},
      {"55 AA 04 27 00 00 00 2B", "检测到电台", "檢測到電臺", "Radio detected"},
      {"55 AA 03 53 02 00 58", "功率等级 2", "功率等級 2", "Power level 2"},
      {"55 AA 04 58 03 00 00 5F", "频点已设置 第3信道", "頻點已設置 第3信道",
       "Frequency written channel 3"},
      {"55 AA 0B 59 03 43 39 25 00 43 39 25 00 01 A9", "频点 第3信道 TX 433.92500 RX 433.92500",
       "頻點 第3信道 TX 433.92500 RX 433.92500", "Frequency channel 3 TX 433.92500 RX 433.92500"},
      {"55 AA 03", "丢弃：太短", "丟棄：太短", "Dropped: too short"},
      {"AA 55 03 24 05 00 2C", "丢弃：起始字节错误", "丟棄：起始位元組錯誤",
       "Dropped: wrong start"},
      {"55 AA 04 24 05 00 2C", "丢弃：长度不符", "丟棄：長度不符", "Dropped: wrong length"},
      {"55 AA 03 24 05 00 2D", "丢弃：校验和错误", "丟棄：校驗和錯誤", "Dropped: wrong checksum"},
      {"55 AA 03 24 05 00 2C 55 AA 03 24 06 00 2D", "丢弃：一个包里有两帧", "丟棄：一個包裡有兩幀",
       "Dropped: two frames in one package"},
      {"55 AA 03 99 00 00 9C", "丢弃：未知命令码 99", "丟棄：未知命令碼 99",
       "Dropped: unknown answer code 99"},
      {"55 AA 03 23 00 00 26", "丢弃：未知空中速率 00", "丟棄：未知空中速率 00",
       "Dropped: unknown air-rate code 00"},
      {"55 AA 04 59 02 43 00 A2", "丢弃：频点应答太短", "丟棄：頻點應答太短",
       "Dropped: frequency answer too short"},
  };
  // These rows go through the Received side, where a package is checked before it is named; an
  // unknown code therefore reads as a drop and not as an unknown request.
  for (const auto& c : cases) {
    EXPECT_EQ(Say(c.package, Direction::Received, Language::Simplified), c.simplified) << c.package;
    EXPECT_EQ(Say(c.package, Direction::Received, Language::Traditional), c.traditional)
        << c.package;
    EXPECT_EQ(Say(c.package, Direction::Received, Language::English), c.english) << c.package;
  }
}

TEST(Describe, RssiBytesInReceiveTestMode) {
  // Two bytes are too short for a frame, but in this mode they are shown as decimal values (2D is
  // 45, 31 is 49) and no "Dropped" text is added.
  EXPECT_EQ(Say("2D 31", Direction::Received, Language::English, true), "RSSI 45 49");
  // A package that does decode gets both renderings, all seven bytes as numbers first and the
  // answer's text after the bar, so a real answer arriving during the test is not hidden.
  EXPECT_EQ(Say("55 AA 03 20 00 00 23", Direction::Received, Language::Simplified, true),
            "RSSI 85 170 3 32 0 0 35 | 命令成功");
  // HexBytes writes upper case whatever the case of the text the bytes were read from.
  EXPECT_EQ(HexBytes(Bytes("55 aa 0b")), "55 AA 0B");
}

}  // namespace
