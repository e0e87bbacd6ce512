/*
 * Workers start lazily from post: one starts only when no worker is idle and the cap allows. Each
 * worker loops, taking tasks from the shared queue under mu_. idle_ counts the workers blocked in
 * the wait, which is how post tells whether a new thread is needed.
 */
#include "common/task_pool.h"

#include "common/guard.h"

namespace korvaz {

TaskPool::TaskPool(std::size_t workers, std::size_t maxQueued)
    : maxWorkers_(workers ? workers : 1), maxQueued_(maxQueued) {}

TaskPool::~TaskPool() { shutdown(); }

bool TaskPool::post(std::function<void()> fn) {
  std::unique_lock lock(mu_);
  // The queue bound counts waiting tasks only; tasks already running are not counted.
  if (stopping_ || queue_.size() >= maxQueued_) return false;
  queue_.push_back(std::move(fn));
  if (idle_ == 0 && threads_.size() < maxWorkers_) {
    try {
      threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      // No thread to be had now: the work waits for a running worker, or,
      // with none at all, is refused.
      if (threads_.empty()) {
        // The task just queued is withdrawn, so a false answer means it will never run.
        queue_.pop_back();
        return false;
      }
    }
  }
  lock.unlock();
  wake_.notify_one();
  return true;
}

void TaskPool::work() {
  std::unique_lock lock(mu_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (stopping_) return;
    auto fn = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    guarded("task", fn);
    lock.lock();
  }
}

void TaskPool::shutdown() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    queue_.clear();
    // Taking the threads out under the lock leaves nothing for a second call to join.
    threads.swap(threads_);
  }
  wake_.notify_all();
  for (auto& t : threads)
    if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
}

}  // namespace korvaz
