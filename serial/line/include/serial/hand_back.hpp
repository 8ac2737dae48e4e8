#pragma once
// Work that runs on a thread of its own and hands its result to its owner's thread (through the
// owner's executor), or to no one once the owner has let go: a background open, a start-up
// reading of files. The result passes under the hand-back's lock, which also orders it for the
// thread checker where the executor's queue (a library built without its instrumentation) is
// not visible to it.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace serial {

class HandBack {
 public:
  using Task = std::function<void()>;
  using Executor = std::function<void(Task)>;

  // post runs a task on the owner's thread, later (a queued call).
  explicit HandBack(Executor post) : post_(std::move(post)) {}

  // On the owner's thread, before it goes: nothing is handed back after this.
  void Release() {
    std::lock_guard lock(mutex_);
    held_ = false;
  }

  // Runs work on a thread of its own; done(its result) runs on the owner's thread unless the
  // owner has let go by then. Throws std::system_error when no thread can be started.
  template <class Result>
  static void Run(std::shared_ptr<HandBack> self, std::function<Result()> work,
                  std::function<void(Result)> done) {
    std::thread([self, work = std::move(work), done = std::move(done)] {
      auto result = std::make_shared<std::optional<Result>>();
      Result made = work();
      std::lock_guard lock(self->mutex_);
      if (!self->held_ || !self->post_) return;
      *result = std::move(made);
      self->post_([self, result, done] {
        std::optional<Result> taken;
        {
          std::lock_guard taking(self->mutex_);
          if (!self->held_) return;
          taken = std::move(*result);
        }
        done(std::move(*taken));
      });
    }).detach();
  }

 private:
  std::mutex mutex_;
  Executor post_;
  bool held_ = true;
};

}  // namespace serial
