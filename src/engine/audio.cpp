// The audio path: decoded sound converted to the encoder's layout, rate and sample
// format, cut into the encoder's frame size through a sample fifo, and encoded.
// Not keeping step with the timeline under a sync method (audio_sync.cpp); not stream copy.
#include "engine/audio_sync.h"
#include "engine/transcode_state.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

void AudioSetup(TTranscodeState &s, TOutputStream &ost) {
  (void)s;
  AVCodecContext *enc = ost.Enc.get();
  ost.Fifo.reset(ff.av_audio_fifo_alloc(enc->sample_fmt, enc->ch_layout.nb_channels, 1024));
  if (!ost.Fifo) Fail("av_fifo_alloc fail");
}

namespace {

int FrameSamples(const AVCodecContext *enc, int available) {
  return enc->frame_size > 1 ? enc->frame_size : available;
}

// Encodes `n` samples from the fifo (padded with silence up to `padTo` when larger).
void EncodeFromFifo(TTranscodeState &s, TOutputStream &ost, int n, int padTo) {
  AVCodecContext *enc = ost.Enc.get();
  TFramePtr frame(ff.av_frame_alloc());
  if (!frame) Fail("Out of memory in do_audio_out");
  frame->nb_samples = std::max(n, padTo);
  frame->format = enc->sample_fmt;
  frame->sample_rate = enc->sample_rate;
  if (ff.av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout) < 0 || ff.av_frame_get_buffer(frame.get(), 0) < 0)
    Fail("Out of memory in do_audio_out");
  if (ff.av_audio_fifo_read(ost.Fifo.get(), reinterpret_cast<void **>(frame->extended_data), n) < n)
    Fail("Audio encoding failed");
  if (padTo > n)
    ff.av_samples_set_silence(frame->extended_data, n, padTo - n, enc->ch_layout.nb_channels, enc->sample_fmt);
  frame->pts = ost.FrameNumber;
  ost.FrameNumber += frame->nb_samples;
  EncodeAndWrite(s, ost, frame.get());
}

void DrainFifo(TTranscodeState &s, TOutputStream &ost) {
  AVCodecContext *enc = ost.Enc.get();
  for (;;) {
    int have = ff.av_audio_fifo_size(ost.Fifo.get());
    if (have <= 0) return;
    int n = FrameSamples(enc, have);
    if (have < n) return;
    EncodeFromFifo(s, ost, n, 0);
  }
}

// Decoded sound far beyond full scale (a damaged stream) would reach a floating-point
// encoder as it is, and some encoders give up on it or abort; integer formats are
// clipped by the conversion already.
void ClipToFullScale(AVFrame *out, int samples, int channels) {
  const AVSampleFormat fmt = AVSampleFormat(out->format);
  const AVSampleFormat packed = ff.av_get_packed_sample_fmt(fmt);
  if (packed != AV_SAMPLE_FMT_FLT && packed != AV_SAMPLE_FMT_DBL) return;
  const bool planar = ff.av_sample_fmt_is_planar(fmt);
  const int planes = planar ? channels : 1;
  const int64_t perPlane = int64_t(samples) * (planar ? 1 : channels);
  for (int p = 0; p < planes; ++p) {
    if (packed == AV_SAMPLE_FMT_FLT) {
      auto *d = reinterpret_cast<float *>(out->extended_data[p]);
      for (int64_t i = 0; i < perPlane; ++i) d[i] = std::isnan(d[i]) ? 0.0f : std::clamp(d[i], -1.0f, 1.0f);
    } else {
      auto *d = reinterpret_cast<double *>(out->extended_data[p]);
      for (int64_t i = 0; i < perPlane; ++i) d[i] = std::isnan(d[i]) ? 0.0 : std::clamp(d[i], -1.0, 1.0);
    }
  }
}

// Converts `in` (nullptr drains the resampler) and appends the result to the fifo.
void ConvertIntoFifo(TOutputStream &ost, const AVFrame *in) {
  AVCodecContext *enc = ost.Enc.get();
  int inSamples = in ? in->nb_samples : 0;
  int outSamples = ff.swr_get_out_samples(ost.Swr.get(), inSamples);
  if (outSamples <= 0) return;
  TFramePtr out(ff.av_frame_alloc());
  if (!out) Fail("Out of memory in do_audio_out");
  out->nb_samples = outSamples;
  out->format = enc->sample_fmt;
  if (ff.av_channel_layout_copy(&out->ch_layout, &enc->ch_layout) < 0 || ff.av_frame_get_buffer(out.get(), 0) < 0)
    Fail("Out of memory in do_audio_out");
  uint8_t **buf = out->extended_data;
  int got = ff.swr_convert(ost.Swr.get(), buf, outSamples, in ? const_cast<const uint8_t **>(in->extended_data) : nullptr,
                           inSamples);
  if (got < 0) Fail("av_audio_convert() failed");
  if (got > 0) ClipToFullScale(out.get(), got, enc->ch_layout.nb_channels);
  if (got > 0 && ff.av_audio_fifo_write(ost.Fifo.get(), reinterpret_cast<void **>(buf), got) < got)
    Fail("av_fifo_realloc2() failed");
}

// Whether the resampler was made for sound like `frame`'s.
bool ResamplerFits(const TOutputStream &ost, const AVFrame *frame) {
  const TResamplerInput &was = ost.SwrIn;
  return ost.Swr && was.Rate == frame->sample_rate && was.Format == frame->format &&
         was.Channels == frame->ch_layout.nb_channels && was.Order == frame->ch_layout.order &&
         (frame->ch_layout.order == AV_CHANNEL_ORDER_CUSTOM || was.Mask == frame->ch_layout.u.mask);
}

// A resampler for sound like `frame`'s. A stream whose channels, rate or sample format
// change midway (two files joined end to end) gets a new one at the change, after the
// old one has handed over the samples it still holds.
void MakeResampler(TOutputStream &ost, AVFrame *frame) {
  AVCodecContext *enc = ost.Enc.get();
  if (ost.Swr) ConvertIntoFifo(ost, nullptr);
  ost.Swr.reset();
  SwrContext *swr = nullptr;
  int err = ff.swr_alloc_set_opts2(&swr, &enc->ch_layout, enc->sample_fmt, enc->sample_rate, &frame->ch_layout,
                                   AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
  ost.Swr.reset(swr);
  if (err >= 0) ResamplerSettings(swr);
  if (err < 0 || ff.swr_init(swr) < 0)
    Fail(Format("Can not resample %d channels @ %d Hz to %d channels @ %d Hz", frame->ch_layout.nb_channels,
                frame->sample_rate, enc->ch_layout.nb_channels, enc->sample_rate));
  ost.SwrIn.Rate = frame->sample_rate;
  ost.SwrIn.Format = frame->format;
  ost.SwrIn.Channels = frame->ch_layout.nb_channels;
  ost.SwrIn.Order = frame->ch_layout.order;
  ost.SwrIn.Mask = frame->ch_layout.order == AV_CHANNEL_ORDER_CUSTOM ? 0 : frame->ch_layout.u.mask;
}

} // namespace

void DoAudioOut(TTranscodeState &s, TOutputStream &ost, TFeed &ist, AVFrame *frame) {
  const TOptionState &o = s.Engine.Options();
  AVCodecContext *enc = ost.Enc.get();
  if (!ResamplerFits(ost, frame)) MakeResampler(ost, frame);
  // Nothing goes out before the start, nor over sound already encoded.
  int64_t keepFrom = 0;
  if (TimeIsCounted(ist, frame)) {
    // Nothing to keep in step with: the block follows the sound before it.
  } else if (o.AudioSyncMethod) {
    if (!SyncAudio(s, ost, ist, frame)) return;
  } else {
    // Every block goes where its time puts it, so that a hole in the source's sound stays
    // a hole instead of pulling all later sound ahead of its picture. Differences within
    // the drift tolerance are the rounding of block times and are let be.
    if (ost.Anchored) keepFrom = std::max<int64_t>(0, ost.FrameNumber);
    double position = double(ist.Pts - o.StartTime) / AV_TIME_BASE;
    int64_t pending = ff.av_audio_fifo_size(ost.Fifo.get()) + ff.swr_get_delay(ost.Swr.get(), enc->sample_rate);
    int64_t at = llround(position * enc->sample_rate) - pending;
    if (!ost.Anchored || std::llabs(at - ost.FrameNumber) > kAudioDriftTolerance) ost.FrameNumber = at;
    ost.Anchored = true;
  }
  ConvertIntoFifo(ost, frame);
  if (ost.FrameNumber < keepFrom) {
    int drop = int(std::min<int64_t>(keepFrom - ost.FrameNumber, ff.av_audio_fifo_size(ost.Fifo.get())));
    ff.av_audio_fifo_drain(ost.Fifo.get(), drop);
    ost.FrameNumber += drop;
  }
  DrainFifo(s, ost);
}

void FlushAudio(TTranscodeState &s, TOutputStream &ost) {
  AVCodecContext *enc = ost.Enc.get();
  if (ost.Swr) ConvertIntoFifo(ost, nullptr);
  DrainFifo(s, ost);
  int left = ff.av_audio_fifo_size(ost.Fifo.get());
  if (left > 0) {
    // A short last frame where the encoder takes one, else silence up to a full frame.
    bool shortOk = enc->frame_size <= 1 ||
                   (ost.Encoder->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE));
    EncodeFromFifo(s, ost, left, shortOk ? 0 : enc->frame_size);
  }
  EncodeAndWrite(s, ost, nullptr);
}
