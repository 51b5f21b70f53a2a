// The manual-reset event. The waits that serve the user-interface thread go through the
// shared pumping wait, so that they dispatch events exactly as every other such wait does.
#include "media/manual_event.h"

#include "media/synccall.h"

void TManualEvent::Set() {
  {
    std::lock_guard lock(mutex_);
    signalled_ = true;
  }
  cond_.notify_all();
}

void TManualEvent::Reset() {
  std::lock_guard lock(mutex_);
  signalled_ = false;
}

bool TManualEvent::IsSet() const {
  std::lock_guard lock(mutex_);
  return signalled_;
}

void TManualEvent::Wait() const {
  std::unique_lock lock(mutex_);
  cond_.wait(lock, [this] { return signalled_; });
}

bool TManualEvent::Wait(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return cond_.wait_for(lock, timeout, [this] { return signalled_; });
}

void TManualEvent::WaitPumping() const {
  if (IsUIThread()) {
    ::WaitPumping([this] { return IsSet(); });
    return;
  }
  Wait();
}
