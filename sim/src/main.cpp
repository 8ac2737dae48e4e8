// radioset-sim: a simulated data radio on a pseudo-terminal.
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "sim/pty_host.hpp"
#include "sim/server.hpp"

namespace {

// A signal handler gets no context argument, so Serve() leaves the running server here. It is null
// until the server exists and again once its loop has returned, and a signal then does nothing.
sim::Server* gServer = nullptr;
// The signal can land while the loop holds the server's mutex, so nothing here may lock. Stop()
// sets an atomic flag and writes to the stream's eventfd, which ends the wait.
void OnSignal(int) {
  if (gServer) gServer->Stop();
}

void Usage(FILE* out) {
  std::fputs(
      "Usage: radioset-sim --link PATH [options]\n"
      "\n"
      "Opens a pseudo-terminal, makes PATH a symbolic link to its slave end, prints the slave's\n"
      "path on one line and answers like a data radio until SIGINT or SIGTERM, then removes the\n"
      "link. PATH must not exist, or be a link into /dev/pts that an earlier run left behind (the\n"
      "link of a radio still running is refused).\n"
      "Point radioset at it with RADIOSET_PORTS=COM9=PATH.\n"
      "\n"
      "The radio's line (it answers only when the program's end is set the same way; a pty\n"
      "keeps only the rate and the stop bits, so only those are compared):\n"
      "  --baud N              1200, 2400, 4800, 9600, 19200 or 38400      (start: 9600)\n"
      "  --parity P            none, odd or even                           (start: none)\n"
      "  --data-bits N         7 or 8                                      (start: 8)\n"
      "  --stop-bits N         1 or 2                                      (start: 1)\n"
      "The radio's state:\n"
      "  --air-rate N          air bit rate, 1200 to 38400                 (start: 9600)\n"
      "  --channel N           working channel, 1 to 255                   (start: 1)\n"
      "  --power N             power level 1 (0DB) to 4 (15DB)             (start: 4)\n"
      "  --mode M              transparent or framehead                    (start: transparent)\n"
      "  --frame-head HH       frame-head byte in hex                      (start: 7E)\n"
      "  --base-mhz F          channel 1's TX and RX frequency; each further channel is 25 kHz\n"
      "                        higher                                      (start: 433.000)\n"
      "  --write-answer A      written (0x58) or ack (0x20)                (start: written)\n"
      "Faults:\n"
      "  --latency MS          pause before each answer          (start: 5; 0 with --pace)\n"
      "  --pace                emulate the line: answer after the request's line time and\n"
      "                        send each answer byte by byte, 10 bit times a byte\n"
      "  --noise N             N random bytes 150 ms after each answer     (start: 0)\n"
      "  --split-pause MS      send each answer in two halves MS apart     (start: 0)\n"
      "  --pull-plug-after N   close the pty after N answers               (start: never)\n"
      "  --drop-rate P         share of answers never sent, 0 to 1         (start: 0)\n"
      "  --garbage-on-mismatch answer a request at the wrong line settings with random bytes\n"
      "  --silent-after-line-change\n"
      "                        answer nothing once a serial-rate change has taken effect\n"
      "  --seed N              seed of the random bytes                    (start: 1)\n"
      "  --quiet               no log; otherwise one line per frame on standard error\n"
      "  --version             the program's version\n"
      "  --help                this text\n",
      out);
}

// Ends the process without unwinding the caller's locals. Its callers run during argument parsing,
// before PtyHost has made the link, so no link is left behind.
[[noreturn]] void Bad(const char* what) {
  std::fprintf(stderr, "radioset-sim: %s (see --help)\n", what);
  std::exit(2);
}

// The whole text must be a number: "96x" stops at the x and is refused, as is an empty value. Both
// bounds are allowed. A number too large for long is refused because strtol then returns the
// largest long, which lies above hi.
long Number(const char* text, long lo, long hi, int base = 10) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, base);
  if (end == text || *end != '\0' || v < lo || v > hi) Bad("bad number");
  return v;
}

// latencyGiven tells a typed "--latency 5" from the untouched default of 5, which matters only
// with --pace.
struct Arguments {
  std::string link;
  sim::RadioState state = sim::RadioState::Default();
  sim::ServerOptions options;
  double baseMhz = 433.0;
  bool latencyGiven = false;
};

bool IsRate(long b) {
  return b == 1200 || b == 2400 || b == 4800 || b == 9600 || b == 19200 || b == 38400;
}

// The radio's starting state; false when the option is not one of them.
bool RadioOption(const std::string& a, const std::function<const char*()>& value, Arguments& g) {
  sim::RadioState& state = g.state;
  if (a == "--baud") {
    const long b = Number(value(), 1200, 38400);
    if (!IsRate(b)) Bad("bad --baud");
    state.line.baud = static_cast<int>(b);
  } else if (a == "--parity") {
    const std::string p = value();
    if (p == "none")
      state.line.parity = 'N';
    else if (p == "odd")
      state.line.parity = 'O';
    else if (p == "even")
      state.line.parity = 'E';
    else
      Bad("bad --parity");
  } else if (a == "--data-bits") {
    state.line.dataBits = static_cast<int>(Number(value(), 7, 8));
  } else if (a == "--stop-bits") {
    state.line.stopBits = static_cast<int>(Number(value(), 1, 2));
  } else if (a == "--air-rate") {
    const long b = Number(value(), 1200, 38400);
    const std::string digits = std::to_string(b);
    if (!IsRate(b)) Bad("bad --air-rate");
    // The code is the rate's first two decimal digits, one in each half byte: 9600 gives 0x96,
    // 38400 gives 0x38. IsRate() has to pass first, since KnownAirRate() in the radio lists the
    // codes of these six rates and no others.
    state.airRate = static_cast<uint8_t>((digits[0] - '0') << 4 | (digits[1] - '0'));
  } else if (a == "--channel") {
    state.channel = static_cast<uint8_t>(Number(value(), 1, 255));
  } else if (a == "--power") {
    state.power = static_cast<uint8_t>(Number(value(), 1, 4));
  } else if (a == "--mode") {
    const std::string m = value();
    if (m == "transparent")
      state.workMode = 0x11;
    else if (m == "framehead")
      state.workMode = 0x22;
    else
      Bad("bad --mode");
  } else if (a == "--frame-head") {
    state.frameHead = static_cast<uint8_t>(Number(value(), 0, 255, 16));
  } else if (a == "--base-mhz") {
    char* end = nullptr;
    g.baseMhz = std::strtod(value(), &end);
    // An empty value parses as 0 and fails the lower bound. The upper bound keeps the table within
    // eight decimal digits: 999 MHz is 99900000 units of 10 Hz, and channel 32 adds 77500.
    if (*end != '\0' || g.baseMhz < 100 || g.baseMhz > 999) Bad("bad --base-mhz");
  } else if (a == "--write-answer") {
    const std::string w = value();
    if (w == "ack")
      state.writeAnswerIsAck = true;
    else if (w != "written")
      Bad("bad --write-answer");
  } else {
    // value() has not been called on this path, so no argument is consumed and LineOption() can
    // try the same option.
    return false;
  }
  return true;
}

// How the line behaves (latency, pace, faults); false when the option is not one of them.
bool LineOption(const std::string& a, const std::function<const char*()>& value, Arguments& g) {
  sim::ServerOptions& options = g.options;
  if (a == "--latency") {
    options.latencyMs = static_cast<int>(Number(value(), 0, 10000));
    g.latencyGiven = true;
  } else if (a == "--pace") {
    options.pace = true;
  } else if (a == "--noise") {
    options.noiseBytes = static_cast<int>(Number(value(), 0, 4096));
  } else if (a == "--split-pause") {
    options.splitPauseMs = static_cast<int>(Number(value(), 0, 10000));
  } else if (a == "--pull-plug-after") {
    options.pullPlugAfter = static_cast<int>(Number(value(), 0, 1000000));
  } else if (a == "--drop-rate") {
    char* end = nullptr;
    options.dropRate = std::strtod(value(), &end);
    if (*end != '\0' || options.dropRate < 0 || options.dropRate > 1) Bad("bad --drop-rate");
  } else if (a == "--garbage-on-mismatch") {
    options.garbageOnMismatch = true;
  } else if (a == "--silent-after-line-change") {
    options.silentAfterLineChange = true;
  } else if (a == "--seed") {
    options.seed = static_cast<unsigned>(Number(value(), 0, 0x7FFFFFFF));
  } else if (a == "--quiet") {
    options.log = false;
  } else {
    return false;
  }
  return true;
}

// Channel n's transmit and receive frequency: the base plus n - 1 steps of 25 kHz.
void FillTable(sim::RadioState& state, double baseMhz) {
  // Units of 10 Hz, so 433.0 becomes 43300000. Rounding matters because a decimal fraction of a
  // MHz may land just below the whole number in binary, and a plain cast would lose a unit.
  const auto base = static_cast<uint32_t>(std::lround(baseMhz * 100000.0));
  for (size_t ch = 0; ch < state.table.size(); ++ch) {
    // 2500 units are 25 kHz: with the 433 MHz base, channel 2 (index 1) is 43302500, stored as 43
    // 30 25 00 in both halves of its row.
    const auto bcd = sim::BcdOf(base + 2500u * static_cast<uint32_t>(ch));
    for (size_t i = 0; i < 4; ++i) state.table[ch][i] = state.table[ch][4 + i] = bcd[i];
  }
}

int Serve(const Arguments& g) {
  try {
    // Declared before the server so that it is destroyed after it: the server's callbacks hold a
    // reference to host, and its stream uses host's descriptor.
    sim::PtyHost host(g.link);
    std::printf("%s\n", host.slavePath().c_str());
    // Into a pipe stdout is fully buffered; without the flush a program waiting for the path would
    // not see it while the server runs.
    std::fflush(stdout);
    sim::Server server(
        g.state, sim::DescriptorStream(host.master()), [&host] { return host.ProgramLine(); },
        g.options);
    // PullPlug() closes the descriptor that the stream still holds, which works because the
    // server's loop returns right after this callback.
    server.SetOnPullPlug([&host] { host.PullPlug(); });
    gServer = &server;
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    server.Serve();
    gServer = nullptr;
  } catch (const sim::LinkRefused& e) {
    // A refused link ends with the same status as a bad argument, 2; other failures give 1.
    std::fprintf(stderr, "radioset-sim: %s\n", e.what());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "radioset-sim: %s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Arguments g;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Captures i by reference and steps it, so the loop goes on after the value: for "--baud 9600"
    // it moves i to 9600, and the loop's own ++i then leaves it. Call it at most once per option,
    // and not for a flag such as --pace, or it eats the next argument.
    const std::function<const char*()> value = [&]() -> const char* {
      if (i + 1 >= argc) Bad(("missing value of " + a).c_str());
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      Usage(stdout);
      return 0;
    }
    if (a == "--version") {
      std::printf("radioset-sim %s\n", RADIOSET_VERSION);
      return 0;
    }
    if (a == "--link")
      g.link = value();
    else if (!RadioOption(a, value, g) && !LineOption(a, value, g))
      Bad(("unknown option " + a).c_str());
  }
  if (g.link.empty()) Bad("--link PATH is required");
  // Done after the loop, so the order of --pace and --latency does not matter.
  if (g.options.pace && !g.latencyGiven) g.options.latencyMs = 0;  // the line time is the delay
  // Runs even without --base-mhz; the table then gets the same 433 MHz values that Default() put
  // in.
  FillTable(g.state, g.baseMhz);
  return Serve(g);
}
