/*
 * Exercises WorkerPool shutdown and fault handling. Destroying a pool drops the jobs still queued,
 * logs how many it dropped, and waits for the job already running. A job that throws is logged,
 * and the same thread goes on to the next job.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "bridge/worker_pool.h"
#include "support/log_capture.h"

using namespace qb;
using namespace qb::bridge;
using namespace std::chrono_literals;

namespace {
// Fulfils its promise when the last copy of it is destroyed.
struct Sentinel {
  explicit Sentinel(std::promise<void>& p) : gone(p) {}
  ~Sentinel() { gone.set_value(); }
  std::promise<void>& gone;
};
}  // namespace

TEST(WorkerPool, DestroyedWithQueuedJobsStartsNoneAndWaitsForTheRunningOne) {
  std::atomic<int> queued_ran{0};
  std::atomic<bool> busy{false}, busy_finished{false};
  std::promise<void> queue_gone;
  std::shared_future<void> released = queue_gone.get_future().share();
  test::LogCapture log;
  {
    WorkerPool pool(1);
    // Ends only once the queued jobs below have been dropped.
    pool.post([&busy, &busy_finished, released] {
      busy = true;
      released.wait();
      busy_finished = true;
    });
    // Waiting for the first job to start makes the five jobs posted next wait in the queue behind
    // it.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!busy && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_TRUE(busy);
    // Each queued job holds a copy of this pointer. The local copy, declared after the pool, is
    // destroyed first, so the promise is kept only once the pool has destroyed all five queued
    // jobs. Only then can the busy job finish.
    auto sentinel = std::make_shared<Sentinel>(queue_gone);
    for (int i = 0; i < 5; ++i) pool.post([&queued_ran, sentinel] { ++queued_ran; });
  }
  EXPECT_TRUE(busy_finished);
  EXPECT_EQ(queued_ran.load(), 0);
  EXPECT_TRUE(log.has("info bridge: 5 queued worker commands dropped at shutdown"));
}

TEST(WorkerPool, AJobThatThrowsDoesNotEndItsThread) {
  WorkerPool pool(1);
  test::LogCapture log;
  pool.post([] { throw 7; });
  std::promise<int> next;
  pool.post([&] { next.set_value(42); });
  auto f = next.get_future();
  // With a single thread, the second job can run only if that thread survived the throw.
  ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(f.get(), 42);
  EXPECT_TRUE(log.has("error bridge: a worker task ended with an exception"));
}
