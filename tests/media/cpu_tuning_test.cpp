// Which processors get their gathers marked slow, and that the mark changes the scaler's speed
// but never its pictures.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "media/cpu_tuning.h"
#include "media/ffapi.h"
#include "media/ffowners.h"
#include "media/loader.h"

// Checks the vendor and kernel status table as plain text rules, then the flag that loading sets
// in the library, then that the flag leaves scaled pictures unchanged. The last two tests load the
// converter libraries with a loader of their own and reach them through the shared ff table, so
// nothing there may be called before LoadLibs succeeds. The scaling test overrides the library's
// processor flags, which hold for the whole process, and puts the saved ones back.
TEST(CpuTuning, GathersAreSlowOnAmdAndOnMitigatedIntel) {
  struct Case {
    const char *Vendor, *Gds;
    bool Slow;
  } const cases[] = {
      {"AuthenticAMD", "", true},
      {"AuthenticAMD", "Not affected", true},
      {"GenuineIntel", "Mitigation: Microcode", true},
      {"GenuineIntel", "Mitigation: AVX disabled, no microcode", true},
      {"GenuineIntel", "Vulnerable", false},
      {"GenuineIntel", "Not affected", false},
      {"GenuineIntel", "", false}, // a kernel that does not report it
      {"HygonGenuine", "", false},
      {"", "", false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(GathersAreSlow(c.Vendor, c.Gds), c.Slow) << c.Vendor << " / " << c.Gds;
}

TEST(CpuTuning, LoadingTheLibrariesMarksThisProcessorsSlowGathers) {
  if (!GathersAreSlow(CpuVendor(), GatherDataSamplingStatus()))
    GTEST_SKIP() << "gathers are not slow on this processor";
  TFFmpegLoader loader;
  ASSERT_TRUE(loader.LoadLibs(ConverterLibs)) << loader.LastError();
  EXPECT_TRUE(ff.av_get_cpu_flags() & AV_CPU_FLAG_SLOW_GATHER) << std::hex << ff.av_get_cpu_flags();
  loader.UnloadLibs(ConverterLibs);
}

// The mark only swaps the horizontal scaler's kernel: a bicubic downscale whose filters have
// the gather kernel's lengths comes out byte for byte the same with and without it.
TEST(CpuTuning, TheScalerGivesTheSamePictureWhetherGathersAreMarkedSlowOrNot) {
  TFFmpegLoader loader;
  ASSERT_TRUE(loader.LoadLibs(ConverterLibs)) << loader.LastError();
  const int flags = ff.av_get_cpu_flags();
  if (!(flags & AV_CPU_FLAG_AVX2)) GTEST_SKIP() << "no gather kernel on this processor";

  constexpr int kW = 1280, kH = 720, kOutW = 640, kOutH = 480;
  TFramePtr src(ff.av_frame_alloc());
  src->format = AV_PIX_FMT_YUV420P;
  src->width = kW;
  src->height = kH;
  ASSERT_EQ(ff.av_frame_get_buffer(src.get(), 0), 0);
  // The fixed seed gives the same noise in each run, so a difference can be reproduced.
  std::mt19937 noise(7);
  for (int plane = 0; plane < 3; ++plane)
    for (int y = 0; y < (plane ? kH / 2 : kH); ++y)
      for (int x = 0; x < (plane ? kW / 2 : kW); ++x) src->data[plane][y * src->linesize[plane] + x] = uint8_t(noise());

  auto scaled = [&](int cpuFlags) {
    // The scaler picks its kernels while its context is created, so the flags must be forced
    // before sws_getContext.
    ff.av_force_cpu_flags(cpuFlags);
    TSwsPtr sws(ff.sws_getContext(kW, kH, AV_PIX_FMT_YUV420P, kOutW, kOutH, AV_PIX_FMT_YUV420P, SWS_BICUBIC,
                                  nullptr, nullptr, nullptr));
    EXPECT_NE(sws, nullptr);
    TFramePtr dst(ff.av_frame_alloc());
    dst->format = AV_PIX_FMT_YUV420P;
    dst->width = kOutW;
    dst->height = kOutH;
    EXPECT_EQ(ff.av_frame_get_buffer(dst.get(), 0), 0);
    // ASSERT macros cannot be used in a lambda that returns a value, so a null context is only
    // recorded above and the call is guarded here.
    if (sws) ff.sws_scale(sws.get(), src->data, src->linesize, 0, kH, dst->data, dst->linesize);
    std::vector<uint8_t> out;
    for (int plane = 0; plane < 3; ++plane)
      for (int y = 0; y < (plane ? kOutH / 2 : kOutH); ++y) {
        // Rows are copied without their padding, whose bytes are not part of the picture and could
        // differ between runs.
        const uint8_t *row = dst->data[plane] + y * dst->linesize[plane];
        out.insert(out.end(), row, row + (plane ? kOutW / 2 : kOutW));
      }
    return out;
  };
  // Loading may already have set the bit in flags, so one run clears it and the other sets it
  // explicitly.
  const std::vector<uint8_t> gathered = scaled(flags & ~AV_CPU_FLAG_SLOW_GATHER);
  const std::vector<uint8_t> shuffled = scaled(flags | AV_CPU_FLAG_SLOW_GATHER);
  ff.av_force_cpu_flags(flags);
  EXPECT_TRUE(gathered == shuffled);
}
