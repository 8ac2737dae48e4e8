// Measurements of the serial path, run by hand: build/bench/radioset_bench
// [gap|idle|window|readall|close|ini|cli|profile|records|network|tls|stations|windows], or a soak:
// unplug [rounds] | flood [minutes a phase] Figures go to standard output; nothing here asserts a
// time.
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <csignal>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli.hpp"
#include "frequencies/channel_table.hpp"
#include "frequencies/ini_file.hpp"
#include "frequencies/profile.hpp"
#include "loopback.hpp"
#include "memory_line.hpp"
#include "process.hpp"
#include "radio_fixture.hpp"
#include "records_bench.hpp"
#include "serial/device.hpp"
#include "serial/door.hpp"
#include "serial/network.hpp"
#include "serial/system_ports.hpp"
#include "sim/pty_host.hpp"
#include "sim/server.hpp"
#include "tls_server.hpp"
#include "window_figures.hpp"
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
      : device(serial::SystemDevices([this](int) { return host.slavePath(); }),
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

// What remembering a package costs the answer path, with the trace window never opened, beside a
// call that remembers nothing (a package too short to count).
void TraceRecording() {
  RawLine line;
  WindowHarness w(PortEnvironment(line.port()));
  const auto answer = Bytes("55 AA 03 24 05 00 2C");
  constexpr int kCalls = 1'000'000;
  for (int length : {0, 7}) {
    const auto start = Clock::now();
    for (int i = 0; i < kCalls; ++i)
      w->TracePackage(protocol::Direction::Received, answer.data(), length);
    std::printf("trace memory, window never opened: %.1f ns a %s (%d calls)\n",
                Ms(Clock::now() - start) * 1e6 / kCalls,
                length ? "7-byte answer" : "call that records nothing", kCalls);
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
  PrintWindowFigures("linux");
  PtyRadio radio;
  WindowHarness w(PortEnvironment(radio.path()));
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
    WindowHarness w(PortEnvironment(radio.path()));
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

// Line time in ms of n bytes at a rate, 10 bits a byte: the floor of an exchange against a paced
// simulated radio.
double LineMs(int bytes, int baud) {
  return bytes * 10 * 1000.0 / baud;
}

// radioset-cli in-process, its output dropped; the exit code.
int RunCli(std::vector<std::string> args, std::shared_ptr<serial::Backend> backend) {
  std::ostringstream out, err;
  cli::Environment env;
  env.out = &out;
  env.err = &err;
  env.listPorts = [] { return std::vector<serial::PortEntry>{}; };
  env.backendFor = [backend](const std::string&) { return backend; };
  const int code = cli::Run(args, env);
  if (code != 0)
    std::printf("radioset-cli %s failed (%d): %s", args.back().c_str(), code, err.str().c_str());
  return code;
}

std::shared_ptr<serial::Backend> TtyAt(const std::string& path) {
  return serial::SystemDevices([path](int) { return path; });
}

// The best of five runs of f, in ms.
double BestMs(const std::function<void()>& f) {
  double best = 1e9;
  for (int i = 0; i < 5; ++i) {
    const auto start = Clock::now();
    f();
    best = std::min(best, Ms(Clock::now() - start));
  }
  return best;
}

// The window's read of channels 1-16 (Button13), the best of three, in ms.
double WindowReadMs(FormEnvironment environment) {
  WindowHarness w(std::move(environment));
  w.Show();
  w->Button1->click();
  WaitFor([&] { return w->YbCommDevice1->Active(); }, 10000);
  double took = 1e9;
  for (int i = 0; i < 3; ++i) {
    const auto start = Clock::now();
    w->Button13->click();
    WaitFor([&] { return w->ReadChannelCursor == 17; }, 20000);
    took = std::min(took, Ms(Clock::now() - start));
  }
  return took;
}

// The command line and the window through ser2net on loopback against the same paced radio on
// its pty: a table read at 9600, and a detect of a radio at 38400 (on a pty the 16th step, 38400
// None).
void Network() {
  if (::access("/usr/sbin/ser2net", X_OK) != 0) {
    std::printf("network: ser2net is not installed\n");
    return;
  }
  sim::ServerOptions paced;
  paced.pace = true;
  paced.latencyMs = 0;
  const std::string dir = "/tmp/radioset-bench-net-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  for (int baud : {9600, 38400}) {
    sim::RadioState state = sim::RadioState::Default();
    state.line.baud = baud;
    PtyRadio radio(state, paced);
    const std::string port = std::to_string(FreeLoopbackPort());
    const std::string config = dir + "/ser2net.yaml";
    std::ofstream(config) << Ser2netConnection("radio", true, std::stoi(port), radio.path(),
                                               "9600n81");
    ChildProcess server({"/usr/sbin/ser2net", "-n", "-d", "-u", "-c", config});
    const std::string url = "rfc2217://127.0.0.1:" + port;
    const auto network =
        std::make_shared<serial::NamedPortBackend>([url](int) { return url; }, TtyAt(radio.path()));
    WaitUntil(
        [&] {
          return RunCli({"-p", url, "-q", "-b", std::to_string(baud), "get", "channel"}, network) ==
                 0;
        },
        10000);
    const std::string b = std::to_string(baud);
    if (baud == 9600) {
      const double local = BestMs([&] {
        RunCli({"-p", "x", "-b", b, "read-table"}, TtyAt(radio.path()));
      });
      const double remote = BestMs([&] { RunCli({"-p", url, "-b", b, "read-table"}, network); });
      std::printf(
          "network: read-table at 9600 through ser2net %.0f ms, on the pty %.0f ms, ratio %.3f\n",
          remote, local, remote / local);
      const double windowLocal = WindowReadMs(PortEnvironment(radio.path()));
      const double windowRemote = WindowReadMs(FormEnvironment::ForPorts({{9, "COM9", url}}));
      std::printf(
          "network: the window's read of 16 channels through ser2net %.0f ms, on the pty %.0f ms, "
          "ratio %.3f\n",
          windowRemote, windowLocal, windowRemote / windowLocal);
    } else {
      const double local = BestMs([&] { RunCli({"-p", "x", "detect"}, TtyAt(radio.path())); });
      const double remote = BestMs([&] { RunCli({"-p", url, "detect"}, network); });
      std::printf(
          "network: detect of a radio at 38400 through ser2net %.2f s, on the pty %.2f s, "
          "ratio %.3f\n",
          remote / 1000, local / 1000, remote / local);
    }
  }
  std::filesystem::remove_all(dir);
}

// TLS: two paced radios alike through ser2net, over rfc2217+tls:// (its ssl accepter, a certificate
// made here, verified by its CA) and over rfc2217://; each command line run connects, shakes hands
// and reads the table.
void Tls() {
  if (::access("/usr/sbin/ser2net", X_OK) != 0) {
    std::printf("tls: ser2net is not installed\n");
    return;
  }
  sim::ServerOptions paced;
  paced.pace = true;
  paced.latencyMs = 0;
  const std::string dir = "/tmp/radioset-bench-tls-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  {
    const TestCertificates certs(dir);
    PtyRadio radio(sim::RadioState::Default(), paced);
    PtyRadio plainRadio(sim::RadioState::Default(), paced);  // ser2net serves a device once
    const int plainPort = FreeLoopbackPort(), tlsPort = FreeLoopbackPort();
    std::ofstream(dir + "/ser2net.yaml")
        << Ser2netConnection("plain", true, plainPort, plainRadio.path(), "9600n81")
        << Ser2netOverTls(Ser2netConnection("tls", true, tlsPort, radio.path(), "9600n81"),
                          certs.server.cert, certs.server.key);
    ChildProcess server({"/usr/sbin/ser2net", "-n", "-d", "-u", "-c", dir + "/ser2net.yaml"});
    const std::string plain = "rfc2217://127.0.0.1:" + std::to_string(plainPort);
    const std::string tls =
        "rfc2217+tls://127.0.0.1:" + std::to_string(tlsPort) + "?ca=" + certs.ca;
    const auto backend = [&](const std::string& url) {
      return std::make_shared<serial::NamedPortBackend>([url](int) { return url; },
                                                        TtyAt(radio.path()));
    };
    for (const std::string& url : {plain, tls}) {
      WaitUntil(
          [&] {
            return RunCli({"-p", url, "-q", "get", "channel"}, backend(url)) == 0;
          },
          10000);
    }
    const double overPlain = BestMs([&] { RunCli({"-p", plain, "read-table"}, backend(plain)); });
    const double overTls = BestMs([&] { RunCli({"-p", tls, "read-table"}, backend(tls)); });
    std::printf(
        "tls: read-table at 9600 over rfc2217+tls:// %.0f ms (connect and handshake included), "
        "over rfc2217:// %.0f ms, ratio %.3f\n",
        overTls, overPlain, overTls / overPlain);
    const double windowLocal = WindowReadMs(PortEnvironment(radio.path()));
    const double windowTls = WindowReadMs(FormEnvironment::ForPorts({{9, "COM9", tls}}));
    std::printf(
        "tls: the window's read of 16 channels over rfc2217+tls:// %.0f ms, on the pty %.0f ms, "
        "ratio %.3f\n",
        windowTls, windowLocal, windowTls / windowLocal);
  }
  std::filesystem::remove_all(dir);
}

// Top-level windows mapped on the display (X11): when a program started by the bench first shows
// a window, for programs that have no hook of their own.
class MapWatcher {
 public:
  MapWatcher() : c_(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(c_) != 0) return;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
    Drain();
  }
  ~MapWatcher() { xcb_disconnect(c_); }
  MapWatcher(const MapWatcher&) = delete;
  MapWatcher& operator=(const MapWatcher&) = delete;

  bool Works() const { return xcb_connection_has_error(c_) == 0; }
  // Forgets what was mapped so far (a round trip makes sure it has all arrived).
  void Drain() {
    free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) free(e);
  }
  // When the next top-level window was mapped (seen here), or nothing by the deadline.
  std::optional<Clock::time_point> NextMap(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline) {
      while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
        const bool mapped = (e->response_type & 0x7f) == XCB_MAP_NOTIFY &&
                            !reinterpret_cast<xcb_map_notify_event_t*>(e)->override_redirect;
        free(e);
        if (mapped) return Clock::now();
      }
      pollfd p{xcb_get_file_descriptor(c_), POLLIN, 0};
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (::poll(&p, 1, std::max<int>(1, static_cast<int>(left.count()))) < 0 && errno != EINTR)
        break;
    }
    return std::nullopt;
  }

 private:
  xcb_connection_t* c_;
  xcb_window_t root_ = 0;
};

// A program's start-up times over the turns: its first window mapped, its first paint.
struct StartFigures {
  std::vector<double> shown, painted;
};

// One start of a program on the display: when its window was mapped and (quitsWhenPainted) when
// it painted, which it prints; others are ended once shown.
void TimeOneStart(MapWatcher& maps, const std::string& program, StartFigures& f,
                  bool quitsWhenPainted, const std::string& busAddress) {
  maps.Drain();
  const std::string home = "/tmp/radioset-bench-home-" + std::to_string(::getpid());
  std::filesystem::create_directories(home);
  const auto start = Clock::now();
  // On the display: the bench's own application is offscreen.
  std::vector<std::string> env = {"RADIOSET_QUIT_WHEN_SHOWN=1", "HOME=" + home,
                                  "XDG_CONFIG_HOME=" + home + "/.config", "QT_QPA_PLATFORM=xcb"};
  if (!busAddress.empty()) env.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress);
  ChildProcess child({program}, env);
  if (const auto mapped = maps.NextMap(20000)) f.shown.push_back(Ms(*mapped - start));
  if (quitsWhenPainted) {
    child.Wait(20000);
    long long ns = 0;
    if (std::sscanf(child.Out().c_str(), "painted at %lld", &ns) == 1)
      f.painted.push_back(Ms(Clock::time_point(std::chrono::nanoseconds(ns)) - start));
    else
      std::printf("startup: %s did not say it painted: %s\n", program.c_str(), child.Err().c_str());
  } else {
    child.Signal(SIGTERM);
    child.Wait(5000);
  }
  std::filesystem::remove_all(home);
}

// A desktop session has a session bus, which Qt's accessibility asks for at start-up: without
// one, each program forks to launch one (and fails), which no desktop user waits for. A bus of
// the bench's own where the environment has none; its address, "" when there is none.
void StartSessionBus(std::optional<ChildProcess>& bus, std::string& address) {
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr ||
      ::access("/usr/bin/dbus-daemon", X_OK) != 0)
    return;
  bus.emplace(std::vector<std::string>{"/usr/bin/dbus-daemon", "--session", "--nofork",
                                       "--print-address=1"});
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (address.empty() && Clock::now() < deadline) {
    const std::string out = bus->Out();
    if (out.find('\n') != std::string::npos) address = out.substr(0, out.find('\n'));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));  // polled, with a deadline
  }
}

double Quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}

// The window's start-up against a bare Qt window with the same title and size and, where Debian's
// package is installed, CuteCom; each started fifteen times, taking turns; medians. Shown: the
// program's first window mapped on the display; painted: radioset's and the bare window's first
// paint, which they print (RADIOSET_QUIT_WHEN_SHOWN). On the display the bench has (run it under
// Xvfb: xvfb-run -a radioset_bench startup), with no radio attached.
void Startup() {
  MapWatcher maps;
  if (!maps.Works()) {
    std::printf("startup: no X display (run it under xvfb-run -a)\n");
    return;
  }
  std::string busAddress;
  std::optional<ChildProcess> bus;
  StartSessionBus(bus, busAddress);
  const auto run = [&](const std::string& program, StartFigures& f, bool quitsWhenPainted) {
    TimeOneStart(maps, program, f, quitsWhenPainted, busAddress);
  };
  const bool cutecom = ::access("/usr/bin/cutecom", X_OK) == 0;
  // Fifteen turns: the machine's state drifts between starts, so each turn's pair is compared too.
  constexpr int kTurns = 15;
  StartFigures window, bare, other;
  std::vector<double> turnRatios;
  for (int i = 0; i < kTurns; ++i) {
    const size_t windowBefore = window.painted.size(), bareBefore = bare.painted.size();
    run(RADIOSET_PROGRAM, window, true);
    run(RADIOSET_BARE_WINDOW, bare, true);
    if (window.painted.size() > windowBefore && bare.painted.size() > bareBefore)
      turnRatios.push_back(window.painted.back() / bare.painted.back());
    if (cutecom) run("/usr/bin/cutecom", other, false);
  }
  const auto median = [](const std::vector<double>& v) { return Quantile(v, 0.5); };
  std::printf(
      "startup: the window painted at %.0f ms, a bare Qt window at %.0f ms, ratio %.2f (turn by "
      "turn: median %.2f, middle half %.2f-%.2f); shown at %.0f and %.0f ms, ratio %.2f (medians "
      "of %d%s)\n",
      median(window.painted), median(bare.painted), median(window.painted) / median(bare.painted),
      median(turnRatios), Quantile(turnRatios, 0.25), Quantile(turnRatios, 0.75),
      median(window.shown), median(bare.shown), median(window.shown) / median(bare.shown), kTurns,
      busAddress.empty() ? "" : "; a session bus of the bench's own");
  if (cutecom)
    std::printf("startup: CuteCom shown at %.0f ms; the window against it %.2f\n",
                median(other.shown), median(window.shown) / median(other.shown));
  else
    std::printf("startup: CuteCom is not installed; no figure against it\n");
}

// radioset.exe under Wine beside radioset here, turn by turn: from the start to its window
// mapped on the display, and to its exit once painted (RADIOSET_QUIT_WHEN_SHOWN). FOLDER holds
// radioset.exe with its DLLs and plugins, as the zip lays them out; the first Wine start (its
// server and services coming up) is given apart.
void StartupWine(const std::string& folder) {
  MapWatcher maps;
  if (!maps.Works()) {
    std::printf("startup-wine: no X display (run it under xvfb-run -a)\n");
    return;
  }
  struct Figures {
    std::vector<double> shown, done;
  };
  const auto run = [&](const std::vector<std::string>& argv, Figures& f) {
    maps.Drain();
    const auto start = Clock::now();
    // On the display: the bench's own application is offscreen.
    ChildProcess child(argv, {"RADIOSET_QUIT_WHEN_SHOWN=1", "QT_QPA_PLATFORM=xcb"});
    if (const auto mapped = maps.NextMap(60000)) f.shown.push_back(Ms(*mapped - start));
    if (child.Wait(60000)) f.done.push_back(Ms(Clock::now() - start));
  };
  const std::vector<std::string> wine = {"/usr/lib/wine/wine64", folder + "/radioset.exe"};
  Figures cold, windows, linux;
  run(wine, cold);
  for (int i = 0; i < 8; ++i) {
    run(wine, windows);
    run({RADIOSET_PROGRAM}, linux);
  }
  const auto median = [](std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  std::printf(
      "startup: radioset.exe under Wine shown at %.0f ms, painted and ended at %.0f ms (the first "
      "Wine start: %.0f and %.0f ms); radioset here %.0f and %.0f ms (medians of 8)\n",
      median(windows.shown), median(windows.done), median(cold.shown), median(cold.done),
      median(linux.shown), median(linux.done));
}

// The command line against radioset-sim --pace, each figure the best of five runs.
// read-table and write-table at two rates, against their line time.
void CliTableFigures(const sim::ServerOptions& paced, const std::string& table) {
  for (int baud : {9600, 38400}) {
    sim::RadioState s = sim::RadioState::Default();
    s.line.baud = baud;
    PtyRadio radio(s, paced);
    const std::string b = std::to_string(baud);
    const double read = BestMs([&] {
      RunCli({"-p", "x", "-b", b, "read-table"}, TtyAt(radio.path()));
    });
    const double readFloor = 32 * LineMs(8 + 15, baud);
    const double write = BestMs([&] {
      RunCli({"-p", "x", "-b", b, "write-table", table}, TtyAt(radio.path()));
    });
    const double writeFloor = 32 * LineMs(15 + 6, baud) + readFloor;
    std::printf(
        "cli at %5d against --pace: read-table %.0f ms, floor %.0f ms, ratio %.3f; write-table "
        "with verify %.0f ms, floor %.0f ms, ratio %.3f\n",
        baud, read, readFloor, read / readFloor, write, writeFloor, write / writeFloor);
  }
}

// detect against radios the scan finds late and early.
void CliDetectFigures(const sim::ServerOptions& paced) {
  {
    // The radio at 38400 Even, the last of the 18; parity needs the in-memory line.
    sim::RadioState s = sim::RadioState::Default();
    s.line = {38400, 8, 'E', 1};
    auto backend = std::make_shared<MemoryLineBackend>(s, paced);
    const double detect = BestMs([&] { RunCli({"-p", "x", "detect"}, backend); });
    double floor = 0;
    for (int rate : {1200, 2400, 4800, 9600, 19200, 38400}) floor += 3 * LineMs(8 + 8, rate);
    std::printf(
        "cli detect, radio at 38400 Even (18 steps, the first at the given 9600 None): %.2f s "
        "(the window's scan: 18 x 800 ms = 14.4 s; line time alone %.2f s)\n",
        detect / 1000, floor / 1000);
  }
  {
    // The radio at 9600 Even: found at the twelfth step, after the quick steps below 9600.
    sim::RadioState s = sim::RadioState::Default();
    s.line = {9600, 8, 'E', 1};
    auto backend = std::make_shared<MemoryLineBackend>(s, paced);
    const double detect = BestMs([&] { RunCli({"-p", "x", "detect"}, backend); });
    std::printf("cli detect, radio at 9600 Even (12 steps from the given 9600 None): %.0f ms\n",
                detect);
  }
}

// One provisioning unit, against its line time.
void CliProvisionFigure(const sim::ServerOptions& paced, const std::string& table) {
  PtyRadio radio(sim::RadioState::Default(), paced);
  const double unit = BestMs([&] {
    RunCli({"-p", "x", "provision", table, "--set", "channel=5", "--set", "power=2", "--set",
            "air-rate=19200", "--set", "mode=transparent"},
           TtyAt(radio.path()));
  });
  const double floor = LineMs(8 + 8, 9600) + LineMs(10 + 6, 9600) + LineMs(7 + 6, 9600) +
                       LineMs(8 + 6, 9600) + LineMs(7 + 6, 9600) + 32 * LineMs(15 + 6, 9600) +
                       32 * LineMs(8 + 15, 9600);
  std::printf(
      "cli provision unit at 9600 (detect, 4 settings, write 32, verify): %.2f s, floor %.2f s, "
      "ratio %.3f\n",
      unit / 1000, floor / 1000, unit / floor);
}

// The window's read of channels 1-16: each answer waits out the 50 ms package gap.
void WindowReadFigure(const sim::ServerOptions& paced) {
  PtyRadio radio(sim::RadioState::Default(), paced);
  const double took = WindowReadMs(PortEnvironment(radio.path()));
  const double floor = 16 * (LineMs(8 + 15, 9600) + 50);
  std::printf(
      "window read of 16 channels at 9600 against --pace: %.0f ms, floor (line time + 50 ms gap "
      "each) %.0f ms, ratio %.3f; line time alone %.0f ms\n",
      took, floor, took / floor, 16 * LineMs(8 + 15, 9600));
}

void CommandLine() {
  sim::ServerOptions paced;
  paced.pace = true;
  paced.latencyMs = 0;
  const std::string dir = "/tmp/radioset-bench-cli-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  const std::string table = dir + "/t.ini";
  frequencies::ChannelTable t;
  for (int n = 1; n <= 32; ++n) {
    t.SetText(n, true, "434.12500");
    t.SetText(n, false, "435.87500");
  }
  t.Save(table);

  CliTableFigures(paced, table);
  CliDetectFigures(paced);
  CliProvisionFigure(paced, table);
  WindowReadFigure(paced);
  std::filesystem::remove_all(dir);
}

// The line time of every request the radio heard and of its answer: what an exchange-by-exchange
// run cannot beat.
double LineFloorMs(
    const std::vector<std::pair<std::vector<uint8_t>, std::optional<sim::LineConfig>>>& seen) {
  sim::Radio radio;
  double ms = 0;
  for (const auto& [frame, line] : seen) {
    const int baud = line ? line->baud : 9600;
    ms += LineMs(static_cast<int>(frame.size()), baud) +
          LineMs(static_cast<int>(radio.React(frame).answer.size()), baud);
  }
  return ms;
}

// Profiles against --pace: write-profile against the line time of its frames at 9600 and 38400,
// and provision --profile against provision TABLE --set with the same values.
void Profiles() {
  sim::ServerOptions paced;
  paced.pace = true;
  paced.latencyMs = 0;
  const std::string dir = "/tmp/radioset-bench-profile-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  frequencies::ProfileContent content;
  content.parameters = {{"air-rate", "19200"}, {"channel", "5"}, {"power", "2"}};
  for (int n = 1; n <= 32; ++n) {
    content.table.SetText(n, true, "434.12500");
    content.table.SetText(n, false, "435.87500");
  }
  const std::string profile = dir + "/p.ini", table = dir + "/t.ini";
  frequencies::SaveProfile(profile, content);
  content.table.Save(table);
  for (int baud : {9600, 38400}) {
    sim::RadioState s = sim::RadioState::Default();
    s.line.baud = baud;
    const std::string b = std::to_string(baud);
    double best = 1e9, floor = 0;
    for (int i = 0; i < 5; ++i) {
      PtyRadio radio(s, paced);
      const auto start = Clock::now();
      RunCli({"-p", "x", "-b", b, "write-profile", profile}, TtyAt(radio.path()));
      const double took = Ms(Clock::now() - start);
      if (took < best) best = took, floor = LineFloorMs(radio.FramesSeen());
    }
    std::printf(
        "cli write-profile at %5d (3 values, 32 channels, verify): %.0f ms, line time of "
        "its frames %.0f ms, ratio %.3f\n",
        baud, best, floor, best / floor);
  }
  // A fresh radio for each unit, so neither run finds it already provisioned.
  const auto unit = [&](std::vector<std::string> args) {
    double best = 1e9;
    for (int i = 0; i < 5; ++i) {
      PtyRadio radio(sim::RadioState::Default(), paced);
      const auto start = Clock::now();
      RunCli(args, TtyAt(radio.path()));
      best = std::min(best, Ms(Clock::now() - start));
    }
    return best;
  };
  const double withProfile = unit({"-p", "x", "provision", "--profile", profile});
  const double withSets = unit({"-p", "x", "provision", table, "--set", "air-rate=19200", "--set",
                                "channel=5", "--set", "power=2"});
  std::printf(
      "cli provision unit at 9600: --profile %.0f ms, TABLE --set of the same values %.0f "
      "ms, ratio %.3f\n",
      withProfile, withSets, withProfile / withSets);
  std::filesystem::remove_all(dir);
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

// Resident memory now and at its peak, in MiB, from /proc.
std::pair<double, double> ResidentMiB() {
  std::ifstream status("/proc/self/status");
  std::string key;
  double rss = 0, peak = 0, kb = 0;
  while (status >> key) {
    if (key == "VmRSS:" && status >> kb) rss = kb / 1024;
    if (key == "VmHWM:" && status >> kb) peak = kb / 1024;
  }
  return {rss, peak};
}

// 100 pulled plugs at random moments of a 16-channel read, a detection scan and an over-the-air
// repeat, through the real window. The port is a link that each round points at a new radio.
void Unplug(int rounds) {
  std::mt19937 random(7);
  const std::string link = "/tmp/radioset-bench-unplug-" + std::to_string(::getpid());
  auto radio = std::make_unique<PtyRadio>();
  const auto relink = [&] {
    std::filesystem::remove(link);
    std::filesystem::create_symlink(radio->path(), link);
  };
  relink();
  WindowHarness w(PortEnvironment(link));
  w.Show();
  int closedShown = 0, reopened = 0, quietAfter = 0;
  double worstCpu = 0;
  int perKind[3] = {};
  for (int round = 0; round < rounds; ++round) {
    const int kind = round % 3;
    w->Button1->click();
    if (!w->YbCommDevice1->Active()) continue;
    if (kind == 0) w->Button13->click();
    if (kind == 1) w->Button2->click();
    if (kind == 2) w->Button29->click();
    Pump(static_cast<int>(random() % 700));
    radio->PullPlug();
    if (WaitFor([&] { return w->Button1->text() == QStringLiteral("打开"); }, 3000)) ++closedShown;
    const double cpu0 = CpuSeconds();
    QEventLoop idle;  // the window's own event loop, as in the program: no polling of ours
    QTimer::singleShot(2000, &idle, &QEventLoop::quit);
    idle.exec();
    const double cpu = (CpuSeconds() - cpu0) / 2.0 * 100;
    worstCpu = std::max(worstCpu, cpu);
    if (cpu < 1.0) ++quietAfter;
    if (w->Timer4->Enabled()) Pump(400);  // stop steps still due go out (and are refused)
    radio = std::make_unique<PtyRadio>();
    relink();
    w->Button1->click();
    if (w->YbCommDevice1->Active()) ++reopened;
    w->Button1->click();
    ++perKind[kind];
  }
  std::printf(
      "unplug: %d rounds (%d read, %d scan, %d repeat): port shown closed %d, CPU below 1 %% "
      "in the 2 s after %d (worst %.2f %%), reopened %d, boxes %zu, errors %zu\n",
      rounds, perKind[0], perKind[1], perKind[2], closedShown, quietAfter, worstCpu, reopened,
      w.messages.size(), w.errors.size());
  std::filesystem::remove(link);
}

// The flood's far end: valid answers (answer) or random bytes until stop, at 11520 bytes a second.
void FloodWriter(RawLine& line, const std::vector<uint8_t>* answer, const std::atomic<bool>& stop,
                 std::mt19937& random) {
  // 11520 bytes a second in 10 ms slices, in bursts of 2048 bytes with a 60 ms quiet gap
  // after each: a stream without gaps would never end a package (the window cuts packages at
  // quiet gaps of 50 ms, at most 4096 bytes each) and so would never reach the window.
  std::vector<uint8_t> slice;
  auto next = Clock::now();
  size_t inBurst = 0;
  while (!stop) {
    slice.clear();
    while (slice.size() < 115) {
      if (answer != nullptr) {
        slice.insert(slice.end(), answer->begin(), answer->end());
      } else {
        slice.push_back(static_cast<uint8_t>(random()));
      }
    }
    line.Write(slice);
    inBurst += slice.size();
    next += std::chrono::milliseconds(10);
    if (inBurst >= 2048) {
      inBurst = 0;
      next += std::chrono::milliseconds(60);
    }
    std::this_thread::sleep_until(next);
    line.Drain(1, false);  // what the window sends back is not kept
  }
}

// Floods the window's line at a 115200 bps pace, in bursts that end packages: random bytes, then
// valid answers back to back, then receive-test mode with an RSSI stream, minutes each. Reports
// resident memory, CPU and the worst gap between ticks of a 100 ms window timer.
void Flood(double minutesEach) {
  RawLine line;
  WindowHarness w(PortEnvironment(line.port()));
  w.Show();
  w->Button1->click();
  QTimer tick;
  auto last = Clock::now();
  double worstGap = 0;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const auto now = Clock::now();
    worstGap = std::max(worstGap, Ms(now - last));
    last = now;
  });
  tick.start(100);
  std::mt19937 random(11);
  const auto answer = Bytes("55 AA 03 24 05 00 2C");
  const char* phases[] = {"random bytes", "valid answers", "receive test (RSSI)"};
  for (int phase = 0; phase < 3; ++phase) {
    if (phase == 2) w->Button17->click();  // receive test: one log line per byte
    std::atomic<bool> stop{false};
    std::thread writer([&] { FloodWriter(line, phase == 1 ? &answer : nullptr, stop, random); });
    const double rssStart = ResidentMiB().first;
    const double cpuStart = CpuSeconds();
    const auto start = Clock::now();
    double rssAfterMinute = -1;
    worstGap = 0;
    last = Clock::now();
    // The window's own event loop runs the phase: no polling of ours adds to the CPU figure.
    QEventLoop phaseLoop;
    QTimer::singleShot(static_cast<int>(minutesEach * 60 * 1000), &phaseLoop, &QEventLoop::quit);
    QTimer::singleShot(60 * 1000, &phaseLoop, [&] { rssAfterMinute = ResidentMiB().first; });
    phaseLoop.exec();
    stop = true;
    writer.join();
    const auto [rssEnd, peak] = ResidentMiB();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf(
        "flood %-20s %.1f min: RSS start %.1f MiB, after 1 min %.1f, end %.1f, peak %.1f "
        "MiB; CPU %.0f %% of a core; worst tick gap of a 100 ms timer %.0f ms; log lines "
        "%lld\n",
        phases[phase], seconds / 60, rssStart, rssAfterMinute, rssEnd, peak,
        (CpuSeconds() - cpuStart) / seconds * 100, worstGap,
        static_cast<long long>(w->Memo1->blockCount()));
  }
}

// CPU seconds (user and system) a process has used so far, from /proc.
double CpuSecondsOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::stod(field);  // utime, stime
  }
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Provisioning stations: the program with one, eight and sixteen paced radios at 9600, a station
// each, from start to end (the best of three); then its CPU while eight stations wait with
// --loop for their next radios.
void Stations() {
  sim::ServerOptions paced;
  paced.pace = true;
  paced.latencyMs = 0;
  paced.log = false;
  const std::string dir = "/tmp/radioset-bench-stations-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  frequencies::ChannelTable table;
  for (int n = 1; n <= 32; ++n) {
    table.SetText(n, true, std::to_string(440 + n) + ".12500");
    table.SetText(n, false, std::to_string(440 + n) + ".62500");
  }
  table.Save(dir + "/table.ini");
  std::vector<std::unique_ptr<PtyRadio>> radios;
  const auto command = [&](size_t stations, std::vector<std::string> more) {
    while (radios.size() < stations)
      radios.push_back(std::make_unique<PtyRadio>(sim::RadioState::Default(), paced));
    std::vector<std::string> args = {RADIOSET_CLI_PROGRAM, "-q"};
    for (size_t i = 0; i < stations; ++i) args.insert(args.end(), {"-p", radios[i]->path()});
    args.insert(args.end(), {"provision", dir + "/table.ini", "--set", "channel=5"});
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  double one = 0;
  for (size_t stations : {1, 8, 16, 64}) {
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
      const auto start = Clock::now();
      const ProgramResult run = RunProgram(command(stations, {}), {}, 60000);
      best = std::min(best, Ms(Clock::now() - start));
      if (run.exitCode != 0) std::printf("stations: exit %d: %s", run.exitCode, run.err.c_str());
    }
    if (stations == 1) one = best;
    std::printf("stations: %2zu at once, one unit each at 9600: %.0f ms, ratio to one %.3f\n",
                stations, best, best / one);
  }
  {
    const std::string report = dir + "/report.jsonl";
    ChildProcess bench(command(8, {"--loop", "--report", report}));
    WaitUntil(
        [&] {
          std::ifstream in(report);
          return std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(),
                            '\n') >= 8;
        },
        60000);
    const double before = CpuSecondsOf(bench.Pid());
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const double cpu = CpuSecondsOf(bench.Pid()) - before;
    std::printf(
        "stations: 8 waiting for their next radios (a detect look every 300 ms each): %.3f s of "
        "CPU in %.0f s, %.2f %% of a core\n",
        cpu, Ms(Clock::now() - start) / 1000, cpu / (Ms(Clock::now() - start) / 1000) * 100);
    bench.Signal(SIGINT);
    bench.Wait(10000);
  }
  std::filesystem::remove_all(dir);
}

// The command line's paced read-table at 9600 under Wine against the Linux build, the same
// radio, the same run: the Windows half (bench/windows_read_table.cpp, from the Windows build
// folder given) reads through a COM port that Wine maps to the radio's pty, in a throw-away
// WINEPREFIX. Both time the read in-process, best of five.
void Windows(const std::string& windowsBuild) {
  const std::string wine = "/usr/lib/wine/wine64",
                    exe = windowsBuild + "/radioset_bench_windows.exe";
  if (::access(wine.c_str(), X_OK) != 0 || ::access(exe.c_str(), R_OK) != 0) {
    std::printf("windows: needs %s and %s (scripts/build-windows radioset_bench_windows)\n",
                wine.c_str(), exe.c_str());
    return;
  }
  sim::ServerOptions paced;
  paced.pace = true;
  paced.latencyMs = 0;
  paced.log = false;
  PtyRadio radio(sim::RadioState::Default(), paced);
  const std::string prefix = "/tmp/radioset-bench-wine-" + std::to_string(::getpid());
  const std::vector<std::string> env = {"WINEPREFIX=" + prefix, "WINEDEBUG=-all",
                                        "WINEDLLOVERRIDES=mscoree,mshtml="};
  RunProgram({wine, "wineboot", "--init"}, env, 120000);
  RunProgram(
      {wine, "reg", "add", "HKLM\\Software\\Wine\\Ports", "/v", "COM5", "/d", radio.path(), "/f"},
      env, 60000);
  RunProgram({"/usr/lib/wine/wineserver", "-k"}, env, 30000);
  const ProgramResult windows = RunProgram({wine, exe, "COM5"}, env, 120000);
  const double local = BestMs([&] { RunCli({"-p", "x", "read-table"}, TtyAt(radio.path())); });
  RunProgram({"/usr/lib/wine/wineserver", "-k"}, env, 30000);
  std::filesystem::remove_all(prefix);
  if (windows.exitCode != 0) {
    std::printf("windows: the Windows half failed: %s%s\n", windows.out.c_str(),
                windows.err.c_str());
    return;
  }
  const double underWine = std::stod(windows.out);
  std::printf(
      "windows: read-table at 9600 under Wine %.0f ms, the Linux build %.0f ms, ratio %.3f\n",
      underWine, local, underWine / local);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "all";
  EnsureApplication();
  if (what == "gap" || what == "all") Gap();
  if (what == "window" || what == "all") WindowPath();
  if (what == "trace" || what == "all") TraceRecording();
  if (what == "readall" || what == "all") ReadAll();
  if (what == "close" || what == "all") StalledClose();
  if (what == "idle" || what == "all") Idle();
  if (what == "ini" || what == "all") Ini();
  if (what == "cli" || what == "all") CommandLine();
  if (what == "profile" || what == "all") Profiles();
  if (what == "records" || what == "all") RecordsBench();
  if (what == "network" || what == "all") Network();
  if (what == "tls" || what == "all") Tls();
  if (what == "stations" || what == "all") Stations();
  // By hand, on a display: xvfb-run -a radioset_bench startup
  if (what == "startup") Startup();
  // By hand, on a display, with a folder laid out as the Windows zip: radioset_bench
  // startup-wine DIR (WINEPREFIX as Wine's own)
  if (what == "startup-wine") StartupWine(argc > 2 ? argv[2] : "build-windows/app");
  // By hand, after scripts/build-windows radioset_bench_windows: radioset_bench windows [DIR]
  if (what == "windows") Windows(argc > 2 ? argv[2] : "build-windows");
  // Soaks, by hand only: radioset_bench unplug [rounds], radioset_bench flood [minutes a phase]
  if (what == "unplug") Unplug(argc > 2 ? std::atoi(argv[2]) : 100);
  if (what == "flood") Flood(argc > 2 ? std::atof(argv[2]) : 10);
  return 0;
}
