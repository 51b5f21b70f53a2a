// The stall watch of network inputs. The libraries call an input's interrupt callback
// about every tenth of a second while they wait on a socket (connecting, or a read that
// has no data yet), and once before each read; only an unbroken run of such calls with
// no new byte counts as waiting, so time spent decoding between reads never does.
#include "media/network_watch.h"

#include <atomic>

#include "media/ffapi.h"

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int64_t> timeoutMs{15000};

// Calls further apart than this belong to different waits.
constexpr auto kSameWait = std::chrono::milliseconds(1000);

} // namespace

class TNetworkWatch {
public:
  explicit TNetworkWatch(AVFormatContext *ctx) : ctx_(ctx) {}

  // The interrupt callback: 1 once the input has waited too long.
  static int Check(void *opaque) { return static_cast<TNetworkWatch *>(opaque)->check(); }

  bool Tripped() const { return tripped_.load(); }

private:
  int check() {
    if (tripped_) return 1;
    const Clock::time_point now = Clock::now();
    const int64_t pos = ctx_->pb ? ctx_->pb->pos : -1;
    if (pos != lastPos_ || now - lastCall_ > kSameWait) waitStart_ = now;
    lastPos_ = pos;
    lastCall_ = now;
    if (now - waitStart_ < NetworkTimeout()) return 0;
    tripped_ = true;
    return 1;
  }

  AVFormatContext *ctx_;
  int64_t lastPos_ = -2;
  Clock::time_point lastCall_{}, waitStart_{};
  std::atomic<bool> tripped_{false};
};

std::chrono::milliseconds NetworkTimeout() { return std::chrono::milliseconds(timeoutMs.load()); }

void SetNetworkTimeout(std::chrono::milliseconds timeout) { timeoutMs = timeout.count(); }

TNetworkWatch *WatchNetworkInput(AVFormatContext *ctx) {
  if (!ctx || ctx->interrupt_callback.callback) return nullptr;
  auto *watch = new TNetworkWatch(ctx);
  ctx->interrupt_callback.callback = &TNetworkWatch::Check;
  ctx->interrupt_callback.opaque = watch;
  return watch;
}

TNetworkWatch *NetworkWatchOf(const AVFormatContext *ctx) {
  if (!ctx || ctx->interrupt_callback.callback != &TNetworkWatch::Check) return nullptr;
  return static_cast<TNetworkWatch *>(ctx->interrupt_callback.opaque);
}

void ReleaseNetworkWatch(TNetworkWatch *watch) { delete watch; }

bool NetworkWatchTripped(const TNetworkWatch *watch) { return watch && watch->Tripped(); }

bool NetworkInputTimedOut(const AVFormatContext *ctx) { return NetworkWatchTripped(NetworkWatchOf(ctx)); }
