// The video path: hook pre-processing, frame-rate sync, crop and scale without a graph,
// encoding and previews. Not the filter graph, deinterlacing, plug-ins or stream copy.
#include "engine/stages.h"
#include "engine/transcode_state.h"
#include "engine/video_filter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "media/yuv420_bgr.h"

namespace {

void MakeScaler(TTranscodeState &s, TOutputStream &ost, int w, int h, AVPixelFormat fmt) {
  AVCodecContext *enc = ost.Enc.get();
  const TOptionState &o = s.Engine.Options();
  int cropW = w - ost.Crop[2] - ost.Crop[3], cropH = h - ost.Crop[0] - ost.Crop[1];
  ost.Sws.reset(ff.sws_getContext(cropW, cropH, fmt, enc->width, enc->height, enc->pix_fmt, o.SwsFlags, nullptr,
                                  nullptr, nullptr));
  if (!ost.Sws) Fail("Cannot get resampling context");
  ost.SrcW = w;
  ost.SrcH = h;
  ost.SrcFmt = fmt;
}

} // namespace

void PreviewPicture(TTranscodeState &s, const AVFrame *picture, int64_t pts, int frameNumber) {
  TCustomFFmpeg &e = s.Engine;
  const int64_t kPreviewInterval = 100000;
  bool wantBitmap, wantWindow;
  {
    std::lock_guard lock(PreviewLock());
    uint8_t flags = e.PreviewFlags;
    wantBitmap = (flags & 2) && e.PreviewBitmapSlot;
    wantWindow = !wantBitmap && (flags & 1);
    int64_t now = ff.av_gettime_relative();
    if ((!wantBitmap && !wantWindow) || now - s.LastPreview <= kPreviewInterval) return;
    s.LastPreview = now;
  }
  if (!FrameToBitmap(s.PreviewConv, picture)) {
    EngineLog(&e, llError, "Cannot initialize the toRGB conversion context");
    std::lock_guard lock(PreviewLock());
    e.PreviewFlags &= uint8_t(wantBitmap ? ~2 : ~1);
    return;
  }
  if (wantBitmap) {
    TPreviewInfo info;
    info.Bitmap = &s.PreviewConv.Bitmap();
    info.PTS = pts;
    info.FrameNumber = frameNumber;
    e.PreviewBitmapSlot(info);
  } else if (!s.PreviewWindow.Show(s.PreviewConv.Bitmap(), pts)) {
    {
      std::lock_guard lock(PreviewLock());
      e.PreviewFlags &= uint8_t(~1);
    }
    s.PreviewWindow.Free();
  }
}

namespace {

// `frame` becomes a picture of its own with the same format, size and properties, whose
// pixels `fill` writes. The pool keeps a new picture for every one from costing fresh memory
// each time.
template <class Fill> bool IntoPooledPicture(TPicturePool &pool, AVFrame *frame, Fill fill) {
  TFramePtr own(ff.av_frame_alloc());
  if (!own || !pool.Get(own.get(), AVPixelFormat(frame->format), frame->width, frame->height) ||
      ff.av_frame_copy_props(own.get(), frame) < 0 || !fill(own.get()))
    return false;
  ff.av_frame_unref(frame);
  ff.av_frame_move_ref(frame, own.get());
  return true;
}

// The hook's bitmap becomes the picture. It goes into a picture of its own rather than the
// decoder's, which the decoder may still be reading: that one would have to be copied
// first, only to be overwritten.
bool DrawingIntoPicture(FrameBitmapConverter &conv, TPicturePool &pool, AVFrame *frame) {
  return IntoPooledPicture(pool, frame, [&](AVFrame *own) { return BitmapToFrame(conv, conv.Bitmap(), own); });
}

// Plug-ins paint into the picture itself: a picture the decoder still shares is copied first.
bool PictureOfOurOwn(TPicturePool &pool, AVFrame *frame) {
  return ff.av_frame_is_writable(frame) ||
         IntoPooledPicture(pool, frame, [&](AVFrame *own) { return ff.av_frame_copy(own, frame) >= 0; });
}

// Rows outside the band the change needs whole go this many at a time: a band's bitmap rows
// stay in the processor's cache between the conversion out, the change and the way back.
constexpr int kBandRows = 16;

// The whole picture as one bitmap, where the band converters do not serve (other picture
// formats, a processor without the vector kernels): the hook's own way.
void ChangeWholeBitmap(TTranscodeState &s, TPictureRows &rows, AVFrame *frame) {
  TCustomFFmpeg &e = s.Engine;
  if (!FrameToBitmap(s.HookConv, frame)) {
    EngineLog(&e, llError, "Cannot initialize the toRGB conversion context");
    return;
  }
  rows.ChangeRows(s.HookConv.Bitmap(), 0, frame->width, frame->height);
  if (!DrawingIntoPicture(s.HookConv, s.DrawnPictures, frame))
    EngineLog(&e, llError, "Cannot initialize the fromRGB conversion context");
}

// Rows [y, y + n) of a 4:2:0 picture as they are, y even.
void CopyRows(const AVFrame *from, AVFrame *to, int y, int n) {
  for (int p = 0; p < 3; ++p) {
    const int first = p ? y / 2 : y, count = p ? (n + 1) / 2 : n, bytes = p ? (from->width + 1) / 2 : from->width;
    for (int r = first; r < first + count; ++r)
      std::memcpy(to->data[p] + ptrdiff_t(r) * to->linesize[p], from->data[p] + ptrdiff_t(r) * from->linesize[p],
                  size_t(bytes));
  }
}

// Band by band into a picture of its own: each band converted out of the decoded picture,
// changed and converted back while it is still in the cache; bands nothing changes are copied.
void ChangeInBands(TTranscodeState &s, TPictureRows &rows, AVFrame *frame) {
  const int w = frame->width;
  const std::vector<TPictureBand> bands = PictureBands(frame->height, rows.WholeRows(w, frame->height), kBandRows);
  const bool others = rows.ChangesOtherRows();
  const uint8_t *table = others ? rows.OtherRowsTable() : nullptr;
  int most = 0;
  for (const TPictureBand &band : bands) most = std::max(most, band.Rows);
  const int rowBytes = (w * 3 + 3) & ~3; // as a bitmap pads its rows
  if (s.PictureBand.size() < size_t(rowBytes) * size_t(most)) s.PictureBand.resize(size_t(rowBytes) * size_t(most));
  const TYuvKernel kernel = FastestYuvKernel();
  const auto planesOf = [&](AVFrame *f) {
    return TYuv420Planes{{f->data[0], f->data[1], f->data[2]},
                         {f->linesize[0], f->linesize[1], f->linesize[2]},
                         frame->format == AV_PIX_FMT_YUVJ420P};
  };
  const TYuv420Planes in = planesOf(frame);
  const bool made = IntoPooledPicture(s.DrawnPictures, frame, [&](AVFrame *own) {
    const TYuv420Planes out = planesOf(own);
    for (const TPictureBand &b : bands) {
      if (!b.Whole && !others) {
        CopyRows(frame, own, b.Top, b.Rows);
        continue;
      }
      if (!b.Whole && table) {
        Yuv420ThroughTable(kernel, PlanesAt(in, 0, b.Top), w, b.Rows, table, PlanesAt(out, 0, b.Top));
        continue;
      }
      Yuv420ToBgr(kernel, PlanesAt(in, 0, b.Top), w, b.Rows, s.PictureBand.data(), rowBytes);
      QImage band(s.PictureBand.data(), w, b.Rows, rowBytes, QImage::Format_BGR888);
      rows.ChangeRows(band, b.Top, w, frame->height);
      BgrToYuv420(kernel, band.constBits(), rowBytes, w, b.Rows, PlanesAt(out, 0, b.Top));
    }
    return true;
  });
  if (!made) EngineLog(&s.Engine, llError, "hook buf malloc error.");
}

} // namespace

void ChangePictureRows(TTranscodeState &s, AVFrame *frame) {
  TPictureRows &rows = *s.Engine.PictureRows;
  const bool yuv420 = frame->format == AV_PIX_FMT_YUV420P || frame->format == AV_PIX_FMT_YUVJ420P;
  try {
    if (yuv420 && FastestYuvKernel() != ykPortable && frame->data[1] && frame->data[2])
      ChangeInBands(s, rows, frame);
    else
      ChangeWholeBitmap(s, rows, frame);
  } catch (const std::exception &ex) {
    EngineLog(&s.Engine, llError, "Error occurs OnCustomHook: %s", ex.what());
  }
}

void VideoSetup(TTranscodeState &s, TOutputStream &ost) {
  const TOptionState &o = s.Engine.Options();
  const TInputStream &ist = s.Ist[ost.Source];
  const AVCodecParameters *par = ist.St->codecpar;
  AVCodecContext *enc = ost.Enc.get();
  if (par->format == AV_PIX_FMT_NONE) Fail("Video pixel format is unknown, stream cannot be encoded");
  int cropW = par->width - o.FrameLeftBand - o.FrameRightBand;
  int cropH = par->height - o.FrameTopBand - o.FrameBottomBand;
  if (!enc->width || !enc->height) {
    enc->width = cropW;
    enc->height = cropH;
  }
  ost.SrcW = par->width;
  ost.SrcH = par->height;
  ost.SrcFmt = AVPixelFormat(par->format);
  ost.Crop[0] = o.FrameTopBand;
  ost.Crop[1] = o.FrameBottomBand;
  ost.Crop[2] = o.FrameLeftBand;
  ost.Crop[3] = o.FrameRightBand;
  ost.InitialW = par->width;
  ost.InitialH = par->height;
  VideoPathSetup(s, ost);
}

bool RowsChangedOnDecoding(const TCustomFFmpeg &e) { return e.PictureRows && !e.Options().DoDeinterlace; }

void PreProcessPicture(TTranscodeState &s, TFeed &ist, AVFrame *frame) {
  TCustomFFmpeg &e = s.Engine;
  ist.Frames++;
  if (s.PluginsOff) return;
  if (e.PictureRows) {
    if (!RowsChangedOnDecoding(e)) ChangePictureRows(s, frame);
    return;
  }
  if (!e.HookSlot) {
    const TFrameHookList &plugins = e.Options().FrameHooks;
    if (plugins.Empty()) return;
    if (!PictureOfOurOwn(s.DrawnPictures, frame)) {
      EngineLog(&e, llError, "hook buf malloc error.");
      return;
    }
    plugins.Process(frame, ist.Pts);
    return;
  }
  if (!FrameToBitmap(s.HookConv, frame)) {
    EngineLog(&e, llError, "Cannot initialize the toRGB conversion context");
    e.HookSlot = nullptr;
    return;
  }
  THookInfo info;
  info.Bitmap = &s.HookConv.Bitmap();
  info.FrameNumber = int(ist.Frames);
  info.PTS = ist.Pts;
  // Any drawing on the bitmap (its pixels, a painter) gives it a new key.
  const qint64 untouched = info.Bitmap->cacheKey();
  try {
    e.HookSlot(info);
  } catch (const std::exception &ex) {
    EngineLog(&e, llError, "Error occurs OnCustomHook: %s", ex.what());
    info.Update = false;
  }
  // A bitmap nobody drew on stays out of the picture: the round trip through 24-bit colour
  // would only round the picture's colours and cost a second conversion.
  if (info.Update && info.Bitmap->cacheKey() != untouched && !DrawingIntoPicture(s.HookConv, s.DrawnPictures, frame)) {
    EngineLog(&e, llError, "Cannot initialize the fromRGB conversion context");
    info.StopHook = true;
  }
  if (info.StopHook) {
    e.HookSlot = nullptr;
    s.PluginsOff = true;
  }
}

void EmitVideo(TTranscodeState &s, TOutputStream &ost, TFeed &ist, AVFrame *frame) {
  TCustomFFmpeg &e = s.Engine;
  const TOptionState &o = e.Options();
  AVCodecContext *enc = ost.Enc.get();

  // 1, 2. how many times this picture is emitted
  double syncPos = double(ist.Pts - o.StartTime) / AV_TIME_BASE / av_q2d(enc->time_base);
  int64_t count = 1;
  int method = o.VideoSyncMethod;
  if (method < 0) method = (s.Outputs[ost.File].Ctx->oformat->flags & AVFMT_VARIABLE_FPS) ? 2 : 1;
  if (method) {
    double delta = syncPos - double(ost.FrameNumber);
    if (delta < -1.1) {
      count = 0;
    } else if (method == 2) {
      if (delta <= -0.6)
        count = 0;
      else if (delta > 0.6)
        ost.FrameNumber = llround(syncPos);
    } else if (delta > 1.1) {
      count = llround(delta);
    }
    if (count == 0) {
      s.DropFrames++;
      s.DupDropFlag = true;
      if (o.Verbose > 2) EngineLog(&e, llVerbose, "*** drop!");
    } else if (count > 1) {
      s.DupFrames += count - 1;
      s.DupDropFlag = true;
      if (o.Verbose > 2) EngineLog(&e, llVerbose, "*** %d dup!", int(count - 1));
    }
  } else {
    ost.FrameNumber = llround(syncPos);
  }
  // 3.
  count = std::min<int64_t>(count, int64_t(o.MaxVideoFrames) - ost.FramesWritten);
  if (count <= 0) return;

  // 4-6. crop and scale
  AVPixelFormat fmt = AVPixelFormat(frame->format);
  if (frame->width != ost.SrcW || frame->height != ost.SrcH || fmt != ost.SrcFmt) {
    if (!ost.Filter && ost.InitialW > 0 && ost.InitialH > 0) {
      // Bands in proportion to the new size, kept even for the chroma planes.
      const int initial[4] = {o.FrameTopBand, o.FrameBottomBand, o.FrameLeftBand, o.FrameRightBand};
      for (int b = 0; b < 4; ++b) {
        int64_t dim = b < 2 ? frame->height : frame->width, was = b < 2 ? ost.InitialH : ost.InitialW;
        ost.Crop[b] = int(dim * initial[b] / was) & ~1;
      }
    }
    int cropW = frame->width - ost.Crop[2] - ost.Crop[3];
    int cropH = frame->height - ost.Crop[0] - ost.Crop[1];
    EngineLog(&e, llQuiet, "Input Stream #%d.%d frame size changed to %dx%d, %s", ist.File, ist.Index, cropW, cropH,
              ff.av_get_pix_fmt_name(fmt));
    ost.Sws.reset();
  }
  bool crop = !ost.Filter && (ost.Crop[0] || ost.Crop[1] || ost.Crop[2] || ost.Crop[3]);
  bool scale = crop || frame->width != enc->width || frame->height != enc->height || fmt != enc->pix_fmt;
  AVFrame *picture = frame;
  if (scale) {
    if (!ost.Sws) MakeScaler(s, ost, frame->width, frame->height, fmt);
    // A picture of its own each time: the encoding stage may still hold the last one. The
    // pool hands back one the encoder has let go of, already in memory.
    ost.Scaled.reset(ff.av_frame_alloc());
    if (!ost.Scaled || !ost.ScaledPictures.Get(ost.Scaled.get(), enc->pix_fmt, enc->width, enc->height))
      Fail("Cannot allocate temp picture, check pix fmt");
    const AVPixFmtDescriptor *desc = ff.av_pix_fmt_desc_get(fmt);
    const uint8_t *src[4] = {};
    for (int p = 0; p < 4 && frame->data[p]; ++p) {
      bool chroma = (p == 1 || p == 2) && !(desc->flags & AV_PIX_FMT_FLAG_RGB);
      int top = chroma ? (ost.Crop[0] >> desc->log2_chroma_h) : ost.Crop[0];
      int left = chroma ? (ost.Crop[2] >> desc->log2_chroma_w) : ost.Crop[2];
      int pixelBytes = (desc->flags & AV_PIX_FMT_FLAG_PLANAR) ? 1 : std::max(1, ff.av_get_bits_per_pixel(desc) / 8);
      src[p] = frame->data[p] + top * frame->linesize[p] + left * pixelBytes;
    }
    int cropH = frame->height - ost.Crop[0] - ost.Crop[1];
    ff.sws_scale(ost.Sws.get(), src, frame->linesize, 0, cropH, ost.Scaled->data, ost.Scaled->linesize);
    ff.av_frame_copy_props(ost.Scaled.get(), frame);
    picture = ost.Scaled.get();
  }

  // 7. emit: each copy to the encoding stage with its own time
  for (int64_t i = 0; i < count && !e.StopRequested; ++i) {
    e.PauseGate.Pass();
    TFramePtr out(ff.av_frame_clone(picture));
    if (!out) Fail("av_mallocz fail");
    out->pict_type = AV_PICTURE_TYPE_NONE;
    out->pts = ost.FrameNumber;
    // A fixed quantiser ("qscale") travels with every picture: the encoder reads it there.
    out->quality = o.SameQuality ? ist.Quality : enc->global_quality;
    if (o.TopFieldFirst >= 0) out->top_field_first = o.TopFieldFirst;
    s.Stages->Encode(ost, std::move(out), ist.Pts, ist.Frames);
    ost.FrameNumber++;
    ost.FramesWritten++;
  }
}
