/*
 * Writes one line of trace text for a package in the chosen language. DescribePackage picks the
 * decoder by direction, then RequestText or AnswerText visits the decoded variant and joins fixed
 * words from the tables with the values. std::visit needs a handler for each alternative, so a new
 * kind of request or answer does not compile until it has its text here. The tables are constants
 * and the functions keep no state.
 */
#include "protocol/describe.hpp"

#include <cstdio>

#include "protocol/decode.hpp"
#include "protocol/sequences.hpp"

namespace protocol {
namespace {

// A request's code byte and its name in the three languages.
struct Named {
  uint8_t code;
  Texts name;
};

// Searched by code, so the order of rows has no effect. The codes are plain numbers here: a
// changed or added RequestCode needs its row changed too, or its name becomes kUnknownRequest.
constexpr Named kRequests[] = {
    {0x27, {"检测电台", "檢測電臺", "Detect radio"}},
    {0x28, {"设置串口速率", "設置串口速率", "Set serial rate"}},
    {0x23, {"读取空中速率", "讀取空中速率", "Read air rate"}},
    {0x20, {"设置空中速率", "設置空中速率", "Set air rate"}},
    {0x24, {"读取工作信道", "讀取工作信道", "Read working channel"}},
    {0x07, {"设置工作信道", "設置工作信道", "Set working channel"}},
    {0x53, {"读取功率等级", "讀取功率等級", "Read power level"}},
    {0x33, {"设置功率等级", "設置功率等級", "Set power level"}},
    {0x81, {"设置工作模式", "設置工作模式", "Set working mode"}},
    {0x82, {"设置帧头", "設置幀頭", "Set frame head"}},
    {0x67, {"载波测试", "載波測試", "Carrier test"}},
    {0x69, {"01码测试", "01碼測試", "0/1 pattern test"}},
    {0x66, {"接收测试", "接收測試", "Receive test"}},
    {0x68, {"停止测试", "停止測試", "Stop test"}},
    {0x71, {"频率调整 +0.1KHZ", "頻率調整 +0.1KHZ", "Frequency trim +0.1 kHz"}},
    {0x72, {"频率调整 -0.1KHZ", "頻率調整 -0.1KHZ", "Frequency trim -0.1 kHz"}},
    {0x51, {"频率调整 +1KHZ", "頻率調整 +1KHZ", "Frequency trim +1 kHz"}},
    {0x52, {"频率调整 -1KHZ", "頻率調整 -1KHZ", "Frequency trim -1 kHz"}},
    {0x59, {"读取频点", "讀取頻點", "Read frequency"}},
    {0x58, {"设置频点", "設置頻點", "Write frequency"}},
    {0x96, {"空中改信道", "空中改信道", "Over-the-air channel change"}},
};

// The answers' fixed words. They carry no trailing blank, so the code that appends a value brings
// its own.
constexpr Texts kAck = {"命令成功", "命令成功", "Command OK"};
constexpr Texts kAirRate = {"空中速率", "空中速率", "Air rate"};
constexpr Texts kWorkingChannel = {"工作信道", "工作信道", "Working channel"};
constexpr Texts kDetected = {"检测到电台", "檢測到電臺", "Radio detected"};
constexpr Texts kPowerLevel = {"功率等级", "功率等級", "Power level"};
constexpr Texts kWritten = {"频点已设置", "頻點已設置", "Frequency written"};
constexpr Texts kFrequency = {"频点", "頻點", "Frequency"};

constexpr Texts kWakeBurst = {"唤醒", "喚醒", "Wake burst"};
// Ends in its own separator, so the reason is appended directly.
constexpr Texts kDropped = {"丢弃：", "丟棄：", "Dropped: "};
constexpr Texts kUnknownRequest = {"未知命令", "未知命令", "Unknown request"};
// A printf format: each translation must keep exactly one %d, because ChannelText passes one int.
constexpr Texts kChannel = {"第%d信道", "第%d信道", "channel %d"};
constexpr Texts kTransparent = {"主模式", "主模式", "transparent"};
constexpr Texts kFrameHeadMode = {"从模式", "從模式", "frame head"};

// Why a package was dropped, by answer::DropReason; %s is a code in hex. In English the
// decoder's own words (answer::Dropped::Text), so the trace and an error say it alike.
constexpr Texts kDropTexts[] = {
    {"太短", "太短", ""},
    {"起始字节错误", "起始位元組錯誤", ""},
    {"长度不符", "長度不符", ""},
    {"一个包里有两帧", "一個包裡有兩幀", ""},
    {"校验和错误", "校驗和錯誤", ""},
    {"未知命令码 %s", "未知命令碼 %s", ""},
    {"空中速率无数值", "空中速率無數值", ""},
    {"未知空中速率 %s", "未知空中速率 %s", ""},
    {"工作信道无数值", "工作信道無數值", ""},
    {"频点应答太短", "頻點應答太短", ""},
};

// Two upper-case digits with a leading zero, so 7 gives "07".
std::string Hex2(uint8_t b) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", b);
  return text;
}

// Starts with a blank, so callers append it straight to a name: channel 5 in English gives "
// channel 5".
std::string ChannelText(int channel, Language lang) {
  char text[64];
  std::snprintf(text, sizeof text, kChannel.In(lang), channel);
  return std::string(" ") + text;
}

// The first four bytes are the TX frequency and the last four the RX frequency. In English a
// result looks like " channel 1 TX 433.92000 RX 433.92000".
std::string FrequenciesText(uint8_t channel, const std::array<uint8_t, 8>& bytes, Language lang) {
  return ChannelText(channel, lang) + " TX " +
         FrequencyBytesToText(std::span<const uint8_t, 4>(bytes.data(), 4)) + " RX " +
         FrequencyBytesToText(std::span<const uint8_t, 4>(bytes.data() + 4, 4));
}

std::string DroppedText(const answer::Dropped& d, Language lang) {
  // Must return before the table is used, since its English column is empty.
  if (lang == Language::English) return std::string(kDropped.In(lang)) + d.Text();
  char text[96];
  // The reason is the row index, so the rows must keep DropReason's order. The code is passed for
  // every reason; a text without %s ignores the extra argument.
  std::snprintf(text, sizeof text, kDropTexts[static_cast<size_t>(d.reason)].In(lang),
                Hex2(d.code).c_str());
  return std::string(kDropped.In(lang)) + text;
}

// A linear search in which the first matching row wins.
std::string RequestName(RequestCode code, Language lang) {
  for (const Named& n : kRequests)
    if (n.code == static_cast<uint8_t>(code)) return n.name.In(lang);
  return kUnknownRequest.In(lang);
}

std::string RequestText(const Request& request, Language lang) {
  const auto name = [&](RequestCode code) { return RequestName(code, lang); };
  return std::visit(
      Overloaded{
          [&](const request::WakeBurst&) { return std::string(kWakeBurst.In(lang)); },
          [&](const request::Plain& r) { return name(r.code); },
          [&](const request::SerialRate& r) {
            // A rate of 0 means that the decoder did not know it. Rate item 0 with parity item 0
            // gives "Set serial rate 1200 None" in English.
            return name(RequestCode::cmdSetSerialRate) + " " +
                   (r.bitsPerSecond ? std::to_string(r.bitsPerSecond) : "?") + " " +
                   std::string(kParityTexts[static_cast<size_t>(r.parityItem)]);
          },
          [&](const request::AirRate& r) {
            // With no known rate the raw code is shown in hex instead.
            return name(RequestCode::cmdSetAirRate) + " " +
                   (r.bitsPerSecond ? std::to_string(r.bitsPerSecond) : Hex2(r.code));
          },
          [&](const request::Number& r) { return name(r.code) + " " + std::to_string(r.value); },
          [&](const request::WorkMode& r) {
            // 0x11 and 0x22 are the two bytes that BuildSetWorkMode sends; another value is shown
            // in hex.
            return name(RequestCode::cmdSetWorkMode) + " " +
                   (r.mode == 0x11   ? kTransparent.In(lang)
                    : r.mode == 0x22 ? kFrameHeadMode.In(lang)
                                     : Hex2(r.mode));
          },
          [&](const request::FrameHead& r) {
            return name(RequestCode::cmdSetFrameHead) + " " + Hex2(r.head);
          },
          [&](const request::ReadFrequency& r) {
            // No blank is added here, because ChannelText brings one.
            return name(RequestCode::cmdReadFrequency) + ChannelText(r.channel, lang);
          },
          [&](const request::WriteFrequency& r) {
            return name(RequestCode::cmdWriteFrequency) + FrequenciesText(r.channel, r.bytes, lang);
          },
          [&](const request::Unknown& r) {
            // A negative code means the package was too short to hold one, so the words stand
            // alone.
            return std::string(kUnknownRequest.In(lang)) +
                   (r.code >= 0 ? " " + Hex2(static_cast<uint8_t>(r.code)) : "");
          },
      },
      request);
}

std::string AnswerText(const Answer& a, Language lang) {
  return std::visit(
      Overloaded{
          [&](const answer::Ack&) { return std::string(kAck.In(lang)); },
          [&](const answer::AirRate& r) {
            // The rate needs no fallback here: Decode turns an unknown air-rate code into Dropped.
            return std::string(kAirRate.In(lang)) + " " + std::to_string(r.bitsPerSecond);
          },
          [&](const answer::Channel& c) {
            return std::string(kWorkingChannel.In(lang)) + " " + std::to_string(c.channel);
          },
          [&](const answer::Detect&) { return std::string(kDetected.In(lang)); },
          [&](const answer::Power& p) {
            // A level outside the named range is still printed as its number; a negative one is
            // left out.
            return std::string(kPowerLevel.In(lang)) +
                   (p.level >= 0 ? " " + std::to_string(p.level) : "");
          },
          [&](const answer::FrequencyWritten& w) {
            // An answer without a channel (-1) gives the words alone.
            return std::string(kWritten.In(lang)) +
                   (w.channel >= 0 ? ChannelText(w.channel, lang) : "");
          },
          [&](const answer::Frequency& f) {
            return kFrequency.In(lang) + FrequenciesText(f.channel, f.bytes, lang);
          },
          [&](const answer::Dropped& d) { return DroppedText(d, lang); },
      },
      a);
}

}  // namespace

// The blank goes before each byte but the first, so 0A and FF give "0A FF" and an empty span gives
// an empty text.
std::string HexBytes(std::span<const uint8_t> bytes) {
  std::string text;
  for (uint8_t b : bytes) {
    if (!text.empty()) text += ' ';
    text += Hex2(b);
  }
  return text;
}

// rssiMode matters for received packages alone; a sent one returns before it is looked at.
std::string DescribePackage(std::span<const uint8_t> bytes, Direction direction, Language lang,
                            bool rssiMode) {
  if (direction == Direction::Sent) return RequestText(DecodeRequest(bytes), lang);
  const Answer answer = Decode(bytes);
  if (!rssiMode) return AnswerText(answer, lang);
  std::string rssi = "RSSI";
  // The bytes are shown as decimal numbers: 50 4F in hex gives "RSSI 80 79".
  for (uint8_t b : bytes) rssi += " " + std::to_string(b);
  // A stream of RSSI bytes is rarely a frame: only what starts like one is read as one too.
  const auto* dropped = std::get_if<answer::Dropped>(&answer);
  // Such a package, like the two bytes above, ends with its numbers. A valid frame, or a faulty
  // one with the right start, gets both readings, such as "RSSI ... | Dropped: wrong checksum".
  if (dropped && (dropped->reason == answer::DropReason::TooShort ||
                  dropped->reason == answer::DropReason::WrongStart))
    return rssi;
  return rssi + " | " + AnswerText(answer, lang);
}

}  // namespace protocol
