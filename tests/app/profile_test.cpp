// Radio profiles in the window, against the simulated radio on the line in memory (which carries
// parity): saved from the radio and loaded as a table; written after the question (nothing sent
// without its yes), the serial settings last and followed; a faulty file refused before any byte;
// a write that ends early saying what went out.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "frequencies/profile.hpp"
#include "memory_line.hpp"
#include "test_directory.hpp"
#include "window_fixture.hpp"

namespace {

constexpr uint8_t kSetChannel = 0x07, kSetSerialRate = 0x28, kWriteFrequency = 0x58, kDetect = 0x27;

class WindowProfiles : public ::testing::Test {
 protected:
  explicit WindowProfiles(sim::RadioState state = Radio(), sim::ServerOptions options = {})
      : backend_(std::make_shared<MemoryLineBackend>(state, options)),
        w_(BackendEnvironment(backend_)) {
    w_.Show();
    w_->Button1->click();
  }
  // A radio at channel 7, 19200 bit/s over the air, power level 3.
  static sim::RadioState Radio() {
    sim::RadioState s = sim::RadioState::Default();
    std::tie(s.channel, s.airRate, s.power) = std::tuple(7, 0x19, 3);
    return s;
  }
  // A profile of other values than the radio's, the mode and frame head among them, and every
  // channel at 440 + n/10 MHz.
  std::string Profile(const char* name, const std::string& channel = "9",
                      const std::string& serialRate = "19200,even") {
    frequencies::ProfileContent p;
    p.parameters = {{"air-rate", "4800"},   {"channel", channel}, {"power", "2"},
                    {"mode", "frame-head"}, {"frame-head", "A5"}, {"serial-rate", serialRate}};
    for (int n = 1; n <= 32; ++n) {
      const std::string text = std::to_string(440 + n / 10) + "." + std::to_string(n % 10) + "0000";
      p.table.SetText(n, true, text);
      p.table.SetText(n, false, text);
    }
    frequencies::SaveProfile(dir_.Path(name), p);
    return dir_.Path(name);
  }
  // Runs a menu command on the file until the run has ended.
  void Run(QAction* item, const std::string& file) {
    w_.nextFile = QString::fromStdString(file);
    item->trigger();
    ASSERT_TRUE(WaitFor([&] { return !w_->ProfileRunning(); }, 20000));
  }
  std::vector<uint8_t> Codes() const {
    std::vector<uint8_t> codes;
    for (const auto& seen : backend_->FramesSeen()) codes.push_back(seen.frame[3]);
    return codes;
  }
  QString LastMessage() const { return w_.messages.empty() ? QString() : w_.messages.back(); }

  TestDirectory dir_{"radioset-window-profile"};
  std::shared_ptr<MemoryLineBackend> backend_;
  WindowHarness w_;
};

TEST_F(WindowProfiles, SavedFromTheRadioAndLoadedAsATable) {
  const std::string file = dir_.Path("saved.ini");
  Run(w_->SaveProfileItem, file);
  EXPECT_TRUE(LastMessage().startsWith("电台配置已保存到")) << LastMessage().toStdString();
  const frequencies::ProfileFile saved = frequencies::ReadProfile(file);
  EXPECT_TRUE(saved.problems.empty());
  std::vector<std::string> values;
  for (const auto& v : saved.values) values.push_back(v.key + "=" + protocol::ValueText(v));
  EXPECT_EQ(values, (std::vector<std::string>{"air-rate=19200", "channel=7", "power=3",
                                              "serial-rate=9600,none"}));
  EXPECT_EQ(saved.table.Text(32, false), "433.77500");
  // 读取配置 takes a profile's channels as a table file's, and says nothing is missing.
  const size_t boxes = w_.messages.size();
  w_->FrequencyEdit(true, 32)->setText("0");
  w_.nextFile = QString::fromStdString(file);
  w_->N6->trigger();
  EXPECT_EQ(w_->FrequencyEdit(true, 32)->text(), "433.77500");
  EXPECT_EQ(w_.messages.size(), boxes);
}

TEST_F(WindowProfiles, WrittenOnlyAfterTheQuestionItsSerialSettingsLastAndFollowed) {
  const std::string file = Profile("next.ini");
  w_.answer = false;
  Run(w_->WriteProfileItem, file);
  ASSERT_EQ(w_.questions.size(), 1u);
  const QString question = w_.questions[0];
  for (const char* change :
       {"空中速率: 19200 → 4800", "工作信道: 7 → 9", "功率等级: 10DB → 5DB", "工作模式: ? → 从模式",
        "串口速率: 9600,none → 19200,even", "TX1: 433.00000 → 440.10000", "……另有 58 项"})
    EXPECT_TRUE(question.contains(QString::fromUtf8(change))) << change << "\n"
                                                              << question.toStdString();
  std::vector<uint8_t> codes = Codes();
  EXPECT_EQ(std::count(codes.begin(), codes.end(), kSetChannel), 0);  // no: nothing written
  EXPECT_EQ(backend_->Radio().channel, 7);

  w_.answer = true;
  Run(w_->WriteProfileItem, file);
  EXPECT_EQ(LastMessage().toStdString(), dir_.Path("next.ini") + " 已写入电台并校验无误。");
  const sim::RadioState radio = backend_->Radio();
  EXPECT_EQ(radio.channel, 9);
  EXPECT_EQ(radio.power, 2);
  EXPECT_EQ(radio.airRate, 0x48);
  EXPECT_EQ(radio.workMode, 0x22);
  EXPECT_EQ(radio.frameHead, 0xA5);
  EXPECT_EQ(radio.line, (sim::LineConfig{19200, 8, 'E', 1}));
  EXPECT_EQ(HexOf({radio.table[31].begin(), radio.table[31].end()}), "44 32 00 00 44 32 00 00");
  // The serial settings after every channel; the radio found at its new line.
  codes = Codes();
  const auto change = std::find(codes.begin(), codes.end(), kSetSerialRate);
  ASSERT_NE(change, codes.end());
  EXPECT_EQ(std::count(codes.begin(), change, kWriteFrequency), 32);
  EXPECT_EQ(codes.back(), kDetect);
  EXPECT_EQ(backend_->FramesSeen().back().line, (sim::LineConfig{19200, 8, 'E', 1}));
  // The controls show what was written.
  EXPECT_EQ(w_->ComboBox2->currentText(), "19200");
  EXPECT_EQ(w_->ComboBox4->currentText(), "Even");
  EXPECT_EQ(w_->Edit1->text(), "9");
  EXPECT_EQ(w_->ComboBox10->currentText(), "5DB");
  EXPECT_EQ(w_->ComboBox9->currentIndex(), 1);
  EXPECT_EQ(w_->Edit3->text(), "A5");
  EXPECT_EQ(w_->FrequencyEdit(false, 32)->text(), "443.20000");
}

TEST_F(WindowProfiles, AFaultyFileIsRefusedWholeBeforeAnyByte) {
  const std::string good = Profile("good.ini");
  frequencies::IniFile ini(good);
  ini.WriteString("Profile", "channel", "256");
  ini.WriteString("TX", "TX3", "1200");
  ini.UpdateFile();
  Run(w_->WriteProfileItem, good);
  const QString said = LastMessage();
  EXPECT_TRUE(said.contains("未发送任何数据")) << said.toStdString();
  // Each fault in the window's language.
  EXPECT_TRUE(said.contains(QStringLiteral("第 4 行：channel：'256' 不在 1 到 255 之间")))
      << said.toStdString();
  EXPECT_TRUE(said.contains(QStringLiteral("TX3: '1200' 不在 100 到 1000 MHz 之间")))
      << said.toStdString();
  EXPECT_TRUE(w_.questions.empty());
  EXPECT_TRUE(backend_->FramesSeen().empty());
}

class WindowProfilesSilent : public WindowProfiles {
 protected:
  static sim::ServerOptions Silent() {
    sim::ServerOptions o;
    o.silentAfterLineChange = true;
    return o;
  }
  WindowProfilesSilent() : WindowProfiles(Radio(), Silent()) {}
};

// The radio took its new serial rate and is not heard there: said, with how to find it.
TEST_F(WindowProfilesSilent, ARadioSilentAtItsNewRateIsToBeDetected) {
  w_.answer = true;
  Run(w_->WriteProfileItem, Profile("p.ini"));
  EXPECT_EQ(LastMessage(),
            QString::fromUtf8(
                "电台已改用串口速率 19200,even，但在该速率下没有应答：请用“检测电台”找到它。"));
  EXPECT_EQ(backend_->Radio().channel, 9);
}

class WindowProfilesUnplugged : public WindowProfiles {
 protected:
  static sim::ServerOptions Unplugged() {
    sim::ServerOptions o;
    o.pullPlugAfter = 45;  // the 35 reads, five values, five channels
    return o;
  }
  WindowProfilesUnplugged() : WindowProfiles(Radio(), Unplugged()) {}
};

// A write cut short says what the radio got.
TEST_F(WindowProfilesUnplugged, AWriteCutShortSaysWhatWasWritten) {
  w_.answer = true;
  Run(w_->WriteProfileItem, Profile("p.ini"));
  const QString said = LastMessage();
  EXPECT_TRUE(
      said.startsWith(QString::fromUtf8("电台配置的写入未完成（电台无应答）。已写入："
                                        "空中速率 4800, 工作信道 9, 功率等级 5DB, "
                                        "工作模式 从模式, 帧头 A5, 第 1-")))
      << said.toStdString();
}

}  // namespace
