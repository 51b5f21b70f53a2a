// A queue of items between two threads of a pipeline: the producer waits while it is full,
// so memory stays flat, and the consumer waits while it is empty. Closing ends it after what
// is in it; aborting ends it at once, for a stop or a failure anywhere. The converter's stages
// bound it by a count of items; the player's packet queues leave it unbounded and weigh their
// items (bytes), their reader deciding when it has read enough.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

template <class T> class TBoundedQueue {
public:
  using TWeigh = std::function<int64_t(const T &)>;
  static constexpr size_t Unbounded = SIZE_MAX;

  // `weigh`, when given, is what each item adds to Weight() while it is queued.
  explicit TBoundedQueue(size_t capacity, TWeigh weigh = {})
      : capacity_(capacity ? capacity : 1), weigh_(std::move(weigh)) {}

  // A consumer waiting for items is woken only once `count` of them are queued, or by an
  // urgent item, a close or an abort: for small items that come often, where waking the
  // consumer for each one costs more than the work on it. Items nobody announced still reach
  // it within kUnannouncedWait: a consumer that has waited that long on an empty queue is
  // woken by the next item, so a producer that stalls (or a paused run) never strands what
  // it queued and never has its consumer polling. Set before the queue is shared.
  void WakeConsumerAt(size_t count) { wakeAt_ = count ? count : 1; }
  static constexpr std::chrono::milliseconds kUnannouncedWait{10};
  TBoundedQueue(const TBoundedQueue &) = delete;
  TBoundedQueue &operator=(const TBoundedQueue &) = delete;

  // Waits for room and appends the item. False (the item dropped) once the queue is
  // aborted or closed. `whileWaiting`, when given, runs between short waits: a thread
  // that must keep serving others (the user-interface thread) passes its pump. An `urgent`
  // item (the end of a stream) wakes the consumer whatever WakeConsumerAt asked.
  bool Push(T item, const std::function<void()> &whileWaiting = {}, bool urgent = false) {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (aborted_ || closed_) return false;
      if (items_.size() < capacity_) break;
      if (!whileWaiting) {
        notFull_.wait(lock);
        continue;
      }
      notFull_.wait_for(lock, std::chrono::milliseconds(5));
      lock.unlock();
      whileWaiting();
      lock.lock();
    }
    if (weigh_) weight_ += weigh_(item);
    items_.push_back(std::move(item));
    const bool wake = urgent || idleConsumers_ > 0 || items_.size() >= wakeAt_;
    // Woken with the lock still held, the consumer would only wait again for the lock.
    lock.unlock();
    if (wake) notEmpty_.notify_one();
    return true;
  }

  // Waits for an item and takes it. False at the end: closed and empty, or aborted.
  bool Pop(T &item) {
    std::unique_lock lock(mutex_);
    const auto ready = [this] { return aborted_ || closed_ || !items_.empty(); };
    if (wakeAt_ > 1) notEmpty_.wait_for(lock, kUnannouncedWait, ready);
    if (!ready()) {
      ++idleConsumers_;
      notEmpty_.wait(lock, ready);
      --idleConsumers_;
    }
    if (aborted_ || items_.empty()) return false;
    const bool room = take(item);
    lock.unlock();
    if (room) notFull_.notify_one();
    return true;
  }

  // Takes an item if one is there without waiting: 1, 0 when there is none yet, -1 at the
  // end (as Pop's false).
  int TryPop(T &item) {
    bool room;
    {
      std::lock_guard lock(mutex_);
      if (aborted_) return -1;
      if (items_.empty()) return closed_ ? -1 : 0;
      room = take(item);
    }
    if (room) notFull_.notify_one();
    return 1;
  }

  // Drops what is queued; the queue stays as it was, open or ended.
  void Clear() {
    std::deque<T> dropped;
    {
      std::lock_guard lock(mutex_);
      dropped.swap(items_);
      weight_ = 0;
    }
    notFull_.notify_all();
  }

  // An ended queue (aborted or closed) takes and gives items again.
  void Reopen() {
    std::lock_guard lock(mutex_);
    aborted_ = closed_ = false;
  }

  // No more items: the consumer takes what is there and then ends.
  void Close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    notEmpty_.notify_all();
    notFull_.notify_all();
  }

  // Everything still queued is dropped and every waiting thread returns.
  void Abort() {
    std::deque<T> dropped;
    {
      std::lock_guard lock(mutex_);
      aborted_ = true;
      dropped.swap(items_);
      weight_ = 0;
      notEmpty_.notify_all();
      notFull_.notify_all();
    }
    // The items go outside the lock: freeing one may take time or locks of its own.
  }

  size_t Size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
  }

  int64_t Weight() const {
    std::lock_guard lock(mutex_);
    return weight_;
  }

  bool Aborted() const {
    std::lock_guard lock(mutex_);
    return aborted_;
  }

private:
  // True when a producer waiting for room is to be woken: only once the queue is down to
  // half, so that it then hands over several items in one go rather than waking, and
  // waking its consumer, for every one.
  bool take(T &item) {
    item = std::move(items_.front());
    items_.pop_front();
    if (weigh_) weight_ -= weigh_(item);
    return items_.size() <= capacity_ / 2;
  }

  const size_t capacity_;
  size_t wakeAt_ = 1;
  size_t idleConsumers_ = 0; // waiting on an empty queue past kUnannouncedWait
  const TWeigh weigh_;
  int64_t weight_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable notEmpty_, notFull_;
  std::deque<T> items_;
  bool closed_ = false, aborted_ = false;
};
