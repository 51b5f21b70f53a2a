// A queue of a few items between two threads of a pipeline: the producer waits while it
// is full, so memory stays flat, and the consumer waits while it is empty. Closing ends
// it after what is in it; aborting ends it at once, for a stop or a failure anywhere.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

template <class T> class TBoundedQueue {
public:
  explicit TBoundedQueue(size_t capacity) : capacity_(capacity ? capacity : 1) {}
  TBoundedQueue(const TBoundedQueue &) = delete;
  TBoundedQueue &operator=(const TBoundedQueue &) = delete;

  // Waits for room and appends the item. False (the item dropped) once the queue is
  // aborted or closed. `whileWaiting`, when given, runs between short waits: a thread
  // that must keep serving others (the user-interface thread) passes its pump.
  bool Push(T item, const std::function<void()> &whileWaiting = {}) {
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
    items_.push_back(std::move(item));
    notEmpty_.notify_one();
    return true;
  }

  // Waits for an item and takes it. False at the end: closed and empty, or aborted.
  bool Pop(T &item) {
    std::unique_lock lock(mutex_);
    notEmpty_.wait(lock, [this] { return aborted_ || closed_ || !items_.empty(); });
    if (aborted_ || items_.empty()) return false;
    item = std::move(items_.front());
    items_.pop_front();
    notFull_.notify_one();
    return true;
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
      notEmpty_.notify_all();
      notFull_.notify_all();
    }
    // The items go outside the lock: freeing one may take time or locks of its own.
  }

  size_t Size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
  }

private:
  const size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable notEmpty_, notFull_;
  std::deque<T> items_;
  bool closed_ = false, aborted_ = false;
};
