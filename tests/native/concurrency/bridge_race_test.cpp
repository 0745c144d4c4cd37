// Threads meeting in the bridge: events emitted from several threads while
// the window drains them, and a worker pool stopped with jobs still queued.
// Built and run under ThreadSanitizer as well; suites end in "Race".
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "bridge/event_queue.h"
#include "bridge/page_messages.h"
#include "bridge/worker_pool.h"

using namespace qb;
using namespace qb::bridge;
using namespace std::chrono_literals;

namespace {

// Polls `condition` until it holds or ten seconds have passed.
template <class Condition>
bool eventually(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

}  // namespace

TEST(EventQueueRace, ManyEmittersOneDrainerLoseNothingAndKeepEachThreadsOrder) {
  constexpr int kThreads = 4;
  constexpr int kEach = 500;
  // Every script the emitters will produce, and whose it is.
  std::map<std::string, std::pair<int, int>> expected;
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kEach; ++i) expected[event_script("serial-gps-position", Json{{"t", t}, {"i", i}})] = {t, i};

  EventQueue queue;
  std::mutex mu;
  std::condition_variable woken;
  int wakes = 0;
  queue.set_wake([&] {
    std::lock_guard lock(mu);
    ++wakes;
    woken.notify_one();
  });

  // The window's thread: drains whenever woken, as the host does.
  std::vector<std::string> delivered;
  std::thread drainer([&] {
    while (delivered.size() < expected.size()) {
      {
        std::unique_lock lock(mu);
        if (!woken.wait_for(lock, 10s, [&] { return wakes > 0; })) return;
        wakes = 0;
      }
      for (std::string& s : queue.take()) delivered.push_back(std::move(s));
    }
  });
  std::vector<std::thread> emitters;
  for (int t = 0; t < kThreads; ++t)
    emitters.emplace_back([&queue, t] {
      for (int i = 0; i < kEach; ++i) queue.emit("serial-gps-position", Json{{"t", t}, {"i", i}});
    });
  for (auto& e : emitters) e.join();
  drainer.join();

  ASSERT_EQ(delivered.size(), expected.size());
  std::vector<int> next(kThreads, 0);
  for (const std::string& s : delivered) {
    auto it = expected.find(s);
    ASSERT_NE(it, expected.end()) << s;
    const auto [t, i] = it->second;
    ASSERT_EQ(i, next[t]) << "thread " << t << " out of order or twice";
    ++next[t];
  }
  EXPECT_TRUE(queue.take().empty());
}

TEST(EventQueueRace, WakeClearedWhileThreadsEmitKeepsEveryEventQueued) {
  // The window closing clears the wake while a reader thread still emits;
  // events after that wait in the queue instead of reaching a gone window.
  EventQueue queue;
  std::atomic<int> wakes{0};
  queue.set_wake([&] { ++wakes; });
  std::atomic<bool> go{false};
  std::vector<std::thread> emitters;
  for (int t = 0; t < 3; ++t)
    emitters.emplace_back([&] {
      eventually([&] { return go.load(); });
      for (int i = 0; i < 300; ++i) queue.emit("serial-gps-disconnected", Json());
    });
  go = true;
  queue.set_wake(nullptr);
  for (auto& e : emitters) e.join();
  const int wakes_after_join = wakes.load();
  queue.emit("serial-gps-disconnected", Json());
  EXPECT_EQ(wakes.load(), wakes_after_join) << "no wake after it was cleared";
  EXPECT_EQ(queue.take().size(), 901u);
}

TEST(WorkerPoolRace, StopWithQueuedJobsStartsNoneOfThemAndNothingRunsAfter) {
  WorkerPool pool(2);
  // The busy jobs end only once every queued job has been destroyed, which
  // only a stop that drops the queue does.
  std::promise<void> queue_gone;
  std::shared_future<void> released = queue_gone.get_future().share();
  std::atomic<int> busy_started{0};
  for (int i = 0; i < 2; ++i)
    pool.post([&busy_started, released] {
      ++busy_started;
      released.wait();
    });
  ASSERT_TRUE(eventually([&] { return busy_started == 2; }));

  struct LastQueuedJobGone {
    explicit LastQueuedJobGone(std::promise<void>& p) : gone(p) {}
    ~LastQueuedJobGone() { gone.set_value(); }
    std::promise<void>& gone;
  };
  auto sentinel = std::make_shared<LastQueuedJobGone>(queue_gone);
  std::atomic<int> ran{0};
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; ++t)
    posters.emplace_back([&pool, &ran, sentinel] {
      for (int i = 0; i < 200; ++i) pool.post([&ran, sentinel] { ++ran; });
    });
  for (auto& p : posters) p.join();
  sentinel.reset();

  ASSERT_TRUE(pool.stop(10s));
  EXPECT_EQ(ran.load(), 0) << "queued jobs started after the stop";
  pool.post([&] { ++ran; });  // after the stop: dropped
  EXPECT_EQ(ran.load(), 0);
}

TEST(WorkerPoolRace, PostersRacingAStopRunEachJobAtMostOnce) {
  constexpr int kPosters = 4;
  constexpr int kEach = 300;
  std::vector<std::atomic<int>> runs(kPosters * kEach);
  std::atomic<bool> stop_returned{false};
  std::atomic<int> late{0};
  {
    WorkerPool pool(3);
    std::vector<std::thread> posters;
    for (int t = 0; t < kPosters; ++t)
      posters.emplace_back([&, t] {
        for (int i = 0; i < kEach; ++i)
          pool.post([&, slot = t * kEach + i] {
            ++runs[static_cast<std::size_t>(slot)];
            if (stop_returned) ++late;
          });
      });
    // Stop once some jobs have run, while the posters are still busy.
    EXPECT_TRUE(eventually([&] { return std::any_of(runs.begin(), runs.end(), [](const auto& r) { return r > 0; }); }));
    EXPECT_TRUE(pool.stop(60s));
    stop_returned = true;
    for (auto& p : posters) p.join();
  }
  for (const auto& r : runs) ASSERT_LE(r.load(), 1);
  EXPECT_EQ(late.load(), 0);
}

TEST(WorkerPoolRace, StopGivesUpOnAJobThatOutlastsTheGraceAndTheDestructorWaitsForIt) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> started{false}, finished{false};
  {
    WorkerPool pool(1);
    pool.post([&, released] {
      started = true;
      released.wait();
      finished = true;
    });
    EXPECT_TRUE(eventually([&] { return started.load(); }));
    EXPECT_FALSE(pool.stop(20ms));
    release.set_value();
  }
  EXPECT_TRUE(finished);
}
