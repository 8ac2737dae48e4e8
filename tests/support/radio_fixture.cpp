/*
 * Runs a simulated radio on a pty in a background thread and records the frames it reports, under
 * a mutex because the test's thread reads them.
 */
#include "radio_fixture.hpp"

#include <chrono>
#include <cstdio>

PtyRadio::PtyRadio(sim::RadioState state, sim::ServerOptions options) {
  options.log = false;
  server_ = std::make_unique<sim::Server>(
      state, sim::DescriptorStream(host_.master()), [this] { return host_.ProgramLine(); },
      options);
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
  // The thread is joined before the master closes under it; joinable() lets the destructor follow
  // a PullPlug.
  if (thread_.joinable()) thread_.join();
  host_.PullPlug();
}

std::vector<std::pair<std::vector<uint8_t>, std::optional<sim::LineConfig>>> PtyRadio::FramesSeen()
    const {
  std::lock_guard lock(mutex_);
  return seen_;
}
