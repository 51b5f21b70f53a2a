// The manual-reset event: it stays set until reset, a set releases every waiter at once, a
// timed wait reports the time running out, and a wait on the user-interface thread keeps
// serving the calls of the worker it waits for.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "media/manual_event.h"
#include "media/synccall.h"

using namespace std::chrono_literals;

TEST(ManualEvent, StaysAsSetUntilChangedAndTimedWaitsSayWhy) {
  TManualEvent event(false);
  EXPECT_FALSE(event.IsSet());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(event.Wait(50ms)) << "a wait on a reset event times out";
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);

  event.Set();
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(event.IsSet()) << "a manual-reset event is not consumed by a wait";
    EXPECT_TRUE(event.Wait(0ms));
  }
  event.Set();
  EXPECT_TRUE(event.IsSet()) << "setting twice is setting";
  event.Reset();
  EXPECT_FALSE(event.IsSet());
  EXPECT_FALSE(event.Wait(10ms));
  EXPECT_TRUE(TManualEvent(true).IsSet());
}

TEST(ManualEvent, OneSetReleasesEveryWaiter) {
  TManualEvent event(false);
  constexpr int kWaiters = 8;
  std::atomic<int> waiting{0}, released{0}, timedOut{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < kWaiters; ++i)
    waiters.emplace_back([&, i] {
      ++waiting;
      // Half wait without end, half with a time far beyond the test's.
      if (i % 2 == 0)
        event.Wait();
      else if (!event.Wait(30s))
        ++timedOut;
      ++released;
    });
  while (waiting < kWaiters) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(released, 0) << "nobody passes a reset event";
  event.Set();
  for (auto &w : waiters) w.join();
  EXPECT_EQ(released, kWaiters);
  EXPECT_EQ(timedOut, 0);
}

// The user-interface thread waits for a worker that first needs a call run there: a plain
// wait would deadlock, the pumping one serves the call and then sees the event.
TEST(ManualEvent, PumpingWaitServesTheWorkerItWaitsFor) {
  int argc = 1;
  char arg0[] = "test";
  char *argv[] = {arg0, nullptr};
  QCoreApplication app(argc, argv);
  TManualEvent done(false);
  std::atomic<bool> ranOnUI{false};
  std::thread worker([&] {
    SyncCall([&] { ranOnUI = IsUIThread(); });
    done.Set();
  });
  done.WaitPumping();
  worker.join();
  EXPECT_TRUE(ranOnUI);
  EXPECT_TRUE(done.IsSet());
}
