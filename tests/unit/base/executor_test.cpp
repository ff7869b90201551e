#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/serial_queue.h"
#include "base/timer.h"
#include "fakes/manual_executor.h"

using namespace std::chrono_literals;
using vq::MonoNs;
using vq::Timer;
using vq::testing::ManualClock;
using vq::testing::ManualExecutor;

TEST(ManualExecutor, RunsDueTasksInOrderAndDelayedOnesOnAdvance) {
  ManualClock clock;
  ManualExecutor ex(clock);
  std::vector<int> order;
  ex.postAfter(20ms, [&] { order.push_back(3); });
  ex.post([&] { order.push_back(1); });
  ex.postAfter(10ms, [&] { order.push_back(2); });
  ex.post([&] { order.push_back(4); ex.post([&] { order.push_back(5); }); });
  EXPECT_EQ(ex.runUntilIdle(), 3);
  EXPECT_EQ(order, (std::vector<int>{1, 4, 5}));
  ex.advance(15ms);
  EXPECT_EQ(order, (std::vector<int>{1, 4, 5, 2}));
  ex.advance(5ms);
  EXPECT_EQ(order, (std::vector<int>{1, 4, 5, 2, 3}));
  EXPECT_EQ(ex.pending(), 0u);
}

TEST(Timer, OneShotFiresOnceAndCancelStopsIt) {
  ManualClock clock;
  ManualExecutor ex(clock);
  int a = 0, b = 0;
  auto ta = Timer::oneShot(ex, 2s, [&] { ++a; });
  auto tb = Timer::oneShot(ex, 2s, [&] { ++b; });
  ex.advance(1999ms);
  EXPECT_EQ(a, 0);
  tb->cancel();
  ex.advance(1ms);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 0);
  ex.advance(10s);
  EXPECT_EQ(a, 1);
}

TEST(Timer, RepeatingKeepsItsScheduleAndDestructionStopsIt) {
  ManualClock clock;
  ManualExecutor ex(clock);
  std::vector<MonoNs> at;
  const MonoNs start = clock.monotonic();
  auto t = Timer::repeating(ex, 250ms, 250ms, [&] {
    at.push_back(clock.monotonic() - start);
    // A slow handler must not push the schedule back.
    clock.advance(100ms);
  });
  ex.advance(1000ms);
  ASSERT_EQ(at.size(), 4u);
  EXPECT_EQ(at[0], 250ms);
  EXPECT_EQ(at[1], 500ms);
  EXPECT_EQ(at[3], 1000ms);
  t.reset();
  ex.advance(1000ms);
  EXPECT_EQ(at.size(), 4u);
}

TEST(Timer, RepeatingSkipsMissedFiringsInsteadOfBunching) {
  ManualClock clock;
  ManualExecutor ex(clock);
  int fired = 0;
  auto t = Timer::repeating(ex, 0ms, 100ms, [&] {
    if (++fired == 1) clock.advance(350ms);  // one very slow handler
  });
  ex.runUntilIdle();
  EXPECT_EQ(fired, 1);
  ex.runUntilIdle();  // the next firing is due at 400 ms, not at 100, 200, 300
  EXPECT_EQ(fired, 1);
  ex.advance(50ms);
  EXPECT_EQ(fired, 2);
}

TEST(SerialQueue, RunsTasksInOrderOnItsOwnThread) {
  vq::SerialQueue q("test-queue");
  std::vector<int> order;
  std::promise<void> done;
  std::thread::id worker;
  for (int i = 0; i < 100; ++i) q.post([&, i] { order.push_back(i); });
  q.post([&] { worker = std::this_thread::get_id(); EXPECT_TRUE(q.isCurrent()); done.set_value(); });
  done.get_future().wait();
  EXPECT_NE(worker, std::this_thread::get_id());
  EXPECT_FALSE(q.isCurrent());
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}
