// A sound-only file where nothing can be heard: without a sound device the position
// follows the system clock, and a closed player leaves no thread of it working.
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "player_support.h"

using namespace playertest;

namespace {

constexpr int64_t kToneDuration = 2000000; // tone.wav

// CPU time of the whole process, every thread counted.
double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec +
         u.ru_stime.tv_usec / 1e6;
}

// The player restores the driver the process started with before every Open, so the
// driver under test must be the first one it sees; ctest runs each test in a process of
// its own.
bool driverInEffect(const char *driver) {
  const char *now = std::getenv("SDL_AUDIODRIVER");
  return now && std::string(now) == driver;
}

// Plays tone.wav with the given driver: the position must move at the wall clock's pace
// from the first second on, and after Close the process must sit idle.
void playWithDriver(const char *driver, bool toTheEnd) {
  setenv("SDL_AUDIODRIVER", driver, 1);
  Harness h;
  ASSERT_TRUE(h.player.Open(fixtures::Path("tone.wav"), &h.host)) << h.player.LastErrMsg();
  const auto opened = std::chrono::steady_clock::now(); // the sound has started by now
  if (!driverInEffect(driver)) GTEST_SKIP() << "another driver was chosen first in this process";
  ASSERT_FALSE(h.events.empty());
  EXPECT_EQ(h.events.front().kind, Recorded::FileOpen);
  EXPECT_NEAR(double(h.events.front().value), double(kToneDuration), 50000);

  ASSERT_TRUE(Harness::WaitFor([&] { return h.lastPosition > 0; }, 1000))
      << "no moving position within a second";
  const auto measureAt = opened + std::chrono::milliseconds(1200);
  Harness::WaitFor([&] { return std::chrono::steady_clock::now() >= measureAt; });
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - opened).count();
  // Real speed: neither stuck at the start nor racing through the file.
  EXPECT_NEAR(h.lastPosition / 1e6, elapsed, 0.3);

  if (toTheEnd) {
    ASSERT_TRUE(Harness::WaitFor([&] { return h.SawState(psEnd); }, 3000));
    EXPECT_EQ(h.lastPosition, kToneDuration);
  }
  h.player.Close(true);
  EXPECT_FALSE(h.player.FileOpened());

  // Let whatever the close started settle, then measure a second of doing nothing.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const double before = cpuSeconds();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const double busy = cpuSeconds() - before;
  EXPECT_LT(busy, 0.1) << "something of the closed player keeps working";
}

} // namespace

TEST(PlayerNoSound, ADeviceThatCannotOpenLeavesTheSystemClockInCharge) {
  playWithDriver("no-such-driver", true);
}

TEST(PlayerNoSound, TheDummyDeviceAdvancesAndStopsCleanly) {
  playWithDriver("dummy", false);
}
