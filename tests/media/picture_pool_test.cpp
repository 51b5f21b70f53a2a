// Pooled pictures: every row of every plane is theirs to write, their memory comes back for
// the next picture once released, and a change of size never pulls memory from under a
// picture still held.
#include <gtest/gtest.h>

#include <cstring>

#include "media/ffapi.h"
#include "media/ffowners.h"
#include "media/loader.h"
#include "media/picture_pool.h"

namespace {

class PicturePool : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(FFLoader().LoadLibs(ConverterLibs)) << FFLoader().LastError(); }
};

// Writes every byte of every row the picture's layout claims, each plane its own value, and
// reads each plane's first and last byte back: planes that overlap show, and the address
// sanitizer sees a plane reaching past its buffer.
void FillWholeRows(AVFrame *f, uint8_t value) {
  ptrdiff_t linesizes[4];
  for (int i = 0; i < 4; ++i) linesizes[i] = f->linesize[i];
  size_t sizes[4];
  ASSERT_GE(ff.av_image_fill_plane_sizes(sizes, AVPixelFormat(f->format), f->height, linesizes), 0);
  for (int i = 0; i < 4; ++i)
    if (sizes[i]) std::memset(f->data[i], value + i, sizes[i]);
  for (int i = 0; i < 4; ++i)
    if (sizes[i]) {
      EXPECT_EQ(f->data[i][0], uint8_t(value + i)) << "plane " << i;
      EXPECT_EQ(f->data[i][sizes[i] - 1], uint8_t(value + i)) << "plane " << i;
    }
}

} // namespace

TEST_F(PicturePool, EveryPlaneOfEveryFormatIsWritableAndAlignedAsTheLibraryLaysItOut) {
  struct Case {
    AVPixelFormat Format;
    int Width, Height;
  } const cases[] = {
      {AV_PIX_FMT_YUV420P, 1280, 720}, {AV_PIX_FMT_YUV420P, 641, 481}, {AV_PIX_FMT_YUVJ420P, 2, 2},
      {AV_PIX_FMT_NV12, 321, 243},     {AV_PIX_FMT_YUV444P, 100, 7},    {AV_PIX_FMT_BGR24, 333, 10},
      {AV_PIX_FMT_YUVA420P, 65, 33},   {AV_PIX_FMT_GRAY8, 1, 1},
  };
  TPicturePool pool;
  for (const Case &c : cases) {
    SCOPED_TRACE(ff.av_get_pix_fmt_name(c.Format) + std::string(" ") + std::to_string(c.Width) + "x" +
                 std::to_string(c.Height));
    TFramePtr pooled(ff.av_frame_alloc()), plain(ff.av_frame_alloc());
    ASSERT_TRUE(pool.Get(pooled.get(), c.Format, c.Width, c.Height));
    plain->format = c.Format;
    plain->width = c.Width;
    plain->height = c.Height;
    ASSERT_EQ(ff.av_frame_get_buffer(plain.get(), 0), 0);
    EXPECT_EQ(pooled->format, c.Format);
    EXPECT_EQ(pooled->width, c.Width);
    EXPECT_EQ(pooled->height, c.Height);
    EXPECT_TRUE(ff.av_frame_is_writable(pooled.get()));
    EXPECT_EQ(pooled->extended_data, pooled->data);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(pooled->data[i] != nullptr, plain->data[i] != nullptr) << "plane " << i;
      EXPECT_GE(pooled->linesize[i], plain->linesize[i]) << "plane " << i;
      EXPECT_EQ(reinterpret_cast<uintptr_t>(pooled->data[i]) % 64, 0u) << "plane " << i;
      EXPECT_EQ(pooled->linesize[i] % 64, 0) << "plane " << i;
    }
    FillWholeRows(pooled.get(), 0x5a);
    // What the library can do with its own pictures it can do with these.
    EXPECT_EQ(ff.av_frame_copy(plain.get(), pooled.get()), 0);
  }
}

TEST_F(PicturePool, ReleasedMemoryServesTheNextPictureAndHeldPicturesKeepTheirOwn) {
  TPicturePool pool;
  TFramePtr first(ff.av_frame_alloc()), second(ff.av_frame_alloc());
  ASSERT_TRUE(pool.Get(first.get(), AV_PIX_FMT_YUV420P, 640, 480));
  ASSERT_TRUE(pool.Get(second.get(), AV_PIX_FMT_YUV420P, 640, 480));
  EXPECT_NE(first->data[0], second->data[0]);

  uint8_t *const released = first->data[0];
  ff.av_frame_unref(first.get());
  ASSERT_TRUE(pool.Get(first.get(), AV_PIX_FMT_YUV420P, 640, 480));
  EXPECT_EQ(first->data[0], released);

  // A frame that still holds a buffer is not an empty one to fill.
  EXPECT_FALSE(pool.Get(first.get(), AV_PIX_FMT_YUV420P, 640, 480));
}

TEST_F(PicturePool, ANewSizeLeavesPicturesOfTheOldOneIntact) {
  TPicturePool pool;
  TFramePtr old(ff.av_frame_alloc()), next(ff.av_frame_alloc());
  ASSERT_TRUE(pool.Get(old.get(), AV_PIX_FMT_YUV420P, 320, 240));
  FillWholeRows(old.get(), 0x11);
  ASSERT_TRUE(pool.Get(next.get(), AV_PIX_FMT_BGR24, 640, 480));
  FillWholeRows(next.get(), 0x22);
  EXPECT_EQ(old->data[0][320 * 240 - 1], 0x11);
  EXPECT_EQ(old->data[2][0], 0x13);
  old.reset(); // returns its buffer to a pool that is already let go of
  next.reset();
}

TEST_F(PicturePool, ImpossiblePicturesAreRefused) {
  TPicturePool pool;
  TFramePtr f(ff.av_frame_alloc());
  EXPECT_FALSE(pool.Get(f.get(), AV_PIX_FMT_YUV420P, 0, 480));
  EXPECT_FALSE(pool.Get(f.get(), AV_PIX_FMT_YUV420P, 640, -1));
  EXPECT_FALSE(pool.Get(f.get(), AV_PIX_FMT_NONE, 640, 480));
  EXPECT_FALSE(pool.Get(nullptr, AV_PIX_FMT_YUV420P, 640, 480));
  EXPECT_EQ(f->buf[0], nullptr);
  // Refusals leave the pool usable.
  EXPECT_TRUE(pool.Get(f.get(), AV_PIX_FMT_YUV420P, 640, 480));
}
