// The simulated radio: its answers to the example requests, and its silence at the wrong line.
#include <gtest/gtest.h>

#include "sim/radio.hpp"
#include "window_fixture.hpp"

namespace {

std::string Answer(sim::Radio& radio, const char* request) {
  return HexOf(radio.React(Bytes(request)).answer);
}

TEST(SimRadio, AnswersTheExampleRequests) {
  sim::RadioState state = sim::RadioState::Default();
  state.channel = 5;
  state.airRate = 0x96;
  state.power = 2;
  sim::Radio radio(state);
  EXPECT_EQ(Answer(radio, "55 AA 03 24 00 00 27"), "55 AA 03 24 05 00 2C");
  EXPECT_EQ(Answer(radio, "55 AA 03 23 00 00 26"), "55 AA 03 23 96 00 BC");
  EXPECT_EQ(Answer(radio, "55 AA 03 53 00 00 56"), "55 AA 03 53 02 00 58");
  EXPECT_EQ(Answer(radio, "55 AA 06 07 05 00 00 00 00 12"), "55 AA 02 20 00 22");
  EXPECT_EQ(Answer(radio, "55 AA 04 27 00 00 00 2B"), "55 AA 04 27 00 00 00 2B");
  EXPECT_EQ(Answer(radio, "55 AA 0B 58 01 43 39 25 00 43 39 25 00 01 A6"), "55 AA 02 58 00 5A");
  EXPECT_EQ(Answer(radio, "55 AA 04 59 01 00 00 5E"),
            "55 AA 0B 59 01 43 39 25 00 43 39 25 00 01 A7");
  EXPECT_EQ(Answer(radio, "55 AA 03 51 0A 00 5E"), "55 AA 02 20 00 22");
  EXPECT_EQ(Answer(radio, "55 AA 03 72 00 00 75"), "55 AA 02 20 00 22");
  EXPECT_EQ(radio.state().trim, 9);
  EXPECT_EQ(Answer(radio, "55 AA 06 96 03 00 00 00 00 9F"), "");  // over the air: no answer
  EXPECT_EQ(radio.state().channel, 3);
  const auto rate = radio.React(Bytes("55 AA 03 28 36 00 61"));
  ASSERT_TRUE(rate.newLine);
  EXPECT_EQ(rate.newLine->baud, 19200);
  EXPECT_EQ(rate.newLine->parity, 'E');
}

TEST(SimRadio, TheSplitterDropsWhatIsNotAFrame) {
  sim::FrameSplitter s;
  const auto stream =
      Bytes("00 55 55 55 55 55 55 55 55 AA 03 24 00 00 28 55 AA 03 24 00 00 27 55 AA");
  s.Push(stream.data(), stream.size());
  const auto f = s.Next();
  ASSERT_TRUE(f);
  EXPECT_EQ(HexOf(*f), "55 AA 03 24 00 00 27");  // the bad checksum before it is skipped
  EXPECT_FALSE(s.Next());
  EXPECT_EQ(s.Pending(), 2u);  // a frame start waits for the rest
}

}  // namespace

namespace {

TEST(SimRadio, AFrequencyWriteChangesWhatALaterReadReturns) {
  sim::Radio radio;
  EXPECT_EQ(Answer(radio, "55 AA 0B 58 02 43 39 00 00 43 30 00 00 01 54"), "55 AA 02 58 00 5A");
  EXPECT_EQ(Answer(radio, "55 AA 04 59 02 00 00 5F"), "55 AA 0B 59 02 43 39 00 00 43 30 00 00 01 55");
  radio.state().writeAnswerIsAck = true;
  EXPECT_EQ(Answer(radio, "55 AA 0B 58 02 43 39 00 00 43 30 00 00 01 54"), "55 AA 02 20 00 22");
}

}  // namespace
