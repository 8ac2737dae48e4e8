// The simulated radio: its answers to the example requests, and its silence at the wrong line.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "radio_fixture.hpp"
#include "sim/pty_host.hpp"
#include "sim/radio.hpp"
#include "sim/server.hpp"

namespace {

// Only the answer bytes are compared, but each call still changes the radio it is given, so later
// calls see the effects of earlier ones.
std::string Answer(sim::Radio& radio, const char* request) {
  return HexOf(radio.React(Bytes(request)).answer);
}

// One radio takes the whole sequence, so the order of the requests matters: the state set first
// gives the queries known values to return.
TEST(SimRadio, AnswersTheExampleRequests) {
  sim::RadioState state = sim::RadioState::Default();
  state.channel = 5;
  state.airRate = 0x96;
  state.power = 2;
  sim::Radio radio(state);
  // The reply keeps the command and puts channel 5 in the first data byte. The last byte is the
  // low byte of the sum after 55 AA: 03+24+05 = 2C.
  EXPECT_EQ(Answer(radio, "55 AA 03 24 00 00 27"), "55 AA 03 24 05 00 2C");
  EXPECT_EQ(Answer(radio, "55 AA 03 23 00 00 26"), "55 AA 03 23 96 00 BC");
  EXPECT_EQ(Answer(radio, "55 AA 03 53 00 00 56"), "55 AA 03 53 02 00 58");
  EXPECT_EQ(Answer(radio, "55 AA 06 07 05 00 00 00 00 12"), "55 AA 02 20 00 22");
  EXPECT_EQ(Answer(radio, "55 AA 04 27 00 00 00 2B"), "55 AA 04 27 00 00 00 2B");
  // In the 0B frames the last byte is the sum without the 01 before it: 0B+58+01+43+39+25+43+39+25
  // = 1A6, cut to A6.
  EXPECT_EQ(Answer(radio, "55 AA 0B 58 01 43 39 25 00 43 39 25 00 01 A6"), "55 AA 02 58 00 5A");
  EXPECT_EQ(Answer(radio, "55 AA 04 59 01 00 00 5E"),
            "55 AA 0B 59 01 43 39 25 00 43 39 25 00 01 A7");
  EXPECT_EQ(Answer(radio, "55 AA 03 51 0A 00 5E"), "55 AA 02 20 00 22");
  EXPECT_EQ(Answer(radio, "55 AA 03 72 00 00 75"), "55 AA 02 20 00 22");
  EXPECT_EQ(radio.state().trim, 9);
  EXPECT_EQ(Answer(radio, "55 AA 06 96 03 00 00 00 00 9F"), "");  // over the air: no answer
  // The empty answer does not mean the frame was ignored: its first data byte, 03, has replaced
  // channel 5.
  EXPECT_EQ(radio.state().channel, 3);
  const auto rate = radio.React(Bytes("55 AA 03 28 36 00 61"));
  // An ASSERT, because reading an empty optional on the next lines would be undefined.
  ASSERT_TRUE(rate.newLine);
  EXPECT_EQ(rate.newLine->baud, 19200);
  EXPECT_EQ(rate.newLine->parity, 'E');
}

TEST(SimRadio, TheSplitterDropsWhatIsNotAFrame) {
  sim::FrameSplitter s;
  const auto stream =
      Bytes("00 55 55 55 55 55 55 55 55 AA 03 24 00 00 28 55 AA 03 24 00 00 27 55 AA");
  s.Push(stream.data(), stream.size());
  // One call has to get past the 00, the surplus 55s and the rejected frame; the eighth 55 belongs
  // to the AA after it.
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
  // The read returns the written payload unchanged; the checksum rises from 54 to 55 because the
  // command is 59, not 58.
  EXPECT_EQ(Answer(radio, "55 AA 04 59 02 00 00 5F"),
            "55 AA 0B 59 02 43 39 00 00 43 30 00 00 01 55");
  // Set on a radio already in use: the same write must now get the 20 answer instead of 58.
  radio.state().writeAnswerIsAck = true;
  EXPECT_EQ(Answer(radio, "55 AA 0B 58 02 43 39 00 00 43 30 00 00 01 54"), "55 AA 02 20 00 22");
}

}  // namespace

namespace {

namespace fs = std::filesystem;

struct Scratch {
  // The process id keeps test processes running side by side apart; the directory is cleared first
  // in case an earlier run left one.
  Scratch() : dir(fs::path(::testing::TempDir()) / ("sim-link-" + std::to_string(::getpid()))) {
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~Scratch() { fs::remove_all(dir); }
  fs::path dir;
};

std::string Contents(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Only a new path or a stale link into /dev/pts becomes the radio's link; a file stays as it was.
TEST(SimLink, OnlyANewPathOrAStalePtyLinkIsTaken) {
  Scratch s;
  const fs::path notes = s.dir / "notes.txt";
  std::ofstream(notes) << "my notes\n";
  EXPECT_THROW(sim::PtyHost{notes.string()}, sim::LinkRefused);
  EXPECT_EQ(Contents(notes), "my notes\n");
  const fs::path other = s.dir / "other";
  fs::create_symlink(notes, other);  // a link, but not into /dev/pts
  EXPECT_THROW(sim::PtyHost{other.string()}, sim::LinkRefused);
  EXPECT_EQ(fs::read_symlink(other), notes);

  const fs::path stale = s.dir / "radio";
  fs::create_symlink("/dev/pts/4095", stale);
  {
    sim::PtyHost host(stale.string());
    EXPECT_EQ(fs::read_symlink(stale).string(), host.slavePath());
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(stale)));  // removed at the end

  // A live radio's link is not taken over: the running radio stays reachable.
  {
    sim::PtyHost live(stale.string());
    EXPECT_THROW(sim::PtyHost{stale.string()}, sim::LinkRefused);
    EXPECT_EQ(fs::read_symlink(stale).string(), live.slavePath());
  }

  // A link that someone replaced meanwhile is theirs: it stays.
  {
    sim::PtyHost host(stale.string());
    fs::remove(stale);
    std::ofstream(stale) << "theirs\n";
  }
  EXPECT_EQ(Contents(stale), "theirs\n");
}

TEST(SimLink, TheProgramRefusesAnExistingFileWithStatus2) {
  Scratch s;
  const fs::path notes = s.dir / "notes.txt";
  std::ofstream(notes) << "my notes\n";
  const std::string command =
      std::string(RADIOSET_SIM_PROGRAM) + " --quiet --link " + notes.string() + " 2>/dev/null";
  // system() returns a wait status, hence the macros below. A shell that cannot find the program
  // exits with 127, so that is not mistaken for the refusal.
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(Contents(notes), "my notes\n");
}

}  // namespace
