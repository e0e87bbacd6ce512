#pragma once
// A small pool of worker threads for bridge calls and other work that must
// leave the main thread. Bounded both ways: at most `workers` threads (started
// as work arrives) and at most `maxQueued` tasks waiting, so a flood of slow
// calls queues instead of starting a thread each. Joined at shut-down.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace korvaz {

class TaskPool {
 public:
  explicit TaskPool(std::size_t workers, std::size_t maxQueued = 1024);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Queues fn. False, and fn dropped, when the queue is full or the pool is
  // shutting down. An exception from fn is logged, never let through.
  bool post(std::function<void()> fn);

  // Takes no more work, drops what waits, lets running tasks finish and joins
  // every worker. Idempotent.
  void shutdown();

 private:
  void work();

  const std::size_t maxWorkers_, maxQueued_;
  std::mutex mu_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace korvaz
