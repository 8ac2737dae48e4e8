// The serial device on real pseudo-terminals: settings, packages cut at quiet gaps, events.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "as_user.hpp"
#include "bytes.hpp"
#include "device_harness.hpp"
#include "memory_line.hpp"
#include "serial/device.hpp"
#include "serial/errors.hpp"
#include "sim/pty_host.hpp"
#include "sim/server.hpp"
#include "tty_linux.hpp"

using namespace serial;
using namespace std::chrono_literals;

namespace {

// The member order matters: the harness is destroyed first, so the device is gone before the
// backend and the pseudo-terminal it works on. The tests play the peer through the master end
// while the device under test opens the slave end.
class PtyDevice : public ::testing::Test {
 protected:
  PtyDevice()
      : backend_(std::make_shared<PosixTtyBackend>(
            [this](int n) { return n == 9 ? host_.slavePath() : ""; })),
        h_(backend_) {
    // The backend gives a path for port 9 only; other numbers get an empty path, which the
    // missing-port test relies on.
    h_.device.SetPortNo(9);
  }
  // The ASSERT leaves only this helper, not the calling test, so after a short write the test goes
  // on and fails at its next wait.
  void Send(const std::vector<uint8_t>& b) {
    ASSERT_EQ(::write(host_.master(), b.data(), b.size()), ssize_t(b.size()));
  }
  // Waits up to two seconds for n bytes. The result can be shorter when time runs out, or longer
  // when more has arrived, so callers compare the whole vector. A read that brings nothing or
  // fails is tried again after 2 ms.
  std::vector<uint8_t> ReadMaster(size_t n) {
    std::vector<uint8_t> out;
    const auto end = std::chrono::steady_clock::now() + 2s;
    while (out.size() < n && std::chrono::steady_clock::now() < end) {
      uint8_t b[256];
      const ssize_t got = ::read(host_.master(), b, sizeof b);
      if (got > 0)
        out.insert(out.end(), b, b + got);
      else
        std::this_thread::sleep_for(2ms);
    }
    return out;
  }
  sim::PtyHost host_;
  std::shared_ptr<PosixTtyBackend> backend_;
  DeviceHarness h_;
};

TEST_F(PtyDevice, TheRateAndStopBitsThatAnOpenSetsAreWhatTheMasterReadsBack) {
  const struct {
    TBaudRate baud;
    TStopBits stop;
    int rate;
    int stopBits;
  } cases[] = {{TBaudRate::br1200, TStopBits::sbOneStopBit, 1200, 1},
               {TBaudRate::br19200, TStopBits::sbTwoStopBit, 19200, 2},
               {TBaudRate::br38400, TStopBits::sbOneStopBit, 38400, 1}};
  for (const auto& c : cases) {
    h_.device.SetBaud(c.baud);
    h_.device.SetStopBits(c.stop);
    h_.device.SetActive(true);
    // Read from the master's side while the port is still open, so this is what reached the
    // terminal and not what the device remembers.
    const auto line = host_.ProgramLine();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->baud, c.rate);
    EXPECT_EQ(line->stopBits, c.stopBits);
    h_.device.SetActive(false);
  }
}

TEST_F(PtyDevice, APtyOpensAtEveryCombinationOfTheScan) {
  for (TBaudRate b : {TBaudRate::br1200, TBaudRate::br2400, TBaudRate::br4800, TBaudRate::br9600,
                      TBaudRate::br19200, TBaudRate::br38400}) {
    for (TParity p : {TParity::ptNoParity, TParity::ptOddParity, TParity::ptEvenParity}) {
      // The port is still open from the previous round; the setter closes it, so the
      // SetActive(true) below is a real open each time.
      h_.device.SetBaud(b);
      h_.device.SetParity(p);
      // A Linux pseudo-terminal keeps neither parity nor a 7-bit size. An open that read its
      // settings back and insisted on them would fail here.
      h_.device.SetByteSize(7);
      EXPECT_NO_THROW(h_.device.SetActive(true));
      EXPECT_TRUE(h_.device.Active());
    }
  }
}

TEST_F(PtyDevice, ASetterClosesAnOpenPortAndACloseNotifiesOnce) {
  h_.device.SetActive(true);
  // Changing a setting closes the port rather than altering the live line; the caller has to open
  // it again.
  h_.device.SetBaud(TBaudRate::br4800);
  EXPECT_FALSE(h_.device.Active());
  // Notifications are delivered while the harness runs, so the count is only meaningful after
  // giving it time.
  h_.RunFor(50ms);
  EXPECT_EQ(h_.notifications, std::vector<uint32_t>{events::kClosed});
  h_.device.SetActive(false);  // already closed: nothing
  h_.RunFor(30ms);
  EXPECT_EQ(h_.notifications.size(), 1u);
}

TEST_F(PtyDevice, PackagesAreCutAtQuietGaps) {
  h_.device.SetActive(true);
  Send({0x55, 0xAA, 0x03, 0x24, 0x05, 0x00, 0x2C});
  ASSERT_TRUE(h_.RunUntil([&] { return h_.PackagesNotified() == 1; }));
  EXPECT_EQ(h_.Read().size(), 7u);

  // Two answers inside one gap are one package.
  Send({0x55, 0xAA, 0x02, 0x20, 0x00, 0x22});
  // 10 ms is shorter than the quiet gap, so both 6-byte answers end up in one package of 12 bytes.
  std::this_thread::sleep_for(10ms);
  Send({0x55, 0xAA, 0x02, 0x20, 0x00, 0x22});
  ASSERT_TRUE(h_.RunUntil([&] { return h_.PackagesNotified() == 2; }));
  EXPECT_EQ(h_.Read().size(), 12u);

  // A pause longer than the gap cuts a stream in two.
  Send({1, 2, 3});
  // 120 ms is longer than the gap, so the first three bytes are closed off as a package before the
  // next two arrive.
  std::this_thread::sleep_for(120ms);
  Send({4, 5});
  // The count runs on over the whole test: two packages from before and two from this stream. They
  // queue up and are read oldest first.
  ASSERT_TRUE(h_.RunUntil([&] { return h_.PackagesNotified() == 4; }));
  EXPECT_EQ(h_.Read(), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(h_.Read(), (std::vector<uint8_t>{4, 5}));
  EXPECT_TRUE(h_.Read().empty());
}

TEST_F(PtyDevice, AStreamWithoutAGapIsOnePackageOfItsFirst4096Bytes) {
  h_.device.SetActive(true);
  std::vector<uint8_t> stream(5000);
  // The pattern runs from 1 to 251, so it holds no zero, which would raise the event-character
  // bit. Its period does not divide 4096 or any power of two, so a lost or repeated block would
  // shift the bytes and show.
  for (size_t i = 0; i < stream.size(); ++i) stream[i] = static_cast<uint8_t>(i % 251 + 1);
  Send(stream);
  ASSERT_TRUE(h_.RunUntil([&] { return h_.PackagesNotified() == 1; }));
  const auto package = h_.Read();
  // The stream has no pause to cut it, so the package size limit ends the package: 4096 of the
  // 5000 bytes.
  EXPECT_EQ(package, std::vector<uint8_t>(stream.begin(), stream.begin() + 4096));
  uint8_t small[1000];
  Send({9, 9, 9});
  ASSERT_TRUE(h_.RunUntil([&] { return h_.PackagesNotified() == 2; }));
  EXPECT_EQ(h_.device.ReadPackage(small, 2), 2);  // the rest of the package is lost
  // A result of 0 means that no package is waiting; the third byte of the one just read was not
  // kept for this call.
  EXPECT_EQ(h_.device.ReadPackage(small, 1000), 0);
}

TEST_F(PtyDevice, AZeroByteRaisesTheEventCharacterBit) {
  h_.device.SetActive(true);
  Send({0x55, 0x00, 0x01});
  ASSERT_TRUE(h_.RunUntil([&] { return h_.PackagesNotified() == 1; }));
  // A notification is a set of bits that may carry several events at once, so the test masks out
  // the one it wants.
  EXPECT_TRUE(h_.notifications.front() & events::kEventChar);
}

TEST_F(PtyDevice, SendsGoOutWholeAndInOrder) {
  h_.device.SetActive(true);
  const uint8_t a[] = {0x55, 0xAA, 0x03, 0x24, 0x00, 0x00, 0x27};
  const uint8_t b[] = {0x55, 0xAA, 0x03, 0x53, 0x00, 0x00, 0x56};
  EXPECT_EQ(h_.device.WritePackage(a, 7), 7);
  EXPECT_EQ(h_.device.WritePackage(b, 7), 7);
  std::vector<uint8_t> expected(a, a + 7);
  expected.insert(expected.end(), b, b + 7);
  // Two writes back to back must arrive as 14 bytes in call order, with nothing lost or mixed
  // between them.
  EXPECT_EQ(ReadMaster(14), expected);
  EXPECT_TRUE(h_.RunUntil([&] {
    return std::any_of(h_.notifications.begin(), h_.notifications.end(),
                       [](uint32_t n) { return n & events::kTxEmpty; });
  }));
  h_.device.SetActive(false);
  // On a closed port a write takes no bytes and reports 0; it does not throw.
  EXPECT_EQ(h_.device.WritePackage(a, 7), 0);
}

TEST_F(PtyDevice, ASecondOpenOfTheSamePortFailsWithCode4) {
  h_.device.SetActive(true);
  // A second device on the same backend, while the first keeps the port open.
  DeviceHarness other(backend_);
  other.device.SetPortNo(9);
  try {
    other.device.SetActive(true);
    ADD_FAILURE() << "opened twice";
  } catch (const CommError& e) {
    EXPECT_EQ(e.code(), CommErrorCode::CannotOpen);
  }
  EXPECT_FALSE(other.device.Active());
}

// The peer keeps its end of the tty open all along, as the simulated radio or a logger does:
// an ordinary user opens it again after a close and after an open that failed.
TEST_F(PtyDevice, AnOrdinaryUserReopensATtyThatAnotherProcessKeepsOpen) {
  // True means the test has been handled by the rerun, so this process stops here. Root passes
  // permission and exclusive-use checks on a tty, which would hide the failure this test looks
  // for.
  if (RerunAsOrdinaryUser()) return;
  for (int i = 0; i < 3; ++i) {
    ASSERT_NO_THROW(h_.device.SetActive(true)) << "open " << i;
    EXPECT_TRUE(h_.device.Active());
    h_.device.SetActive(false);
  }
  // An open with 9 data bits fails on its settings. The good open after it shows that the failed
  // one left nothing behind that still holds the tty.
  h_.device.SetByteSize(9);
  EXPECT_THROW(h_.device.SetActive(true), CommError);
  h_.device.SetByteSize(8);
  EXPECT_NO_THROW(h_.device.SetActive(true));
}

// A UUCP lock file that names a live process holds the port; a stale or unreadable one does not.
TEST_F(PtyDevice, AUucpLockFileOfALiveProcessRefusesThePort) {
  // The process id in the name keeps test runs at the same time out of each other's lock
  // directory.
  const std::filesystem::path dir =
      std::filesystem::path(::testing::TempDir()) / ("locks-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // Drops the five characters of "/dev/"; the slash that is left is then replaced, since a file
  // name cannot hold one.
  std::string name = host_.slavePath().substr(5);  // "pts/3" -> "LCK..pts_3"
  std::replace(name.begin(), name.end(), '/', '_');
  const std::filesystem::path lock = dir / ("LCK.." + name);
  // The child ends at once and is then waited for. Without that wait it would remain as a zombie,
  // whose id still counts as an existing process, and the lock would not be stale.
  const pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ::waitpid(dead, nullptr, 0);
  char hdb[16];
  // Process 1 is there as long as the system runs, so its id makes a live lock. This is the text
  // form, the number padded to ten places and a newline.
  std::snprintf(hdb, sizeof hdb, "%10d\n", 1);
  char stale[16];
  std::snprintf(stale, sizeof stale, "%10d\n", static_cast<int>(dead));
  // The other form of lock file: the id as the four raw bytes of an int, not as text.
  const int32_t binaryPid = 1;
  const struct {
    std::string content;
    bool refused;
  } cases[] = {
      {hdb, true},    {std::string(reinterpret_cast<const char*>(&binaryPid), 4), true},
      {stale, false}, {"garbage", false},
      {"", false},
  };
  // This backend looks for locks in the test's own directory, so the real lock directory is
  // neither needed nor touched.
  auto backend = std::make_shared<PosixTtyBackend>(
      [this](int n) { return n == 9 ? host_.slavePath() : ""; }, dir.string());
  DeviceHarness h(backend);
  h.device.SetPortNo(9);
  for (const auto& c : cases) {
    // The temporary stream is closed at the end of this statement, so the content is in the file
    // before the open below looks at it; truncating removes the previous row's lock.
    std::ofstream(lock, std::ios::binary | std::ios::trunc) << c.content;
    try {
      h.device.SetActive(true);
      EXPECT_FALSE(c.refused) << "opened through a live lock";
    } catch (const CommError& e) {
      EXPECT_TRUE(c.refused) << e.detail();
      EXPECT_EQ(e.code(), CommErrorCode::CannotOpen);
      EXPECT_EQ(e.device(), host_.slavePath());
      // The space after the 1 belongs to the search, so an id such as 10 or 123 would not match.
      EXPECT_NE(e.detail().find("locked by process 1 "), std::string::npos) << e.detail();
    }
    // Closes the port after a row that opened it, so the next row starts with a fresh open and a
    // fresh look at the lock.
    h.device.SetActive(false);
  }
  std::filesystem::remove_all(dir);
}

// The locale is changed between opens within one process, so the message has to be chosen when the
// error arises and not once at start. zh_SG gets the simplified text like zh_CN, zh_TW the
// traditional one, and a locale without Chinese the English one.
TEST_F(PtyDevice, NineDataBitsFailWithCode8InTheSystemsLanguage) {
  h_.device.SetByteSize(9);
  const struct {
    const char* locale;
    const char* message;
  } cases[] = {{"zh_CN.UTF-8", "不能设置端口参数"},
               {"zh_SG.UTF-8", "不能设置端口参数"},
               {"zh_TW.UTF-8", "不能設置埠參數"},
               {"en_US.UTF-8", "Cannot set COM port parameters"},
               {"C", "Cannot set COM port parameters"}};
  for (const auto& c : cases) {
    ::setenv("LC_ALL", c.locale, 1);
    try {
      h_.device.SetActive(true);
      ADD_FAILURE() << "9 data bits opened";
    } catch (const CommError& e) {
      EXPECT_EQ(e.code(), CommErrorCode::SetParams);
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_FALSE(h_.device.Active());
  }
  ::setenv("LC_ALL", "C.UTF-8", 1);
}

TEST_F(PtyDevice, AMissingPortFailsWithCode4) {
  // Neither 0 nor 5 has a path in this fixture, so both opens are given an empty name.
  h_.device.SetPortNo(0);
  EXPECT_THROW(h_.device.SetActive(true), CommError);
  h_.device.SetPortNo(5);
  try {
    h_.device.SetActive(true);
  } catch (const CommError& e) {
    EXPECT_EQ(e.code(), CommErrorCode::CannotOpen);
  }
}

// CPU time of the whole process, user plus system.
double ProcessCpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  // Seconds and microseconds are separate fields; dividing by 1e6 brings the second into seconds
  // as a fraction. The device's own thread is counted too.
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

TEST_F(PtyDevice, AHangUpLeavesThePortClosedOnceWithoutSpinning) {
  int lost = 0;
  h_.device.SetOnLineLost([&] { ++lost; });
  h_.device.SetActive(true);
  host_.PullPlug();
  // The loss is reported through the callback while the harness runs, and by then the device has
  // already closed itself.
  ASSERT_TRUE(h_.RunUntil([&] { return lost == 1; }));
  EXPECT_FALSE(h_.device.Active());
  const uint8_t a[] = {1};
  EXPECT_EQ(h_.device.WritePackage(a, 1), 0);
  // Waiting on a hung-up terminal returns at once, so a loop that kept waiting would burn close to
  // 0.3 s of CPU in the 300 ms that follow; the limit is 0.1 s.
  const double before = ProcessCpuSeconds();
  h_.RunFor(300ms);
  EXPECT_LT(ProcessCpuSeconds() - before, 0.1);  // nothing runs: no busy loop
  EXPECT_EQ(lost, 1);
  h_.device.SetActive(false);
}

TEST(MemoryLineDevice, LineErrorsRaiseTheirBitAndTheLineCarriesParity) {
  auto backend = std::make_shared<MemoryLineBackend>();
  DeviceHarness h(backend);
  h.device.SetPortNo(9);
  h.device.SetParity(TParity::ptEvenParity);
  h.device.SetActive(true);
  const uint8_t detect[] = {0x55, 0xAA, 0x04, 0x27, 0x00, 0x00, 0x00, 0x2B};
  h.device.WritePackage(detect, 8);
  // The radio is at no parity: it hears the frame and stays silent.
  ASSERT_TRUE(h.RunUntil([&] { return backend->FramesSeen().size() == 1; }));
  // The frame arrived with the parity it was sent with, so the silence that follows comes from the
  // mismatch and not from a lost frame.
  EXPECT_EQ(backend->FramesSeen()[0].line.parity, 'E');
  // Longer than the 120 ms pause that cuts a package in the gap test, so an answer would have been
  // notified by now.
  h.RunFor(150ms);
  EXPECT_EQ(h.PackagesNotified(), 0);

  // The setter closes the port, hence the second open before anything is sent.
  h.device.SetParity(TParity::ptNoParity);
  h.device.SetActive(true);
  // Injected after the open and before the request, so the error falls on the line that is now in
  // use.
  backend->InjectLineError();
  h.device.WritePackage(detect, 8);
  ASSERT_TRUE(h.RunUntil([&] { return h.PackagesNotified() == 1; }));
  EXPECT_TRUE(std::any_of(h.notifications.begin(), h.notifications.end(),
                          [](uint32_t n) { return n & events::kLineError; }));
}

}  // namespace

namespace {

// A backend whose opens take as long as the test wants: each waits for its gate, then opens the
// in-memory line.
class SlowBackend : public Backend {
 public:
  std::unique_ptr<Line> Open(int portNo, const LineSettings& settings) override {
    std::unique_lock lock(mutex_);
    ++started_;
    cv_.notify_all();
    // The gate is a count and not a bare signal, so a Release that comes before this wait is not
    // lost, and each open uses up exactly one.
    cv_.wait(lock, [this] { return gates_ > 0; });
    --gates_;
    // The lock is let go before the real open, so Release and WaitStarted never have to wait for
    // it.
    lock.unlock();
    return memory_->Open(portNo, settings);
  }
  // Tells the device that an open may take time, which is what sends it to a thread of its own.
  bool OpensAtOnce(int) const override { return false; }
  void Release() {
    std::lock_guard lock(mutex_);
    ++gates_;
    cv_.notify_all();
  }
  // The count is over the backend's whole life, so the test's later opens wait for 2 and 3. The
  // five-second limit turns an open that never starts into a failure instead of a hang.
  bool WaitStarted(int count) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, 5s, [&] { return started_ >= count; });
  }
  std::shared_ptr<MemoryLineBackend> memory_ = std::make_shared<MemoryLineBackend>();

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int gates_ = 0;
  int started_ = 0;
};

// A slow open runs off the owner's thread and is handed back through the executor; a close
// before then cancels it, and a device gone before then is reached by nothing.
TEST(BackgroundOpen, HandedBackCancelledOrOutlived) {
  auto slow = std::make_shared<SlowBackend>();
  {
    DeviceHarness h(slow);
    int done = 0;
    std::exception_ptr error;
    h.device.OpenInBackground([&](std::exception_ptr e) {
      ++done;
      error = e;
    });
    // Opening is already true when the call returns, whether or not the thread has reached the
    // backend.
    EXPECT_TRUE(h.device.Opening());
    EXPECT_FALSE(h.device.Active());
    ASSERT_TRUE(slow->WaitStarted(1));
    slow->Release();
    // The callback runs on the test's own thread from within RunUntil, so the plain variables it
    // changes need no lock.
    ASSERT_TRUE(h.RunUntil([&] { return done == 1; }));
    EXPECT_EQ(error, nullptr);
    EXPECT_TRUE(h.device.Active());
    EXPECT_FALSE(h.device.Opening());

    // A close while the next open is under way: that open's line is dropped, unannounced.
    h.device.SetActive(false);
    h.device.OpenInBackground([&](std::exception_ptr) { ++done; });
    // Makes sure the open is really held inside the backend; otherwise the close could come before
    // it had begun and test something easier.
    ASSERT_TRUE(slow->WaitStarted(2));
    h.device.SetActive(false);
    EXPECT_FALSE(h.device.Opening());
    slow->Release();
    // Gives the cancelled open time to finish and to announce itself by mistake; done must stay at
    // 1 from the first open.
    h.RunFor(200ms);
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(h.device.Active());
    // Still under way when the device goes.
    h.device.OpenInBackground([&](std::exception_ptr) { ++done; });
    ASSERT_TRUE(slow->WaitStarted(3));
  }
  // The device and the variable done no longer exist here, so a late callback would write to
  // memory that is gone.
  slow->Release();  // its line is dropped on the opening thread; nothing is called
  // The opening thread shares ownership of the backend. When only the test's pointer is left, that
  // thread has let go of it, and its line with it.
  EXPECT_TRUE(WaitUntil([&] { return slow.use_count() == 1; }, 5000));
}

// Where no thread can be started, an open fails, named, and leaves the device closed and ready:
// the I/O thread of a port that opens at once, the opening thread of a slow one (not an open
// that waits forever for a thread that never ran).
TEST(BackgroundOpen, WithoutAThreadAnOpenFailsAndLeavesTheDeviceReady) {
  if (RerunWithoutNewThreads()) return;
  // Turns the stored exception back into its error code; a null pointer, meaning success, gives
  // the default value.
  const auto code = [](const std::exception_ptr& error) {
    try {
      if (error) std::rethrow_exception(error);
    } catch (const serial::CommError& e) {
      return e.code();
    }
    return serial::CommErrorCode{};
  };
  sim::PtyHost pty;
  DeviceHarness atOnce(std::make_shared<PosixTtyBackend>(
      [&](int n) { return n == 9 ? pty.slavePath() : std::string(); }));
  atOnce.device.SetPortNo(9);
  // The second attempt shows that the first failure left the device in a state from which it can
  // try again and fail the same way.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      atOnce.device.SetActive(true);
      ADD_FAILURE() << "opened without a thread";
    } catch (const serial::CommError& e) {
      EXPECT_EQ(e.code(), serial::CommErrorCode::ReadThread);
    }
    EXPECT_FALSE(atOnce.device.Active());
  }
  auto slow = std::make_shared<SlowBackend>();
  DeviceHarness h(slow);
  for (int attempt = 0; attempt < 2; ++attempt) {
    int done = 0;
    std::exception_ptr error;
    h.device.OpenInBackground([&](std::exception_ptr e) {
      ++done;
      error = e;
    });
    // There is no RunUntil before this: when the thread cannot start, the callback has already
    // been called by the time OpenInBackground returns.
    EXPECT_EQ(done, 1);
    EXPECT_EQ(code(error), serial::CommErrorCode::ReadThread);
    EXPECT_FALSE(h.device.Opening());
    EXPECT_FALSE(h.device.Active());
  }
}

}  // namespace
