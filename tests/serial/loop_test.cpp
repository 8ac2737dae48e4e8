// The line in memory through the library's door: what each end sees of the other.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "bytes.hpp"
#include "serial/door.hpp"
#include "serial/errors.hpp"
#include "serial/loop.hpp"

namespace {

using serial::Line;
using serial::LoopEnd;

// The lambda ignores the port number it is asked for and answers with its own copy of the name, so
// the 1 passed to Open is arbitrary.
std::unique_ptr<Line> OpenByName(const std::string& name, serial::LineSettings settings = {}) {
  return serial::PortBackend([name](int) { return name; })->Open(1, settings);
}

// Gathers reads until at least n bytes are in or five seconds have gone, since one read may bring
// only part of a frame: 7 bytes arriving as 3 and 4 take two rounds. On a timeout it returns what
// it has, so callers compare the whole vector.
std::vector<uint8_t> ReadFar(LoopEnd& end, size_t n) {
  std::vector<uint8_t> got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (got.size() < n && std::chrono::steady_clock::now() < deadline) {
    end.WaitReadable(100'000);
    uint8_t buffer[64];
    const size_t k = end.Read(buffer);
    got.insert(got.end(), buffer, buffer + k);
  }
  return got;
}

TEST(Loop, CarriesBytesAndSettingsBothWays) {
  LoopEnd end("carries");
  serial::LineSettings settings;
  settings.baud = serial::TBaudRate::br19200;
  settings.byteSize = 7;
  settings.parity = serial::TParity::ptEvenParity;
  EXPECT_FALSE(end.ProgramLine());
  auto line = OpenByName("LOOP://carries", settings);  // the scheme in any case
  EXPECT_EQ(end.ProgramLine(), settings);
  EXPECT_EQ(end.Opens(), 1);
  const std::vector<uint8_t> frame = Bytes("55 AA 03 23 00 00 26");
  ASSERT_TRUE(line->Write(frame).moved());
  EXPECT_EQ(ReadFar(end, frame.size()), frame);

  // Nothing has been sent this way yet, so this wait must run out; the Ready below is then owed to
  // the two bytes.
  EXPECT_EQ(line->WaitReadable(20'000, serial::kNoCancel), Line::Readiness::Timeout);
  end.Write(Bytes("AA 55"));
  ASSERT_EQ(line->WaitReadable(5'000'000, serial::kNoCancel), Line::Readiness::Ready);
  uint8_t buffer[8];
  const serial::IoResult got = line->Read(buffer);
  ASSERT_TRUE(got.moved());
  EXPECT_EQ(HexOf({buffer, buffer + got.bytes}), "AA 55");
  // The read above took both bytes, and an empty line whose far end still lives says Again, not
  // HungUp.
  EXPECT_EQ(line->Read(buffer).kind, serial::IoResult::Kind::Again);

  EXPECT_EQ(line->SampleEvents(), 0u);
  end.RaiseLineError();
  EXPECT_EQ(line->SampleEvents(), serial::events::kLineError);
  // Dropping the line closes the program's end, and the settings seen from the far end go with it.
  line.reset();
  EXPECT_FALSE(end.ProgramLine());
}

TEST(Loop, RefusesANameNobodyHoldsAndASecondOpening) {
  try {
    OpenByName("loop://nobody");
    FAIL();
  } catch (const serial::CommError& e) {
    EXPECT_EQ(e.code(), serial::CommErrorCode::CannotOpen);
    EXPECT_EQ(e.device(), "loop://nobody");
    EXPECT_EQ(e.reason(), "nothing in this program holds its far end");
  }
  LoopEnd end("once");
  EXPECT_THROW(LoopEnd("once"), std::invalid_argument);
  auto line = OpenByName(end.Port());
  EXPECT_THROW(OpenByName(end.Port()), serial::CommError);
  // The first line must go before the name can be opened again, as the refusal just above shows.
  line.reset();
  // A new opening starts clean: what the far end sent to the last one is gone.
  end.Write(Bytes("01"));
  line = OpenByName(end.Port());
  uint8_t buffer[4];
  EXPECT_EQ(line->Read(buffer).kind, serial::IoResult::Kind::Again);
  // Two, not three: the refused opening in between does not count.
  EXPECT_EQ(end.Opens(), 2);
}

TEST(Loop, AHangUpEndsTheProgramsWaitsAndItsWrites) {
  auto end = std::make_unique<LoopEnd>("plug");
  auto line = OpenByName(end->Port());
  // The delay lets the wait below begin first; the join comes before end is reset, because the
  // thread uses it by reference.
  std::thread puller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    end->HangUp();
  });
  serial::Wakeup wake;
  const Line::Ready ready = line->Wait(false, 10'000, wake.Handle());
  puller.join();
  // A hang-up counts as readable, which sends the caller on to the Read that reports it.
  EXPECT_TRUE(ready.readable);
  uint8_t buffer[4];
  EXPECT_EQ(line->Read(buffer).kind, serial::IoResult::Kind::HungUp);
  EXPECT_EQ(line->Write(Bytes("01")).kind, serial::IoResult::Kind::Failed);
  EXPECT_EQ(line->WaitWritable(10'000), Line::Readiness::HungUp);
  end.reset();  // the far end gone for good: the line stays hung up
  EXPECT_EQ(line->Read(buffer).kind, serial::IoResult::Kind::HungUp);
}

TEST(Loop, EveryWaitEndsAtOnceOnItsWakeOrCancel) {
  LoopEnd end("woken");
  auto line = OpenByName(end.Port());
  serial::Wakeup cancel;
  std::thread raiser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    cancel.Raise();
  });
  EXPECT_EQ(line->WaitReadable(30'000'000, cancel.Handle()), Line::Readiness::Cancelled);
  raiser.join();
  // The wakeup stays raised after ending a wait, so this wait and the next return on the same
  // Raise, until Clear.
  EXPECT_TRUE(line->Wait(false, 30'000, cancel.Handle()).woken);
  EXPECT_FALSE(end.WaitReadable(30'000'000, cancel.Handle()));
  cancel.Clear();
  // A full wire takes no more until the far end reads.
  const std::vector<uint8_t> chunk(4096, 0x55);
  // The loop stops at the first write that moves nothing, so it relies on the wire having a limit.
  size_t written = 0;
  while (line->Write(chunk).moved()) written += chunk.size();
  EXPECT_GE(written, 4096u);
  EXPECT_EQ(line->WaitWritable(20), Line::Readiness::Timeout);
  uint8_t buffer[512];
  // Taking 512 bytes makes the room that turns the Timeout above into Ready.
  EXPECT_EQ(end.Read(buffer), sizeof buffer);
  EXPECT_EQ(line->WaitWritable(10'000), Line::Readiness::Ready);
  EXPECT_TRUE(line->Write(chunk).moved());
}

}  // namespace
