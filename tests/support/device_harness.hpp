#pragma once
// The serial device with its notifications run on a queue the test drains, as the window's thread
// would: for the device's tests on Linux and on Windows alike.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "serial/device.hpp"

// Runs the device's notifications on a queue the test drains, like the window's thread would.
class DeviceHarness {
 public:
  explicit DeviceHarness(std::shared_ptr<serial::Backend> backend)
      : device(std::move(backend), [this](serial::SerialDevice::Task t) {
          std::lock_guard lock(mutex_);
          tasks_.push_back(std::move(t));
          cv_.notify_all();
        }) {
    device.SetOnPackage([this](uint32_t bits) { notifications.push_back(bits); });
  }
  // Runs posted notifications until pred holds or the time is up.
  bool RunUntil(const std::function<bool()>& pred,
                std::chrono::milliseconds limit = std::chrono::milliseconds(2000)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
      if (std::chrono::steady_clock::now() >= end) return pred();
      std::unique_lock lock(mutex_);
      // Short waits: some conditions change on other threads without a notification.
      if (!cv_.wait_for(lock, std::chrono::milliseconds(5), [this] { return !tasks_.empty(); }))
        continue;
      auto t = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      t();
    }
    return true;
  }
  void RunFor(std::chrono::milliseconds d) {
    RunUntil([] { return false; }, d);
  }
  int PackagesNotified() const {
    int n = 0;
    for (uint32_t b : notifications) n += (b & serial::events::kPackage) ? 1 : 0;
    return n;
  }
  std::vector<uint8_t> Read() {
    uint8_t buf[5000];
    const int n = device.ReadPackage(buf, sizeof buf);
    return {buf, buf + n};
  }

  std::vector<uint32_t> notifications;

 private:
  // Declared before the device, which posts its close notification while it is destroyed.
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<serial::SerialDevice::Task> tasks_;

 public:
  serial::SerialDevice device;
};
