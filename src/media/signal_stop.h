// SIGINT, SIGTERM and SIGHUP (a logout) turned into one stop request on the thread that runs
// the Qt event loop, for the command line and the window alike. Stops nothing itself.
#pragma once

#include <QSocketNotifier>

#include <functional>
#include <memory>
#include <string>

// While it lives, the three signals call `onStop` once, on the thread running the Qt event
// loop (a signal handler may do nearly nothing, so it only writes to a pipe). Needs a
// QCoreApplication. Restores the default handlers when it goes. One at a time.
class TSignalStop {
public:
  explicit TSignalStop(std::function<void()> onStop);
  ~TSignalStop();
  TSignalStop(const TSignalStop &) = delete;
  TSignalStop &operator=(const TSignalStop &) = delete;
  // False when the pipe could not be made; the reason is in Error().
  bool Ok() const { return notifier_ != nullptr; }
  const std::string &Error() const { return error_; }
  bool Stopped() const { return stopped_; }
  // The signal that asked for the stop, 0 before one came.
  int Signal() const;

private:
  std::function<void()> onStop_;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::string error_;
  bool stopped_ = false;
};
