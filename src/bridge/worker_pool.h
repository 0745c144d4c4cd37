#pragma once
// A fixed set of threads for commands that may run for seconds (downloads,
// graph builds, route searches), so the window's thread never waits on them.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qb::bridge {

class WorkerPool {
 public:
  explicit WorkerPool(unsigned threads);
  ~WorkerPool();  // stops (queued tasks never start) and waits for the running ones
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Dropped without running once the pool has stopped.
  void post(std::function<void()> task);

  // Stops taking tasks: queued ones are dropped without running, later
  // posts too. Waits up to `grace` for the running ones; true when every
  // thread has ended. On false the running tasks still use what they were
  // given, so the caller must keep it alive (the host ends the process).
  bool stop(std::chrono::milliseconds grace);

 private:
  void loop();
  std::mutex mu_;
  std::condition_variable cv_;        // tasks queued, or stopping
  std::condition_variable idle_cv_;   // a thread has ended
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  unsigned live_threads_ = 0;
  std::vector<std::thread> threads_;
};

}  // namespace qb::bridge
