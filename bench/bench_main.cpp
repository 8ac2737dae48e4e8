// Measurements of the serial path, run by hand: build/bench/radioset_bench
// [gap|idle|window|readall|close|ini] Figures go to standard output; nothing here asserts a time.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "frequencies/ini_file.hpp"
#include "serial/device.hpp"
#include "serial/posix_tty.hpp"
#include "sim/server.hpp"
#include "window_fixture.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double CpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The device on a pty, with notifications timed as they run on "the window's thread" (here).
struct TimedDevice {
  sim::PtyHost host;
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<std::pair<uint32_t, Clock::time_point>> done;
  serial::SerialDevice device;
  TimedDevice()
      : device(std::make_shared<serial::PosixTtyBackend>([this](int) { return host.slavePath(); }),
               [this](serial::SerialDevice::Task t) { t(); }) {
    device.SetPortNo(9);
    device.SetOnPackage([this](uint32_t bits) {
      std::lock_guard lock(mutex);
      done.emplace_back(bits, Clock::now());
      cv.notify_all();
    });
  }
};

void Gap() {
  for (int interval : {50, 100}) {
    TimedDevice t;
    t.device.SetPackageInterval(interval);
    t.device.SetActive(true);
    const auto answer = Bytes("55 AA 03 24 05 00 2C");
    std::vector<double> ratios, arrivals;
    for (int i = 0; i < 200; ++i) {
      const auto sent = Clock::now();
      [[maybe_unused]] ssize_t n = ::write(t.host.master(), answer.data(), answer.size());
      std::unique_lock lock(t.mutex);
      t.cv.wait(lock, [&] {
        return !t.done.empty() && (t.done.back().first & serial::events::kPackage);
      });
      ratios.push_back(Ms(t.done.back().second - sent) / interval);
      // The answer holds a 0x00 byte, so its first read shows as an event-character notification.
      for (const auto& [bits, at] : t.done) {
        if (bits & serial::events::kEventChar) {
          arrivals.push_back(Ms(at - sent));
          break;
        }
      }
      t.done.clear();
      lock.unlock();
      uint8_t buf[64];
      t.device.ReadPackage(buf, sizeof buf);
      std::this_thread::sleep_for(std::chrono::milliseconds(interval / 5 + (i % 7)));
    }
    std::sort(ratios.begin(), ratios.end());
    std::sort(arrivals.begin(), arrivals.end());
    std::printf(
        "gap %3d ms: last byte to package notification, ratio to the gap: median %.3f, worst %.3f "
        "(200 answers);"
        " write to first read: median %.2f ms, worst %.2f ms\n",
        interval, ratios[ratios.size() / 2], ratios.back(), arrivals[arrivals.size() / 2],
        arrivals.back());
  }
}

void Idle() {
  TimedDevice t;
  t.device.SetActive(true);
  const double before = CpuSeconds();
  std::this_thread::sleep_for(std::chrono::seconds(10));
  std::printf("idle open port for 10 s: %.4f s of CPU\n", CpuSeconds() - before);
}

// A close while the line will not take more output (nobody reads the other end).
void StalledClose() {
  TimedDevice t;
  t.device.SetActive(true);
  std::vector<uint8_t> block(4096, 0x55);
  int queued = 0;
  for (int i = 0; i < 15; ++i) queued += t.device.WritePackage(block.data(), 4096);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto start = Clock::now();
  t.device.SetActive(false);
  std::printf("close with %d bytes queued on a stalled line: %.2f ms\n", queued,
              Ms(Clock::now() - start));
}

void WindowPath() {
  {
    RawPty pty;
    WindowHarness w(PtyEnvironment(pty.path()));
    w.Show();
    w->Button1->click();
    std::vector<double> ratios;
    for (int i = 0; i < 100; ++i) {
      w->Edit1->setText("-");
      const auto answer = Bytes(i % 2 ? "55 AA 03 24 05 00 2C" : "55 AA 03 24 06 00 2D");
      const auto sent = Clock::now();
      pty.Write(answer);
      WaitFor([&] { return w->Edit1->text() != "-"; });
      ratios.push_back(Ms(Clock::now() - sent) / 50.0);
      Pump(20);
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf(
        "window path at 9600 (gap 50 ms): answer's last byte to HandleResponse, ratio: median "
        "%.3f, worst %.3f\n",
        ratios[ratios.size() / 2], ratios.back());
  }
  PtyRadio radio;
  WindowHarness w(PtyEnvironment(radio.path()));
  w.Show();
  w->Button1->click();
  int trips = 0;
  const auto start = Clock::now();
  while (Clock::now() - start < std::chrono::seconds(5)) {
    w->Button7->click();
    if (!WaitFor([&] { return !w->Edit1->text().isEmpty(); })) break;
    ++trips;
  }
  std::printf(
      "cmdReadChannel round trips through the window with radioset-sim at 9600: %.1f per second\n",
      trips / std::chrono::duration<double>(Clock::now() - start).count());
}

void ReadAll() {
  const struct {
    int baud;
    int item;
    int gap;
  } rates[] = {{9600, 3, 50}, {38400, 5, 50}};
  for (const auto& r : rates) {
    sim::RadioState s = sim::RadioState::Default();
    s.line.baud = r.baud;
    PtyRadio radio(s);
    WindowHarness w(PtyEnvironment(radio.path()));
    w.Show();
    SetItemIndex(w->ComboBox2, r.item);
    w->Button1->click();
    const auto start = Clock::now();
    w->Button13->click();
    WaitFor([&] { return w->ReadChannelCursor == 17; }, 20000);
    w->Button15->click();
    WaitFor([&] { return w->ReadChannelCursor == 33; }, 20000);
    const double took = Ms(Clock::now() - start);
    // A request of 8 bytes and an answer of 15, 10 bits a byte, and one gap per answer.
    const double floor = 32 * (r.gap + 23 * 10 * 1000.0 / r.baud);
    std::printf(
        "read all 32 channels at %5d: %.0f ms, floor %.0f ms, ratio %.2f (the pty itself has no "
        "line time)\n",
        r.baud, took, floor, took / floor);
  }
}

// Peak resident memory of the process so far, in MiB.
double PeakRssMiB() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024.0;
}

// The INI store: load and save of a file just under the 4 MiB limit, and of a table file.
void Ini() {
  const std::string dir = "/tmp/radioset-bench-ini-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  std::string table = "[公司]\r\n名称=Kavrelo\r\n";
  for (const char* side : {"TX", "RX"}) {
    table += std::string("[") + side + "]\r\n";
    for (int n = 1; n <= 32; ++n) table += side + std::to_string(n) + "=433.92500\r\n";
  }
  for (int n = 0; table.size() < 200 * 20; ++n) table += "; note " + std::to_string(n) + "\r\n";
  std::string big = table;
  while (big.size() < frequencies::IniFile::kMaxFileBytes - 64)
    big += "Key" + std::to_string(big.size()) + "=一些值 some value\r\n";
  for (const auto& [name, bytes] : {std::pair{"table (200 lines)", table}, {"4 MiB file", big}}) {
    const std::string path = dir + "/f.ini";
    std::ofstream(path, std::ios::binary) << bytes;
    const double rssBefore = PeakRssMiB();
    const int rounds = bytes.size() > 100000 ? 5 : 200;
    double load = 0, save = 0;
    for (int i = 0; i < rounds; ++i) {
      auto t0 = Clock::now();
      frequencies::IniFile ini(path);
      for (int n = 1; n <= 32; ++n) {
        ini.ReadString("Tx", "Tx" + std::to_string(n), "000000");
        ini.ReadString("Rx", "Rx" + std::to_string(n), "000000");
      }
      load += Ms(Clock::now() - t0);
      t0 = Clock::now();
      for (int n = 1; n <= 32; ++n) ini.WriteString("TX", "TX" + std::to_string(n), "434.00000");
      ini.UpdateFile();
      save += Ms(Clock::now() - t0);
    }
    std::printf(
        "ini %-18s %8zu bytes: load + 64 reads %.2f ms, 32 writes + save %.2f ms, peak RSS "
        "+%.1f MiB\n",
        name, bytes.size(), load / rounds, save / rounds, PeakRssMiB() - rssBefore);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "all";
  EnsureApplication();
  if (what == "gap" || what == "all") Gap();
  if (what == "window" || what == "all") WindowPath();
  if (what == "readall" || what == "all") ReadAll();
  if (what == "close" || what == "all") StalledClose();
  if (what == "idle" || what == "all") Idle();
  if (what == "ini" || what == "all") Ini();
  return 0;
}
