/*
 * Tests TaskPool, a fixed set of worker threads fed from a bounded queue. post returns false when
 * the queue is full or the pool has shut down. Shutdown drops queued tasks but waits for running
 * ones. An exception from a task leaves its worker running. Tasks block on a shared future until
 * the test fulfils a promise, which keeps the workers busy at a known moment.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>

#include "common/task_pool.h"

using namespace korvaz;

namespace {

// Counts entries under /proc/self/task, one per thread of this process on Linux.
std::size_t threadsOfThisProcess() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

}  // namespace

TEST(TaskPool, ManySlowTasksShareAFewThreads) {
  const std::size_t before = threadsOfThisProcess();
  // Four workers. The single-argument constructor must queue enough for 300 posts, since each post
  // is asserted to succeed.
  TaskPool pool(4);
  std::promise<void> open;
  std::shared_future<void> gate = open.get_future().share();
  std::atomic<int> running{0}, most{0}, done{0};
  for (int i = 0; i < 300; ++i) {
    ASSERT_TRUE(pool.post([&] {
      int now = ++running;
      // Raises most to the current count with a compare-exchange loop. A failed exchange reloads
      // m, and the loop retries while now is still larger.
      for (int m = most; now > m && !most.compare_exchange_weak(m, now);) {
      }
      gate.wait();
      --running;
      ++done;
    }));
  }
  while (running < 4) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // While all four workers block, at most four new threads may exist.
  EXPECT_LE(threadsOfThisProcess(), before + 4);
  open.set_value();
  while (done < 300) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // All 300 tasks ran, yet never more than four at once.
  EXPECT_EQ(most, 4);
}

TEST(TaskPool, RefusesPastItsQueueAndAfterShutdown) {
  // One worker and a queue of two: the first task runs, the next two wait, and a further post is
  // refused.
  TaskPool pool(1, 2);
  std::promise<void> open;
  std::shared_future<void> gate = open.get_future().share();
  std::atomic<bool> started{false};
  ASSERT_TRUE(pool.post([&] {
    started = true;
    gate.wait();
  }));
  while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::atomic<int> ran{0};
  EXPECT_TRUE(pool.post([&] { ++ran; }));
  EXPECT_TRUE(pool.post([&] { ++ran; }));
  EXPECT_FALSE(pool.post([&] { ++ran; }));  // two wait already

  // Shut-down drops the waiting tasks, lets the running one end, and joins.
  auto stopped = std::async(std::launch::async, [&] { pool.shutdown(); });
  // shutdown must keep blocking while the running task waits on the gate.
  EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  open.set_value();
  stopped.get();
  // The two queued increments were dropped, not run.
  EXPECT_EQ(ran, 0);
  EXPECT_FALSE(pool.post([&] { ++ran; }));
}

TEST(TaskPool, AThrowingTaskDoesNotEndTheWorker) {
  TaskPool pool(1);
  std::promise<int> after;
  ASSERT_TRUE(pool.post([] { throw std::runtime_error("boom"); }));
  // A thrown value that is not a std::exception is caught as well.
  ASSERT_TRUE(pool.post([] { throw 7; }));
  ASSERT_TRUE(pool.post([&] { after.set_value(1); }));
  auto f = after.get_future();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(f.get(), 1);
}
