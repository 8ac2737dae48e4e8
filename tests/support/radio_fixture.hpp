#pragma once
// The simulated radio on a real pseudo-terminal, serving it on its own thread.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bytes.hpp"
#include "sim/pty_host.hpp"
#include "sim/server.hpp"

// The simulated radio serving a pty on its own thread.
class PtyRadio {
 public:
  explicit PtyRadio(sim::RadioState state = sim::RadioState::Default(),
                    sim::ServerOptions options = {});
  ~PtyRadio();
  const std::string& path() const { return host_.slavePath(); }
  sim::Server& server() { return *server_; }
  std::vector<std::pair<std::vector<uint8_t>, std::optional<sim::LineConfig>>> FramesSeen() const;
  // Stops answering and closes the master at once: the program's end sees a hang-up.
  void PullPlug();

 private:
  sim::PtyHost host_;
  std::unique_ptr<sim::Server> server_;
  mutable std::mutex mutex_;
  std::vector<std::pair<std::vector<uint8_t>, std::optional<sim::LineConfig>>> seen_;
  std::thread thread_;
};
