#include "bridge/worker_pool.h"

#include <spdlog/spdlog.h>

namespace qb::bridge {

WorkerPool::WorkerPool(unsigned threads) {
  if (threads == 0) threads = 1;
  live_threads_ = threads;
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { loop(); });
}

WorkerPool::~WorkerPool() {
  stop(std::chrono::milliseconds::zero());
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
}

void WorkerPool::post(std::function<void()> task) {
  {
    std::lock_guard lock(mu_);
    if (stopping_) return;
    tasks_.push_back(std::move(task));
  }
  cv_.notify_one();
}

bool WorkerPool::stop(std::chrono::milliseconds grace) {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    dropped.swap(tasks_);
  }
  cv_.notify_all();
  if (!dropped.empty()) spdlog::info("bridge: {} queued worker commands dropped at shutdown", dropped.size());
  // Destroyed outside the lock and before waiting: what they captured may
  // be what a running task waits for.
  dropped.clear();
  bool ended = false;
  {
    std::unique_lock lock(mu_);
    ended = idle_cv_.wait_for(lock, grace, [this] { return live_threads_ == 0; });
  }
  if (ended) {
    for (auto& t : threads_) {
      if (t.joinable()) t.join();
    }
  }
  return ended;
}

void WorkerPool::loop() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      if (stopping_) {
        if (--live_threads_ == 0) idle_cv_.notify_all();
        return;
      }
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // The dispatcher answers a command's failures itself; this only keeps a
    // stray throw from ending the process.
    try {
      task();
    } catch (...) {
      spdlog::error("bridge: a worker task ended with an exception");
    }
  }
}

}  // namespace qb::bridge
