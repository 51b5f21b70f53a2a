// The packet loop of a run: input choice, timestamp correction, decoding, stream copy,
// subtitles, writing through the filters into the muxers, and the flush at the end.
// Not how decoded sound and pictures are converted: the audio and video paths do that.
#include "engine/stages.h"
#include "engine/transcode_state.h"
#include "engine/deinterlace.h"
#include "engine/video_filter.h"
#include "engine/video_stats.h"
#include "media/network_watch.h"
#include "media/ffutils.h"

extern "C" {
#include <libavutil/intreadwrite.h>
}

#include <chrono>
#include <cmath>
#include <thread>

namespace {

// Each call its own text, so that two can stand in one message.
std::string TypeName(AVMediaType t) { return StreamTypeName(t); }

int FrameLimit(const TOptionState &o, AVMediaType type) {
  switch (type) {
  case AVMEDIA_TYPE_VIDEO: return o.MaxVideoFrames;
  case AVMEDIA_TYPE_AUDIO: return o.MaxAudioFrames;
  case AVMEDIA_TYPE_SUBTITLE: return o.MaxSubtitleFrames;
  default: return o.MaxDataFrames;
  }
}

// Volume other than 256: every sample times volume / 256, clipped.
void ScaleVolume(AVFrame *frame, int volume) {
  int planes = ff.av_sample_fmt_is_planar(AVSampleFormat(frame->format)) ? frame->ch_layout.nb_channels : 1;
  int perPlane = frame->nb_samples * (planes == 1 ? frame->ch_layout.nb_channels : 1);
  if (ff.av_frame_make_writable(frame) < 0) return;
  for (int p = 0; p < planes; ++p) {
    switch (ff.av_get_packed_sample_fmt(AVSampleFormat(frame->format))) {
    case AV_SAMPLE_FMT_S16: {
      auto *d = reinterpret_cast<int16_t *>(frame->extended_data[p]);
      for (int i = 0; i < perPlane; ++i) d[i] = int16_t(std::clamp((d[i] * volume + 128) >> 8, -32768, 32767));
      break;
    }
    case AV_SAMPLE_FMT_S32: {
      auto *d = reinterpret_cast<int32_t *>(frame->extended_data[p]);
      for (int i = 0; i < perPlane; ++i)
        d[i] = int32_t(std::clamp<int64_t>((int64_t(d[i]) * volume + 128) >> 8, INT32_MIN, INT32_MAX));
      break;
    }
    case AV_SAMPLE_FMT_U8: {
      // Unsigned bytes centre on 128.
      uint8_t *d = frame->extended_data[p];
      for (int i = 0; i < perPlane; ++i) d[i] = uint8_t(std::clamp((((d[i] - 128) * volume + 128) >> 8) + 128, 0, 255));
      break;
    }
    case AV_SAMPLE_FMT_S64: {
      auto *d = reinterpret_cast<int64_t *>(frame->extended_data[p]);
      for (int i = 0; i < perPlane; ++i)
        d[i] = int64_t(std::clamp<__int128>((__int128(d[i]) * volume + 128) >> 8, INT64_MIN, INT64_MAX));
      break;
    }
    case AV_SAMPLE_FMT_FLT: {
      auto *d = reinterpret_cast<float *>(frame->extended_data[p]);
      for (int i = 0; i < perPlane; ++i) d[i] = d[i] * volume / 256.0f;
      break;
    }
    case AV_SAMPLE_FMT_DBL: {
      auto *d = reinterpret_cast<double *>(frame->extended_data[p]);
      for (int i = 0; i < perPlane; ++i) d[i] = d[i] * volume / 256.0;
      break;
    }
    default: break;
    }
  }
}

void CopyPacket(TTranscodeState &s, TOutputStream &ost, TInputStream &ist, const AVPacket *pkt) {
  const TOptionState &o = s.Engine.Options();
  if (!ost.FramesWritten && !(pkt->flags & AV_PKT_FLAG_KEY) && !o.CopyInitialNonKeyframes) return;
  TPacketPtr opkt(ff.av_packet_alloc());
  if (!opkt || ff.av_packet_ref(opkt.get(), pkt) < 0) Fail("av_mallocz fail");
  AVRational itb = ist.St->time_base;
  int64_t start = FromMicros(o.StartTime, ost.SrcTb);
  opkt->pts = pkt->pts != AV_NOPTS_VALUE ? ff.av_rescale_q(pkt->pts, itb, ost.SrcTb) - start : AV_NOPTS_VALUE;
  // A packet the demuxer could not date (the first pictures of a reordering stream in a
  // container that stores presentation times only) gets its decoding time from the muxer,
  // which derives it from the presentation times and the stream's reorder delay. The
  // stream's clock would be a guess that can land after the packet's own presentation time,
  // which the muxer refuses.
  if (pkt->dts != AV_NOPTS_VALUE)
    opkt->dts = ff.av_rescale_q(pkt->dts, itb, ost.SrcTb) - start;
  else if (opkt->pts == AV_NOPTS_VALUE)
    opkt->dts = FromMicros(ist.Pts, ost.SrcTb) - start;
  else
    opkt->dts = AV_NOPTS_VALUE;
  opkt->duration = ff.av_rescale_q(pkt->duration, itb, ost.SrcTb);
  if (ost.Type == AVMEDIA_TYPE_VIDEO) {
    s.VideoSize += pkt->size;
    ost.FrameNumber++;
  } else if (ost.Type == AVMEDIA_TYPE_AUDIO) {
    s.AudioSize += pkt->size;
  }
  ost.FramesWritten++;
  WritePacket(s, ost, opkt.get());
}

void EncodeSubtitle(TTranscodeState &s, TOutputStream &ost, AVSubtitle *sub, int64_t pts) {
  const TOptionState &o = s.Engine.Options();
  if (pts == AV_NOPTS_VALUE) {
    if (o.ExitOnError) Fail("Subtitle packets must have a pts");
    EngineLog(&s.Engine, llError, "Subtitle packets must have a pts");
    return;
  }
  const int kSubtitleBuffer = 1024 * 1024;
  if (s.SubtitleBuf.empty()) s.SubtitleBuf.resize(kSubtitleBuffer);
  AVCodecContext *enc = ost.Enc.get();
  int passes = enc->codec_id == AV_CODEC_ID_DVB_SUBTITLE ? 2 : 1;
  for (int i = 0; i < passes; ++i) {
    AVSubtitle copy = *sub;
    copy.pts = pts + int64_t(sub->start_display_time) * 1000;
    copy.end_display_time -= copy.start_display_time;
    copy.start_display_time = 0;
    if (i == 1) copy.num_rects = 0; // the clearing packet
    int size = ff.avcodec_encode_subtitle(enc, reinterpret_cast<uint8_t *>(s.SubtitleBuf.data()), kSubtitleBuffer,
                                          &copy);
    if (size < 0) Fail("Subtitle encoding failed");
    TPacketPtr pkt(ff.av_packet_alloc());
    if (!pkt || ff.av_new_packet(pkt.get(), size) < 0) Fail("av_mallocz fail");
    memcpy(pkt->data, s.SubtitleBuf.data(), size);
    pkt->pts = FromMicros(copy.pts, ost.SrcTb);
    if (enc->codec_id == AV_CODEC_ID_DVB_SUBTITLE)
      pkt->pts += ff.av_rescale_q(i == 0 ? sub->start_display_time : sub->end_display_time, AVRational{1, 1000},
                                  ost.SrcTb);
    pkt->dts = pkt->pts;
    pkt->duration = ff.av_rescale_q(copy.end_display_time, AVRational{1, 1000}, ost.SrcTb);
    ost.FramesWritten++;
    WritePacket(s, ost, pkt.get());
  }
}

// A packet's length in microseconds: its own, else one frame of its stream.
int64_t PacketDuration(const TInputStream &ist, const AVPacket *pkt) {
  if (pkt->duration > 0) return ToMicros(pkt->duration, ist.St->time_base);
  if (ist.Type() == AVMEDIA_TYPE_AUDIO && ist.St->codecpar->sample_rate)
    return int64_t(AV_TIME_BASE) * ist.St->codecpar->frame_size / ist.St->codecpar->sample_rate;
  if (ist.Type() == AVMEDIA_TYPE_VIDEO && ist.St->avg_frame_rate.num)
    return llround(AV_TIME_BASE / av_q2d(ist.St->avg_frame_rate));
  return 0;
}

bool StartReached(const TOptionState &o, const TInputStream &ist) { return o.StartTime == 0 || ist.Pts >= o.StartTime; }

// The end of this stream for the stages it feeds: they hand on what they hold and flush
// their encoders.
void FlushEncoders(TTranscodeState &s, const TInputStream &ist) {
  bool feeds = false;
  for (auto &ost : s.Ost) {
    if (&s.Ist[ost.Source] != &ist || !ost.EncodingNeeded || ost.Eof) continue;
    ost.Eof = true;
    feeds = true;
  }
  if (feeds) s.Stages->EndOfStream(ist);
}

// Hands decoded pictures or sound to the stages of every encoded output fed by this
// stream. Pictures are held to the start by the picture work, after the hook has seen them.
void Deliver(TTranscodeState &s, const TInputStream &ist, const TFeed &clock, AVFrame *frame) {
  const TOptionState &o = s.Engine.Options();
  if (ist.Type() == AVMEDIA_TYPE_AUDIO && o.AudioVolume != 256) ScaleVolume(frame, o.AudioVolume);
  if (o.RateEmu) {
    int64_t ahead = clock.Pts - (ff.av_gettime_relative() - ist.WallStart);
    if (ahead > 1000) std::this_thread::sleep_for(std::chrono::milliseconds(ahead / 1000));
  }
  if (ist.Type() == AVMEDIA_TYPE_AUDIO && o.StartTime != 0 && clock.Pts < o.StartTime) return;
  s.Stages->Deliver(ist, clock, frame);
}

// One packet of an input stream as it is read, or none (nullptr) at the end of the run:
// the reading's clock of the stream, stream copy, and subtitles; pictures and sound go to
// their decoding stage. Returns a negative code when a subtitle could not be decoded.
int ProcessPacket(TTranscodeState &s, TInputStream &ist, const AVPacket *pkt) {
  const TOptionState &o = s.Engine.Options();
  AVRational tb = ist.St->time_base;
  if (pkt && pkt->dts != AV_NOPTS_VALUE) ist.NextPts = ist.Pts = ToMicros(pkt->dts, tb);
  if (ist.NextPts == AV_NOPTS_VALUE) ist.NextPts = ist.Pts;

  if (pkt) {
    // The reading's clock advances by the packet's length; a decoding stage keeps the
    // decoded frames' clock apart.
    if (!ist.DecodingNeeded || DecodedByStage(ist)) {
      ist.Pts = ist.NextPts;
      ist.NextPts += PacketDuration(ist, pkt);
    }
    if (StartReached(o, ist))
      for (auto &ost : s.Ost)
        if (ost.Copy && &s.Ist[ost.Source] == &ist) CopyPacket(s, ost, ist, pkt);
  }
  if (!ist.DecodingNeeded) return 0;
  if (DecodedByStage(ist)) {
    s.Stages->Decode(ist, pkt);
    return 0;
  }

  // What is left is a subtitle stream, decoded and encoded as it is read.
  if (!pkt || ist.Type() != AVMEDIA_TYPE_SUBTITLE) return 0;
  AVSubtitle sub{};
  int got = 0;
  int err = ff.avcodec_decode_subtitle2(ist.Dec.get(), &sub, &got, const_cast<AVPacket *>(pkt));
  if (err < 0) return err;
  if (!got) return 0;
  std::unique_ptr<AVSubtitle, void (*)(AVSubtitle *)> owner(&sub, [](AVSubtitle *p) { ff.avsubtitle_free(p); });
  int64_t pts = pkt->pts != AV_NOPTS_VALUE ? ToMicros(pkt->pts, tb) : AV_NOPTS_VALUE;
  if (StartReached(o, ist))
    for (auto &ost : s.Ost)
      if (!ost.Copy && ost.EncodingNeeded && &s.Ist[ost.Source] == &ist) EncodeSubtitle(s, ost, &sub, pts);
  return 0;
}

// The decoder's side of one packet: send it, and hand every frame that comes out on with
// the decoder's clock. A negative code when the packet could not be decoded.
int DecodePacket(TTranscodeState &s, const TInputStream &ist, TFeed &clock, const AVPacket *pkt) {
  AVRational tb = ist.St->time_base;
  if (pkt && pkt->dts != AV_NOPTS_VALUE) clock.NextPts = clock.Pts = ToMicros(pkt->dts, tb);
  if (clock.NextPts == AV_NOPTS_VALUE) clock.NextPts = clock.Pts;
  AVCodecContext *dec = ist.Dec.get();
  int err = ff.avcodec_send_packet(dec, pkt);
  if (err < 0 && err != AVERROR_EOF && err != AVERROR(EAGAIN)) return err;
  TFramePtr frame(ff.av_frame_alloc());
  if (!frame) Fail("av_mallocz fail");
  for (;;) {
    err = ff.avcodec_receive_frame(dec, frame.get());
    if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) break;
    if (err < 0) return err;
    int64_t best = frame->best_effort_timestamp;
    clock.Pts = best != AV_NOPTS_VALUE ? ToMicros(best, tb) : clock.NextPts;
    if (ist.Type() == AVMEDIA_TYPE_AUDIO) {
      if (frame->sample_rate) clock.NextPts = clock.Pts + int64_t(frame->nb_samples) * AV_TIME_BASE / frame->sample_rate;
    } else {
      AVRational rate = ist.St->avg_frame_rate.num ? ist.St->avg_frame_rate : ist.St->r_frame_rate;
      int64_t duration = frame->pkt_duration > 0 ? ToMicros(frame->pkt_duration, tb)
                         : rate.num             ? llround(AV_TIME_BASE / av_q2d(rate))
                                                : 0;
      clock.NextPts = clock.Pts + duration;
      clock.Quality = frame->quality;
    }
    Deliver(s, ist, clock, frame.get());
    ff.av_frame_unref(frame.get());
  }
  return 0;
}

// "dump": a read packet through the log at debug level, with its bytes under "hex".
void DumpPacket(TTranscodeState &s, const AVPacket *pkt, const AVStream *st, bool payload) {
  auto time = [&](int64_t t) {
    return t == AV_NOPTS_VALUE ? std::string("N/A") : Format("%0.3f", t * av_q2d(st->time_base));
  };
  EngineLog(&s.Engine, llDebug, "stream #%d:\n  keyframe=%d\n  duration=%0.3f\n  dts=%s\n  pts=%s\n  size=%d",
            pkt->stream_index, (pkt->flags & AV_PKT_FLAG_KEY) ? 1 : 0, pkt->duration * av_q2d(st->time_base),
            time(pkt->dts).c_str(), time(pkt->pts).c_str(), pkt->size);
  if (!payload) return;
  for (int at = 0; at < pkt->size; at += 16) {
    std::string line = Format("%08x ", at);
    int n = std::min(16, pkt->size - at);
    for (int i = 0; i < 16; ++i) line += i < n ? Format(" %02x", pkt->data[at + i]) : std::string("   ");
    line += " ";
    for (int i = 0; i < n; ++i) {
      unsigned char c = pkt->data[at + i];
      line += char(c < ' ' || c > '~' ? '.' : c);
    }
    EngineLog(&s.Engine, llDebug, "%s", line.c_str());
  }
}

// "loop_input": at its end an input starts again from its beginning, its times going on
// from where the last turn ended. False when it cannot (nothing was read in the last
// turn, or the seek fails): the input has then ended.
bool LoopInput(TTranscodeState &s, int fileIndex) {
  TInputFile &in = s.Inputs[fileIndex];
  if (!in.ReadThisTurn || in.ReadEnd == AV_NOPTS_VALUE) return false;
  AVFormatContext *ctx = in.Ctx.get();
  int64_t start = ctx->start_time != AV_NOPTS_VALUE ? ctx->start_time : 0;
  if (ff.avformat_seek_file(ctx, -1, INT64_MIN, start, start, 0) < 0 &&
      ff.av_seek_frame(ctx, -1, start, AVSEEK_FLAG_BACKWARD) < 0)
    return false;
  // What the decoders still hold belongs to the turn that ended.
  for (int k = 0; k < int(ctx->nb_streams); ++k) {
    TInputStream &ist = s.Ist[in.FirstStream + k];
    if (DecodedByStage(ist) && ist.DecoderOpen) s.Stages->DrainDecoder(ist);
  }
  in.TsOffset = in.ReadEnd - start;
  in.ReadThisTurn = false;
  return true;
}

} // namespace

namespace {

// A packet that could not be decoded ends the run under "xerror"; otherwise it is logged
// and the stream goes on with the next one.
void DecodingFailed(TTranscodeState &s, const TInputStream &ist) {
  const TOptionState &o = s.Engine.Options();
  std::string msg = Format("Error while decoding stream #%d.%d (%s)", ist.File, ist.Index, TypeName(ist.Type()).c_str());
  if (o.ExitOnError) Fail(msg);
  if (o.Verbose >= 0) EngineLog(&s.Engine, llVerbose, "%s", msg.c_str());
}

// The size limit counts what the muxer holds to interleave as well as what it wrote: with
// one stream's packets far ahead of the other's, it may hold tens of KB that only the
// trailer writes.
bool SizeLimitReached(const TTranscodeState &s) {
  const int64_t limit = s.Engine.Options().LimitFileSize;
  const TOutputFile &of = s.Outputs[0];
  return limit && std::max<int64_t>(of.Written, of.Handed) >= limit;
}

} // namespace

void DecodeStage(TTranscodeState &s, const TInputStream &ist, TFeed &clock, const AVPacket *pkt,
                 bool endOfStream) {
  const int err = DecodePacket(s, ist, clock, pkt);
  if (pkt) {
    if (err < 0) DecodingFailed(s, ist);
    return;
  }
  // A decoder that fails while it hands out its last pictures still ends its stream: the
  // stages it feeds would otherwise wait for more.
  if (endOfStream)
    FlushEncoders(s, ist);
  else
    ff.avcodec_flush_buffers(ist.Dec.get()); // it starts afresh with the next packet
}

void WritePacket(TTranscodeState &s, TOutputStream &ost, AVPacket *pkt) {
  if (int64_t at = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts; at != AV_NOPTS_VALUE) {
    const int64_t end = ToMicros(at + std::max<int64_t>(pkt->duration, 0), ost.SrcTb);
    if (ost.HandedEnd == AV_NOPTS_VALUE || end > ost.HandedEnd) ost.HandedEnd = end;
  }
  if (s.Stages)
    s.Stages->Mux(ost, pkt);
  else
    MuxPacket(s, ost, pkt);
}

void MuxPacket(TTranscodeState &s, TOutputStream &ost, AVPacket *pkt) {
  const TOptionState &o = s.Engine.Options();
  // The size limit holds here, where the bytes go out: what the stages still had in hand
  // when it was reached is not written.
  if (SizeLimitReached(s)) {
    ff.av_packet_unref(pkt);
    return;
  }
  AVFormatContext *oc = s.Outputs[ost.File].Ctx.get();
  auto mux = [&](AVPacket *p, AVRational tb) {
    p->stream_index = ost.Index;
    ff.av_packet_rescale_ts(p, tb, ost.St->time_base);
    int64_t at = p->dts != AV_NOPTS_VALUE ? p->dts : p->pts;
    if (at != AV_NOPTS_VALUE) {
      int64_t end = at + std::max<int64_t>(p->duration, 0);
      if (ost.MuxEnd == AV_NOPTS_VALUE || end > ost.MuxEnd) ost.MuxEnd = end;
    }
    ost.PacketsWritten++;
    s.Outputs[ost.File].Handed += p->size;
    int err = ff.av_interleaved_write_frame(oc, p);
    // The muxer may only note a failed write in its I/O context: a full disk ends the run
    // at once rather than at the trailer.
    if (err >= 0 && oc->pb && oc->pb->error < 0) err = oc->pb->error;
    if (err < 0) Fail("av_interleaved_write_frame(): " + CauseText(err));
    s.Outputs[ost.File].Packets++;
    if (oc->pb) s.Outputs[ost.File].Written = ff.avio_seek(oc->pb, 0, SEEK_CUR);
    return 0;
  };
  if (!ost.Bsf) {
    mux(pkt, ost.SrcTb);
    return;
  }
  TPacketPtr original(ff.av_packet_clone(pkt));
  int err = ost.Bsf->Filter(pkt, [&](AVPacket *p) { return mux(p, ost.Bsf->OutputTimeBase()); });
  if (err < 0) {
    std::string names;
    for (const auto &b : ost.BsfChain) names += (names.empty() ? "" : ",") + b.Name;
    std::string msg = Format("%s failed for stream %d, codec %s", names.c_str(), ost.Index,
                             ost.Copy ? "copy" : (ost.Encoder ? ost.Encoder->name : "copy")) +
                      ": " + CauseText(err);
    if (o.ExitOnError) Fail(msg);
    EngineLog(&s.Engine, llError, "%s", msg.c_str());
    if (original) mux(original.get(), ost.SrcTb);
  }
}

bool EncodeAndWrite(TTranscodeState &s, TOutputStream &ost, AVFrame *frame, int64_t *codedTime) {
  AVCodecContext *enc = ost.Enc.get();
  const char *failure = ost.Type == AVMEDIA_TYPE_VIDEO ? "Video encoding failed" : "Audio encoding failed";
  int err = ff.avcodec_send_frame(enc, frame);
  if (err < 0 && err != AVERROR_EOF) Fail(failure);
  TPacketPtr pkt(ff.av_packet_alloc());
  if (!pkt) Fail("av_mallocz fail");
  bool produced = false;
  for (;;) {
    err = ff.avcodec_receive_packet(enc, pkt.get());
    if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) break;
    if (err < 0) Fail(failure);
    if (ost.Type == AVMEDIA_TYPE_VIDEO) {
      s.VideoSize += pkt->size;
      size_t sideSize = 0;
      if (const uint8_t *q = ff.av_packet_get_side_data(pkt.get(), AV_PKT_DATA_QUALITY_STATS, &sideSize);
          q && sideSize >= 4) {
        // A signed number: encoders put a negative one on packets they know no quality
        // for, and read unsigned it would show as billions in the status line.
        if (const auto quality = int32_t(AV_RL32(q)); quality >= 0) ost.LastQuality = float(quality);
        // Then the picture type, the number of error sums, two spare bytes and the sums.
        const int errors = sideSize >= 6 ? std::min<int>(q[5], 3) : 0;
        for (int j = 0; j < errors && sideSize >= size_t(8 + 8 * (j + 1)); ++j) ost.LastErrors[j] = AV_RL64(q + 8 + 8 * j);
      }
      WriteVideoStats(s, ost, pkt.get());
    } else {
      // A decoded block may yield several frames: the limit holds exactly all the same.
      if (ost.FramesWritten >= s.Engine.Options().MaxAudioFrames) {
        ff.av_packet_unref(pkt.get());
        continue;
      }
      s.AudioSize += pkt->size;
      ost.FramesWritten++;
    }
    if (ost.PassLog && enc->stats_out) fputs(enc->stats_out, ost.PassLog.get());
    produced = true;
    if (codedTime) codedTime[0] = pkt->pts != AV_NOPTS_VALUE ? ToMicros(pkt->pts, ost.SrcTb) : AV_NOPTS_VALUE;
    WritePacket(s, ost, pkt.get());
    ff.av_packet_unref(pkt.get());
  }
  return produced;
}

void TranscodeLoop(TTranscodeState &s) {
  TCustomFFmpeg &e = s.Engine;
  TOptionState &o = e.Options();
  int noPacketCount = 0;
  bool limitReached = false; // a frame count or the file size ended the run, not the input
  // With "shortest", where the first input to end ended (microseconds): the others are read
  // up to there. Ending the reading at once would cut them wherever the reading had got,
  // which runs ahead of what is encoded by however much the stages hold.
  int64_t shortestEnd = INT64_MAX;
  TPacketPtr pkt(ff.av_packet_alloc());
  if (!pkt) Fail("av_mallocz fail");

  // The stages after reading and decoding run beside this loop from here to the end; on
  // the way out they end (and their threads are gone) before the state forgets them.
  struct Detach {
    TTranscodeState &s;
    ~Detach() { s.Stages = nullptr; }
  } detach{s};
  TStages stages(s);
  s.Stages = &stages;
  stages.Start();

  // A failing stage ends the reading; its failure is raised when the stages finish.
  while (!e.StopRequested && !stages.Failed()) {
    e.PauseGate.Pass();
    if (e.StopRequested) break;

    // 1. the input whose streams lag most. With "shortest" the reading is kept level, so
    // that where one input ends, the others have been read about as far.
    const bool byReading = o.InputSync || o.Shortest;
    int fileIndex = -1;
    double iptsMin = 1e100, optsMin = 1e100;
    for (auto &ost : s.Ost) {
      TInputStream &ist = s.Ist[ost.Source];
      TInputFile &in = s.Inputs[ist.File];
      if (ist.PastRecordingTime || in.NoPacket) continue;
      double opts = ost.HandedEnd == AV_NOPTS_VALUE ? 0.0 : ost.HandedEnd / 1e6;
      double ipts = double(ist.Pts);
      if (!in.Eof) {
        if (ipts < iptsMin) {
          iptsMin = ipts;
          if (byReading) fileIndex = ist.File;
        }
        if (opts < optsMin) {
          optsMin = opts;
          if (!byReading) fileIndex = ist.File;
        }
      }
      if (ost.FramesWritten >= FrameLimit(o, ost.Type)) {
        fileIndex = -1;
        limitReached = true;
        break;
      }
    }
    // 2.
    if (fileIndex < 0) {
      if (noPacketCount > 0) {
        noPacketCount = 0;
        for (auto &in : s.Inputs) in.NoPacket = false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      break;
    }
    // 3.
    if (SizeLimitReached(s)) {
      limitReached = true;
      break;
    }

    // 4.
    TInputFile &in = s.Inputs[fileIndex];
    int err = ff.av_read_frame(in.Ctx.get(), pkt.get());
    if (err == AVERROR(EAGAIN)) {
      in.NoPacket = true;
      noPacketCount++;
      continue;
    }
    if (err < 0) {
      // A network that stopped sending is no end of the input: the output would pass for whole.
      if (NetworkInputTimedOut(in.Ctx.get())) Fail(FileErrorText(in.FileName, AVERROR(ETIMEDOUT)));
      if (o.LoopInput && LoopInput(s, fileIndex)) continue;
      in.Eof = true;
      if (o.Shortest) {
        if (in.ReadEnd == AV_NOPTS_VALUE) break; // it held nothing: nothing is wanted of the others
        shortestEnd = std::min(shortestEnd, in.ReadEnd);
      }
      continue;
    }
    // 5.
    noPacketCount = 0;
    for (auto &f : s.Inputs) f.NoPacket = false;
    if (o.DoPktDump && pkt->stream_index < int(in.Ctx->nb_streams))
      DumpPacket(s, pkt.get(), in.Ctx->streams[pkt->stream_index], o.DoHexDump);

    // 6. streams that appeared after probing, and streams nobody takes, are dropped
    if (pkt->stream_index >= int(in.ForcedDecoders.size())) {
      ff.av_packet_unref(pkt.get());
      continue;
    }
    TInputStream &ist = s.Ist[in.FirstStream + pkt->stream_index];
    if (ist.Discard) {
      ff.av_packet_unref(pkt.get());
      continue;
    }

    // 7. offset and scale
    AVRational tb = ist.St->time_base;
    int64_t offset = FromMicros(in.TsOffset, tb);
    if (pkt->dts != AV_NOPTS_VALUE) pkt->dts += offset;
    if (pkt->pts != AV_NOPTS_VALUE) pkt->pts += offset;
    if (double scale = in.TsScale[pkt->stream_index < MAX_STREAMS ? pkt->stream_index : 0];
        scale != 0 && pkt->stream_index < MAX_STREAMS) {
      if (pkt->dts != AV_NOPTS_VALUE) pkt->dts = llrint(pkt->dts * scale);
      if (pkt->pts != AV_NOPTS_VALUE) pkt->pts = llrint(pkt->pts * scale);
    }

    // Where this turn of the input ends, for the next turn of a looped input.
    in.ReadThisTurn = true;
    if (int64_t at = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts; at != AV_NOPTS_VALUE) {
      int64_t end = ToMicros(at + std::max<int64_t>(pkt->duration, 0), tb);
      if (in.ReadEnd == AV_NOPTS_VALUE || end > in.ReadEnd) in.ReadEnd = end;
    }

    // 8. discontinuities of formats that allow them
    if (pkt->dts != AV_NOPTS_VALUE && ist.NextPts != AV_NOPTS_VALUE && (in.Ctx->iformat->flags & AVFMT_TS_DISCONT) &&
        !o.CopyTs) {
      int64_t pktDts = ToMicros(pkt->dts, tb);
      int64_t delta = pktDts - ist.NextPts;
      if (std::llabs(delta) > int64_t(o.DtsDeltaThreshold * AV_TIME_BASE) || pktDts + 1 < ist.Pts) {
        in.TsOffset -= delta;
        if (o.Verbose > 2)
          EngineLog(&e, llVerbose, "timestamp discontinuity %lld, new offset= %lld", (long long)delta,
                    (long long)in.TsOffset);
        int64_t shift = FromMicros(delta, tb);
        pkt->dts -= shift;
        if (pkt->pts != AV_NOPTS_VALUE) pkt->pts -= shift;
      }
    }

    // A jump can reach a packet's presentation time before its decoding time (a
    // reordered picture just before the jump point); a lead beyond the threshold is such
    // a jump, and the picture keeps the lead its stream had before.
    if (pkt->dts != AV_NOPTS_VALUE && pkt->pts != AV_NOPTS_VALUE && (in.Ctx->iformat->flags & AVFMT_TS_DISCONT) &&
        !o.CopyTs) {
      int64_t lead = ToMicros(pkt->pts - pkt->dts, tb);
      if (lead > int64_t(o.DtsDeltaThreshold * AV_TIME_BASE))
        pkt->pts -= FromMicros(lead - ist.Reorder, tb);
      else
        ist.Reorder = std::max<int64_t>(lead, 0);
    }

    // 9. recording time, and with "shortest" the first input's end; a packet without a
    // presentation time (a raw stream's) is placed by its decoding time, else by where the
    // reading of its stream has got to
    const int64_t readAt = pkt->dts != AV_NOPTS_VALUE     ? ToMicros(pkt->dts, tb)
                           : ist.NextPts != AV_NOPTS_VALUE ? ist.NextPts
                                                           : ist.Pts;
    auto pastEnd = [&](int64_t end) {
      const int64_t placed = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
      if (placed != AV_NOPTS_VALUE) return ff.av_compare_ts(placed, tb, end, AVRational{1, AV_TIME_BASE}) >= 0;
      return readAt >= end;
    };
    if ((o.RecordingTime != INT64_MAX && pastEnd(o.RecordingTime + o.StartTime)) ||
        (shortestEnd != INT64_MAX && pastEnd(shortestEnd))) {
      ist.PastRecordingTime = true;
      ff.av_packet_unref(pkt.get());
      continue;
    }

    // 10.
    err = ProcessPacket(s, ist, pkt.get());
    ff.av_packet_unref(pkt.get());
    if (err < 0) {
      DecodingFailed(s, ist);
      continue;
    }

    // 11.
    int64_t now = ff.av_gettime_relative();
    if (now - s.LastReport > e.ProgressInterval) {
      s.LastReport = now;
      PrintReport(s, fileIndex, false);
    }
  }

  // Every decoding stage hands out what its decoder holds and ends its streams.
  if (!stages.Failed())
    for (auto &ist : s.Ist)
      if (ist.DecodingNeeded) ProcessPacket(s, ist, nullptr);
  stages.Finish();
  s.Stages = nullptr;
  for (auto &of : s.Outputs) {
    if (!of.HeaderWritten) continue;
    int err = ff.av_write_trailer(of.Ctx.get());
    of.HeaderWritten = false;
    if (err < 0) Fail(FileErrorText(of.FileName, err));
  }
  PrintReport(s, -1, true);
  CloseEncoders(s);
  CloseDecoders(s);
  // A picture or sound stream that got nothing (a source that decodes to nothing, a start
  // past its end) makes a file players refuse or play without it: no finished conversion.
  // Subtitles may rightly have nothing to say, and a limit the user set may end the run
  // before a stream's first packet.
  if (!e.StopRequested && !limitReached)
    for (const auto &ost : s.Ost)
      if (ost.PacketsWritten == 0 && (ost.Type == AVMEDIA_TYPE_VIDEO || ost.Type == AVMEDIA_TYPE_AUDIO))
        Fail(Format("Output stream #%d.%d (%s) got no data from input stream #%d.%d: the input holds none that "
                    "could be %s",
                    ost.File, ost.Index, TypeName(ost.Type).c_str(), s.Ist[ost.Source].File, s.Ist[ost.Source].Index,
                    ost.Copy ? "copied" : "decoded"));
  e.Finished = !e.StopRequested;
}
