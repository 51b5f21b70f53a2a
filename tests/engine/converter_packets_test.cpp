// The encoded packets of a conversion with deterministic encoders depend only on its source
// and options: not on a hook that only looks, nor on another task running at the same time.
#include "converter_support.h"

#include "fixtures/packet_digest.h"

#include <atomic>
#include <string>
#include <vector>

using namespace convtest;

namespace {

TEST_F(ConverterTest, PacketsDoNotDependOnALookingHookOrATaskAtTheSameTime) {
  TOutputOptions o;
  o.VideoCodec = "mpeg4";
  o.AudioCodec = "mp2";
  o.FrameSize = "160x120";
  TOutputOptions looked = o;
  looked.CustomHook = true;

  // The reference: one task, nothing beside it.
  Output(Add("av.mp4"), "alone.avi", o);
  converter->StartTask(1);
  ASSERT_TRUE(WaitForFinal());
  ASSERT_TRUE(TerminationOf(0).Finished) << TerminationOf(0).ErrorMessage;
  const std::vector<fixtures::StreamDigest> alone = fixtures::DigestPackets(Out("alone.avi"));
  ASSERT_EQ(alone.size(), 2u);
  EXPECT_GT(alone[0].Packets.size(), 40u);

  converter->ClearTasks();
  {
    std::lock_guard lock(mutex_);
    terminations_.clear();
  }
  const char *const names[] = {"beside.avi", "looked.avi"};
  Output(Add("av.mp4"), names[0], o);
  Output(Add("av.mp4"), names[1], looked);
  std::atomic<int> hooked{0};
  converter->OnCustomHook = [&](TCustomMediaConverter *, PHookInfo) { ++hooked; };
  converter->StartTask(2);
  ASSERT_TRUE(WaitForFinal());
  for (int task : {0, 1}) ASSERT_TRUE(TerminationOf(task).Finished) << TerminationOf(task).ErrorMessage;
  EXPECT_GT(hooked, 40);
  for (const char *name : names)
    EXPECT_EQ(fixtures::PacketDifferences(fixtures::DigestPackets(Out(name)), alone), std::vector<std::string>{})
        << name;
}

} // namespace
