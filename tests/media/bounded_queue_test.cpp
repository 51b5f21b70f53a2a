// The queue between pipeline stages and the player's packet queues: order kept, a full queue
// holds its producer, a close lets the consumer take what is left, an abort frees every
// waiting thread at once, and an unbounded queue keeps the weight of what it holds.
#include "media/bounded_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

TEST(BoundedQueue, ItemsArriveInOrderAndAFullQueueHoldsItsProducer) {
  // A deeper queue wakes its producer only once it is down to half: it must still be woken.
  for (size_t capacity : {size_t(2), size_t(8)}) {
    SCOPED_TRACE(capacity);
    TBoundedQueue<std::unique_ptr<int>> q(capacity);
    std::atomic<size_t> pushed{0};
    std::thread producer([&] {
      for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(q.Push(std::make_unique<int>(i)));
        ++pushed;
      }
      q.Close();
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(pushed, capacity) << "the producer ran past a full queue";
    std::vector<int> got;
    std::unique_ptr<int> item;
    while (q.Pop(item)) {
      got.push_back(*item);
      if (got.size() % 7 == 0) std::this_thread::sleep_for(1ms); // let the producer sleep on a full queue
    }
    producer.join();
    ASSERT_EQ(got.size(), 50u) << "a close lost what was still queued";
    for (int i = 0; i < 50; ++i) EXPECT_EQ(got[i], i);
    EXPECT_FALSE(q.Push(std::make_unique<int>(0))) << "a closed queue took an item";
  }
}

// A consumer woken only for several items at a time still gets every item, in order: those
// that make up the count, an urgent one, and a lone item whose producer then stalls.
TEST(BoundedQueue, AConsumerWokenForSeveralItemsGetsEveryOne) {
  TBoundedQueue<int> q(8);
  q.WakeConsumerAt(4);
  std::vector<int> got;
  auto consumer = std::async(std::launch::async, [&] {
    int item = 0;
    while (q.Pop(item)) got.push_back(item);
  });
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(q.Push(i));
  ASSERT_TRUE(q.Push(10, {}, /*urgent=*/true));
  std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(q.Push(11)); // and nothing more for a while: nobody announces it
  for (int waited = 0; q.Size() > 0 && waited < 5000; ++waited) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(q.Size(), 0u) << "an item nobody announced stayed queued";
  q.Close();
  ASSERT_EQ(consumer.wait_for(5s), std::future_status::ready) << "the consumer never saw the close";
  ASSERT_EQ(got.size(), 12u);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(got[i], i);
}

// A stop or a failure in one stage must free every other, whether it waits for room or
// for an item; what was queued is dropped.
TEST(BoundedQueue, AbortFreesAWaitingProducerAndAWaitingConsumer) {
  TBoundedQueue<int> full(1), empty(1);
  ASSERT_TRUE(full.Push(1));
  auto producer = std::async(std::launch::async, [&] { return full.Push(2); });
  auto consumer = std::async(std::launch::async, [&] {
    int item = 0;
    return empty.Pop(item);
  });
  EXPECT_EQ(producer.wait_for(50ms), std::future_status::timeout);
  EXPECT_EQ(consumer.wait_for(50ms), std::future_status::timeout);
  full.Abort();
  empty.Abort();
  ASSERT_EQ(producer.wait_for(5s), std::future_status::ready) << "a producer stayed stuck on a full queue";
  ASSERT_EQ(consumer.wait_for(5s), std::future_status::ready) << "a consumer stayed stuck on an empty queue";
  EXPECT_FALSE(producer.get());
  EXPECT_FALSE(consumer.get());
  int item = 0;
  EXPECT_FALSE(full.Pop(item)) << "an aborted queue still handed out an item";
  EXPECT_EQ(full.Size(), 0u);
}

// A producer that must keep serving others (the user-interface thread) does so while it
// waits for room.
TEST(BoundedQueue, AWaitingProducerKeepsServing) {
  TBoundedQueue<int> q(1);
  ASSERT_TRUE(q.Push(1));
  std::atomic<int> served{0};
  std::thread consumer([&] {
    while (served < 3) std::this_thread::sleep_for(1ms);
    int item = 0;
    q.Pop(item);
  });
  EXPECT_TRUE(q.Push(2, [&] { ++served; }));
  consumer.join();
  EXPECT_GE(served, 3);
}

// The player's use: unbounded, weighed, emptied at a seek, ended at a stream's close and
// opened again for the next; a reader that must not wait takes what is there or nothing.
TEST(BoundedQueue, AnUnboundedQueueWeighsItsItemsThroughClearAndReopen) {
  TBoundedQueue<std::string> q(TBoundedQueue<std::string>::Unbounded,
                               [](const std::string &s) { return int64_t(s.size()); });
  std::string item;
  EXPECT_EQ(q.TryPop(item), 0);
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(q.Push(std::string(size_t(i % 7), 'x'))) << "unbounded, yet it waited";
  int64_t weight = 0;
  for (int i = 0; i < 1000; ++i) weight += i % 7;
  EXPECT_EQ(q.Weight(), weight);
  ASSERT_EQ(q.TryPop(item), 1);
  EXPECT_EQ(item, "");
  ASSERT_TRUE(q.Pop(item));
  EXPECT_EQ(item, "x");
  EXPECT_EQ(q.Weight(), weight - 1);

  q.Clear();
  EXPECT_EQ(q.Size(), 0u);
  EXPECT_EQ(q.Weight(), 0);
  EXPECT_FALSE(q.Aborted()) << "a clear ended the queue";
  ASSERT_TRUE(q.Push("after the seek"));

  q.Abort();
  EXPECT_TRUE(q.Aborted());
  EXPECT_EQ(q.TryPop(item), -1);
  EXPECT_EQ(q.Weight(), 0);
  EXPECT_FALSE(q.Push("late"));

  q.Reopen();
  EXPECT_FALSE(q.Aborted());
  ASSERT_TRUE(q.Push("next stream"));
  ASSERT_EQ(q.TryPop(item), 1);
  EXPECT_EQ(item, "next stream");
  EXPECT_EQ(q.Weight(), 0);
}
