// The self-pipe behind TSignalStop: the handler writes the signal's number, the event loop
// reads it and calls the stop.
#include "media/signal_stop.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int stopSignals[] = {SIGINT, SIGTERM, SIGHUP};
int signalPipe[2] = {-1, -1};
std::atomic<int> lastSignal{0};

void onSignal(int sig) {
  // A signal can land between a failing call and its errno check, so the handler must leave errno
  // unchanged.
  const int saved = errno;
  lastSignal.store(sig);
  const char byte = static_cast<char>(sig);
  // The write never blocks; if the pipe is full the byte is lost, but the unread ones already wake
  // the loop.
  [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &byte, 1);
  errno = saved;
}

} // namespace

TSignalStop::TSignalStop(std::function<void()> onStop) : onStop_(std::move(onStop)) {
  lastSignal.store(0);
  if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    error_ = std::string("pipe: ") + std::strerror(errno);
    return;
  }
  notifier_ = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
    char buf[16];
    // Drains until the non-blocking read fails, so signals that piled up cause one activation.
    while (::read(signalPipe[0], buf, sizeof buf) > 0) {
    }
    if (stopped_) return;
    stopped_ = true;
    if (onStop_) onStop_();
  });
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  // Installed last, once the pipe and its reader exist.
  for (int sig : stopSignals) sigaction(sig, &action, nullptr);
}

TSignalStop::~TSignalStop() {
  // Defaults return before the pipe closes, or a late signal would write to a closed descriptor.
  for (int sig : stopSignals) signal(sig, SIG_DFL);
  notifier_.reset();
  for (int &fd : signalPipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

// The latest signal wins: SIGINT, then SIGTERM, gives SIGTERM.
int TSignalStop::Signal() const { return lastSignal.load(); }
