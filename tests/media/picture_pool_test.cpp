// Pooled pictures: every row of every plane is theirs to write, their memory comes back for
// the next picture once released, and a change of size never pulls memory from under a
// picture still held.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "media/ffapi.h"
#include "media/ffowners.h"
#include "media/loader.h"
#include "media/picture_pool.h"
#include "fixtures/fixtures.h"
#include "fixtures/packet_digest.h"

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

namespace {

// Every picture of the file's video as decoded: a digest of each row's visible bytes, so that
// any byte the decoder put elsewhere than with its own buffers shows. With `pool`, the decoder
// takes its pictures from it, and a few of them stay held the way later stages hold them.
std::vector<uint64_t> DecodedRows(const std::string &path, TPicturePool *pool) {
  std::vector<uint64_t> digests;
  AVFormatContext *raw = nullptr;
  if (ff.avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return digests;
  TInputContextPtr fmt(raw);
  if (ff.avformat_find_stream_info(fmt.get(), nullptr) < 0) return digests;
  const int index = ff.av_find_best_stream(fmt.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) return digests;
  const AVCodecParameters *par = fmt->streams[index]->codecpar;
  TCodecContextPtr dec(ff.avcodec_alloc_context3(ff.avcodec_find_decoder(par->codec_id)));
  if (ff.avcodec_parameters_to_context(dec.get(), par) < 0) return digests;
  if (pool) {
    dec->opaque = pool;
    dec->get_buffer2 = TPicturePool::DecoderBuffers;
  }
  if (ff.avcodec_open2(dec.get(), dec->codec, nullptr) < 0) return digests;
  TPacketPtr pkt(ff.av_packet_alloc());
  std::vector<TFramePtr> held;
  auto drain = [&] {
    for (;;) {
      TFramePtr frame(ff.av_frame_alloc());
      if (ff.avcodec_receive_frame(dec.get(), frame.get()) < 0) return;
      const AVPixFmtDescriptor *desc = ff.av_pix_fmt_desc_get(AVPixelFormat(frame->format));
      if (pool) {
        // One buffer holds every plane: the picture is the pool's, not the library's.
        EXPECT_EQ(frame->buf[1], nullptr);
        for (int p = 0; p < 4 && frame->data[p]; ++p) {
          EXPECT_GE(frame->data[p], frame->buf[0]->data);
          EXPECT_LT(frame->data[p], frame->buf[0]->data + frame->buf[0]->size);
        }
      }
      int visible[4] = {};
      EXPECT_GE(ff.av_image_fill_linesizes(visible, AVPixelFormat(frame->format), frame->width), 0);
      for (int p = 0; p < 4 && frame->data[p]; ++p) {
        const int shiftY = (p == 1 || p == 2) ? desc->log2_chroma_h : 0;
        const int rows = -((-frame->height) >> shiftY);
        for (int y = 0; y < rows; ++y)
          digests.push_back(fixtures::Checksum(frame->data[p] + ptrdiff_t(y) * frame->linesize[p], size_t(visible[p])));
      }
      held.push_back(std::move(frame));
      if (held.size() > 3) held.erase(held.begin());
    }
  };
  while (ff.av_read_frame(fmt.get(), pkt.get()) >= 0) {
    if (pkt->stream_index == index && ff.avcodec_send_packet(dec.get(), pkt.get()) >= 0) drain();
    ff.av_packet_unref(pkt.get());
  }
  ff.avcodec_send_packet(dec.get(), nullptr);
  drain();
  return digests;
}

} // namespace

TEST_F(PicturePool, ADecoderGivenPooledPicturesDecodesWhatItDecodesWithItsOwn) {
  // H.264, MPEG-4 at an odd size, MPEG-2.
  for (const char *name : {"av.mp4", "odd.avi", "av.ts"}) {
    SCOPED_TRACE(name);
    const std::string path = fixtures::Path(name);
    const std::vector<uint64_t> own = DecodedRows(path, nullptr);
    ASSERT_FALSE(own.empty());
    TPicturePool pool;
    EXPECT_EQ(DecodedRows(path, &pool), own);
  }
}
