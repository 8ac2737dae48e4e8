#include "protocol/describe.hpp"

#include <algorithm>
#include <cstdio>

#include "protocol/frame.hpp"

namespace protocol {
namespace {

struct Texts {
  const char* simplified;
  const char* traditional;
  const char* english;
  const char* In(TraceLanguage l) const {
    return l == TraceLanguage::Simplified    ? simplified
           : l == TraceLanguage::Traditional ? traditional
                                             : english;
  }
};

// A request or an answer: its name, and how its first values read.
enum class Values : uint8_t {
  None,
  SerialRate,
  AirRate,
  Number,
  Power,
  Mode,
  HexByte,
  Channel,
  ChannelFrequencies,
};

struct Meaning {
  uint8_t code;
  Texts name;
  Values values;
};

constexpr Meaning kRequests[] = {
    {0x27, {"检测电台", "檢測電臺", "Detect radio"}, Values::None},
    {0x28, {"设置串口速率", "設置串口速率", "Set serial rate"}, Values::SerialRate},
    {0x23, {"读取空中速率", "讀取空中速率", "Read air rate"}, Values::None},
    {0x20, {"设置空中速率", "設置空中速率", "Set air rate"}, Values::AirRate},
    {0x24, {"读取工作信道", "讀取工作信道", "Read working channel"}, Values::None},
    {0x07, {"设置工作信道", "設置工作信道", "Set working channel"}, Values::Number},
    {0x53, {"读取功率等级", "讀取功率等級", "Read power level"}, Values::None},
    {0x33, {"设置功率等级", "設置功率等級", "Set power level"}, Values::Power},
    {0x81, {"设置工作模式", "設置工作模式", "Set working mode"}, Values::Mode},
    {0x82, {"设置帧头", "設置幀頭", "Set frame head"}, Values::HexByte},
    {0x67, {"载波测试", "載波測試", "Carrier test"}, Values::None},
    {0x69, {"01码测试", "01碼測試", "0/1 pattern test"}, Values::None},
    {0x66, {"接收测试", "接收測試", "Receive test"}, Values::None},
    {0x68, {"停止测试", "停止測試", "Stop test"}, Values::None},
    {0x71, {"频率调整 +0.1KHZ", "頻率調整 +0.1KHZ", "Frequency trim +0.1 kHz"}, Values::None},
    {0x72, {"频率调整 -0.1KHZ", "頻率調整 -0.1KHZ", "Frequency trim -0.1 kHz"}, Values::None},
    {0x51, {"频率调整 +1KHZ", "頻率調整 +1KHZ", "Frequency trim +1 kHz"}, Values::None},
    {0x52, {"频率调整 -1KHZ", "頻率調整 -1KHZ", "Frequency trim -1 kHz"}, Values::None},
    {0x59, {"读取频点", "讀取頻點", "Read frequency"}, Values::Channel},
    {0x58, {"设置频点", "設置頻點", "Write frequency"}, Values::ChannelFrequencies},
    {0x96, {"空中改信道", "空中改信道", "Over-the-air channel change"}, Values::Number},
};

constexpr Meaning kAnswers[] = {
    {0x20, {"命令成功", "命令成功", "Command OK"}, Values::None},
    {0x23, {"空中速率", "空中速率", "Air rate"}, Values::AirRate},
    {0x24, {"工作信道", "工作信道", "Working channel"}, Values::Number},
    {0x27, {"检测到电台", "檢測到電臺", "Radio detected"}, Values::None},
    {0x53, {"功率等级", "功率等級", "Power level"}, Values::Number},
    {0x58, {"频点已设置", "頻點已設置", "Frequency written"}, Values::Channel},
    {0x59, {"频点", "頻點", "Frequency"}, Values::ChannelFrequencies},
};

constexpr Texts kWakeBurst = {"唤醒", "喚醒", "Wake burst"};
constexpr Texts kDropped = {"丢弃：", "丟棄：", "Dropped: "};
constexpr Texts kTooShort = {"太短", "太短", "too short"};
constexpr Texts kWrongStart = {"起始字节错误", "起始位元組錯誤", "wrong start"};
constexpr Texts kWrongLength = {"长度不符", "長度不符", "wrong length"};
constexpr Texts kWrongChecksum = {"校验和错误", "校驗和錯誤", "wrong checksum"};
constexpr Texts kTwoFrames = {"一个包里有两帧", "一個包裡有兩幀", "two frames in one package"};
constexpr Texts kUnknownCode = {"未知命令码", "未知命令碼", "unknown code"};
constexpr Texts kUnknownRequest = {"未知命令", "未知命令", "Unknown request"};
constexpr Texts kChannel = {"第%d信道", "第%d信道", "channel %d"};
constexpr Texts kTransparent = {"主模式", "主模式", "transparent"};
constexpr Texts kFrameHeadMode = {"从模式", "從模式", "frame head"};

std::string Format(const char* pattern, int value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

std::string Hex2(uint8_t b) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", b);
  return text;
}

// Packed BCD as the window shows it: "433.92500".
std::string FrequencyText(std::span<const uint8_t> four) {
  std::string digits;
  for (uint8_t b : four) digits += Hex2(b);
  return digits.substr(0, 3) + "." + digits.substr(3);
}

// The air-rate codes of the radio; another code is shown as it is.
std::string AirRateOf(uint8_t code) {
  const int item = AirRateItemOf(code);
  return item < 0 ? Hex2(code) : std::to_string(kRateValues[static_cast<size_t>(item)]);
}

std::string ValuesText(Values kind, std::span<const uint8_t> v, TraceLanguage lang) {
  const auto at = [&](size_t i) -> int { return i < v.size() ? v[i] : -1; };
  switch (kind) {
    case Values::None:
      return {};
    case Values::SerialRate: {
      if (at(0) < 0) return {};
      const int item = SerialRateItemOf(static_cast<uint8_t>(at(0) & 0x07));
      const int rate = item < 0 ? 0 : kRateValues[static_cast<size_t>(item)];
      const int parity = at(0) & 0x30;
      const char* parityText = parity == 0x20 ? "Odd" : parity == 0x30 ? "Even" : "None";
      return " " + (rate ? std::to_string(rate) : "?") + " " + parityText;
    }
    case Values::AirRate:
      return at(0) < 0 ? std::string() : " " + AirRateOf(v[0]);
    case Values::Number:
    case Values::Power:
      return at(0) < 0 ? std::string() : " " + std::to_string(v[0]);
    case Values::Mode:
      return at(0) == 0x11   ? std::string(" ") + kTransparent.In(lang)
             : at(0) == 0x22 ? std::string(" ") + kFrameHeadMode.In(lang)
             : at(0) < 0     ? std::string()
                             : " " + Hex2(v[0]);
    case Values::HexByte:
      return at(0) < 0 ? std::string() : " " + Hex2(v[0]);
    case Values::Channel:
      return at(0) < 0 ? std::string() : " " + Format(kChannel.In(lang), v[0]);
    case Values::ChannelFrequencies: {
      if (v.size() < 9) return at(0) < 0 ? std::string() : " " + Format(kChannel.In(lang), v[0]);
      return " " + Format(kChannel.In(lang), v[0]) + " TX " + FrequencyText(v.subspan(1, 4)) +
             " RX " + FrequencyText(v.subspan(5, 4));
    }
  }
  return {};
}

const Meaning* Find(std::span<const Meaning> table, uint8_t code) {
  for (const Meaning& m : table)
    if (m.code == code) return &m;
  return nullptr;
}

std::string Dropped(const Texts& why, TraceLanguage lang) {
  return std::string(kDropped.In(lang)) + why.In(lang);
}

}  // namespace

std::string HexBytes(std::span<const uint8_t> bytes) {
  std::string text;
  for (uint8_t b : bytes) {
    if (!text.empty()) text += ' ';
    text += Hex2(b);
  }
  return text;
}

std::string DescribePackage(std::span<const uint8_t> bytes, Direction direction, TraceLanguage lang,
                            bool rssiMode) {
  const int n = static_cast<int>(bytes.size());
  if (direction == Direction::Sent) {
    if (n == 7 && std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0x55; }))
      return kWakeBurst.In(lang);
    const auto request = ParseResponse(bytes.data(), n);  // the same frame layout both ways
    const Meaning* m = request ? Find(kRequests, request->code) : nullptr;
    if (m == nullptr)
      return std::string(kUnknownRequest.In(lang)) + (n >= 4 ? " " + Hex2(bytes[3]) : "");
    return m->name.In(lang) + ValuesText(m->values, request->values, lang);
  }
  std::string rssi;
  if (rssiMode) {
    rssi = "RSSI";
    for (uint8_t b : bytes) rssi += " " + std::to_string(b);
  }
  const auto withRssi = [&](const std::string& meaning) {
    return rssi.empty() ? meaning : rssi + " | " + meaning;
  };
  switch (CheckFrame(bytes.data(), n)) {
    case FrameFault::None:
      break;
    case FrameFault::TooShort:
      return rssi.empty() ? Dropped(kTooShort, lang) : rssi;
    case FrameFault::WrongStart:
      return rssi.empty() ? Dropped(kWrongStart, lang) : rssi;
    case FrameFault::WrongLength: {
      const int end = bytes[2] + 4;  // where a second frame would start
      const bool two = n > end + 1 && bytes[end] == kStart0 && bytes[end + 1] == kStart1;
      return withRssi(Dropped(two ? kTwoFrames : kWrongLength, lang));
    }
    case FrameFault::WrongChecksum:
      return withRssi(Dropped(kWrongChecksum, lang));
  }
  const auto response = ParseResponse(bytes.data(), n);
  const Meaning* m = Find(kAnswers, response->code);
  if (m == nullptr)
    return withRssi(std::string(kDropped.In(lang)) + kUnknownCode.In(lang) + " " +
                    Hex2(response->code));
  return withRssi(m->name.In(lang) + ValuesText(m->values, response->values, lang));
}

}  // namespace protocol
