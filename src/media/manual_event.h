// A manual-reset event: once set it stays set, releasing every waiter, until it is reset.
// Carries no data and knows nothing of who waits or why.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

class TManualEvent {
public:
  explicit TManualEvent(bool signalled) : signalled_(signalled) {}
  TManualEvent(const TManualEvent &) = delete;
  TManualEvent &operator=(const TManualEvent &) = delete;

  void Set();
  void Reset();
  bool IsSet() const;
  // Waits for the signal; the timed form returns false when the time ran out first.
  void Wait() const;
  bool Wait(std::chrono::milliseconds timeout) const;
  // Waits for the signal; on the user-interface thread it keeps serving queued calls
  // and window messages meanwhile, so that a worker it waits for can finish its own
  // calls there. Elsewhere it is a plain Wait().
  void WaitPumping() const;

private:
  mutable std::mutex mutex_;
  mutable std::condition_variable cond_;
  bool signalled_;
};
