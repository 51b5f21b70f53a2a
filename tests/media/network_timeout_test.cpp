// Network inputs that stop answering: the probe gives up after the timeout with a text
// that says so, instead of waiting forever.
#include <gtest/gtest.h>

#include <chrono>

#include "fixtures/stalling_server.h"
#include "media/avprobe.h"
#include "media/loader.h"
#include "media/network_watch.h"

using namespace std::chrono_literals;

namespace {

struct ShortTimeout {
  std::chrono::milliseconds before = NetworkTimeout();
  explicit ShortTimeout(std::chrono::milliseconds t) { SetNetworkTimeout(t); }
  ~ShortTimeout() { SetNetworkTimeout(before); }
};

TEST(NetworkTimeout, IsTheUpdateChecksFigureByDefault) { EXPECT_EQ(NetworkTimeout(), 15000ms); }

// A server that accepts and never answers: the plain socket stalls while the format is
// guessed, the web request while it waits for the reply's head.
TEST(NetworkTimeout, AProbeOfAServerThatNeverAnswersFailsInTime) {
  ASSERT_TRUE(FFLoader().LoadLibs(ConverterLibs)) << FFLoader().LastError();
  fixtures::StallingServer server;
  const ShortTimeout timeout(300ms);
  for (const std::string &url : {server.Url("tcp"), server.Url("http", "/clip.mp4")}) {
    TAVProbe probe;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(probe.LoadFile(url)) << url;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << url;
    EXPECT_EQ(probe.LastErrMsg(), url + ": No answer from the network: timed out");
  }
}

} // namespace
