#include "radio_fixture.hpp"

#include <chrono>
#include <cstdio>

PtyRadio::PtyRadio(sim::RadioState state, sim::ServerOptions options) {
  options.log = false;
  server_ = std::make_unique<sim::Server>(
      state, host_.master(), [this] { return host_.ProgramLine(); }, options);
  server_->SetOnPullPlug([this] { host_.PullPlug(); });
  server_->SetOnFrame(
      [this](const std::vector<uint8_t>& f, const std::optional<sim::LineConfig>& l) {
        std::lock_guard lock(mutex_);
        seen_.emplace_back(f, l);
      });
  thread_ = std::thread([this] { server_->Serve(); });
}

PtyRadio::~PtyRadio() {
  server_->Stop();
  if (thread_.joinable()) thread_.join();
}

void PtyRadio::PullPlug() {
  server_->Stop();
  if (thread_.joinable()) thread_.join();
  host_.PullPlug();
}

std::vector<std::pair<std::vector<uint8_t>, std::optional<sim::LineConfig>>> PtyRadio::FramesSeen()
    const {
  std::lock_guard lock(mutex_);
  return seen_;
}

std::vector<uint8_t> Bytes(const char* hex) {
  std::vector<uint8_t> out;
  unsigned v = 0;
  int n = 0;
  while (std::sscanf(hex, " %2x%n", &v, &n) == 1) {
    out.push_back(static_cast<uint8_t>(v));
    hex += n;
  }
  return out;
}

std::string HexOf(const std::vector<uint8_t>& bytes) {
  return sim::Hex(bytes);
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}
