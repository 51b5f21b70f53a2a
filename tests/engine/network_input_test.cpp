// Network inputs that stop answering: a task fails with a text that says so, whether the
// network stalls before the input is open or halfway through the run; it never hangs, and
// never passes a cut output off as finished.
#include "converter_support.h"

#include "fixtures/stalling_server.h"
#include "media/network_watch.h"

#include <fstream>
#include <sstream>

using namespace convtest;
using namespace std::chrono_literals;

namespace {

struct ShortTimeout {
  std::chrono::milliseconds before = NetworkTimeout();
  explicit ShortTimeout(std::chrono::milliseconds t) { SetNetworkTimeout(t); }
  ~ShortTimeout() { SetNetworkTimeout(before); }
};

std::string firstPart(const std::string &path, double share) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  const std::string all = s.str();
  return all.substr(0, size_t(double(all.size()) * share));
}

TEST_F(ConverterTest, AnInputThatNeverAnswersFailsToOpenInTime) {
  fixtures::StallingServer server;
  const ShortTimeout timeout(300ms);
  const std::string url = server.Url("tcp");
  TInputOptions in;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_LT(converter->AddTask(url, &in), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(converter->LastErrMsg(), url + ": No answer from the network: timed out");
}

// The server sends the first half of a file and then nothing: the input opens, the run
// starts, and ends failed with the reason once the network has been silent too long.
TEST_F(ConverterTest, AnInputThatStallsHalfwayFailsTheRun) {
  fixtures::StallingServer server(firstPart(fixtures::Path("av.ts"), 0.6));
  const ShortTimeout timeout(500ms);
  const std::string url = server.Url("tcp");
  TInputOptions in;
  const int task = converter->AddTask(url, &in);
  ASSERT_GE(task, 0) << converter->LastErrMsg();
  TOutputOptions out;
  out.VideoCodec = "mpeg4";
  out.AudioCodec = "mp2";
  Output(task, "cut.mkv", out);
  converter->StartTask(1);
  ASSERT_TRUE(WaitForFinal(20s));
  const TTerminateInfo info = TerminationOf(task);
  EXPECT_FALSE(info.Finished);
  EXPECT_TRUE(info.Failed);
  EXPECT_EQ(info.ErrorMessage, url + ": No answer from the network: timed out");
}

} // namespace
