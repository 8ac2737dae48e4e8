#include "window_figures.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "memory_line.hpp"
#include "window_fixture.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// The rate's item in the serial group's rate box.
int RateItem(int baud) {
  const int rates[] = {1200, 2400, 4800, 9600, 19200, 38400};
  return static_cast<int>(std::find(std::begin(rates), std::end(rates), baud) - std::begin(rates));
}

}  // namespace

Ratios AnswerPath(bool traced) {
  RawLine line;
  WindowHarness w(PortEnvironment(line.port()));
  w.Show();
  w->Button1->click();
  if (traced) w->TrafficTraceItem->trigger();  // the trace window open and recording
  // The time is taken where the handler writes the edit, not when the test's wait looks again
  // (an event loop pass may paint first).
  Clock::time_point shown;
  QObject::connect(w->Edit1, &QLineEdit::textChanged, [&] { shown = Clock::now(); });
  std::vector<double> ratios;
  for (int i = 0; i < 200; ++i) {
    w->Edit1->setText("-");
    const auto answer = Bytes(i % 2 ? "55 AA 03 24 05 00 2C" : "55 AA 03 24 06 00 2D");
    const auto sent = Clock::now();
    line.Write(answer);
    WaitFor([&] { return w->Edit1->text() != "-"; });
    ratios.push_back(Ms(shown - sent) / 50.0);
    Pump(20);
  }
  std::sort(ratios.begin(), ratios.end());
  return {ratios[ratios.size() / 2], ratios.back()};
}

double ReadSixteenMs(int baud) {
  sim::RadioState radio = sim::RadioState::Default();
  radio.line.baud = baud;
  auto backend =
      std::make_shared<MemoryLineBackend>(radio, sim::ServerOptions{.latencyMs = 0, .pace = true});
  WindowHarness w(BackendEnvironment(backend));
  w.Show();
  SetItemIndex(w->ComboBox2, RateItem(baud));
  w->Button1->click();
  const auto start = Clock::now();
  w->Button13->click();
  WaitFor([&] { return w->ReadChannelCursor == 17; }, 30000);
  return Ms(Clock::now() - start);
}

void PrintWindowFigures(const std::string& platform) {
  for (bool traced : {false, true}) {
    const Ratios r = AnswerPath(traced);
    std::printf(
        "%s: window path at 9600 (gap 50 ms)%s: answer's last byte to HandleResponse, ratio: "
        "median %.3f, worst %.3f\n",
        platform.c_str(), traced ? ", trace open" : "", r.median, r.worst);
  }
  for (int baud : {9600, 38400}) {
    // 16 requests of 8 bytes and answers of 15, 10 bits a byte, and a gap of 50 ms after each.
    const double floor = 16 * (50 + 23 * 10 * 1000.0 / baud);
    const double took = ReadSixteenMs(baud);
    std::printf("%s: the window's read of 16 channels at %5d: %.0f ms, floor %.0f ms, ratio %.3f\n",
                platform.c_str(), baud, took, floor, took / floor);
  }
}
