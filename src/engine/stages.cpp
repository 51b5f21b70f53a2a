// The stages of a run joined by queues, their threads, and how a failure or the end of
// the input reaches every one of them. Not what a stage does to a frame or a packet.
#include "engine/stages.h"
#include "engine/deinterlace.h"
#include "engine/video_filter.h"
#include "media/synccall.h"

#include <algorithm>

namespace {

// Queue depths: with two pictures between stages, a stage waiting on its neighbour often left
// a processor idle (11-13% of a 720p conversion; 7-10% with eight). Eight made conversions
// 4-6% faster in alternating runs (16 no faster again), for 15 MB more at the peak at 1080p;
// one with effects, where the decoding stage is the slowest, ran as fast as before.
// Bigger pictures get fewer, so that a queue holds at most 32 MB of them (two at 2160p).
// Sound blocks are small and come often, so a sound stage is woken for half a queue of them
// at a time (a thread's wake and sleep cost more than decoding a block): a 20-second run
// switched threads about 1,000 times fewer.
constexpr size_t kPictureDepth = 8;
constexpr int64_t kPictureQueueBytes = int64_t(32) << 20;
constexpr size_t kSoundDepth = 16;
constexpr size_t kPacketDepth = 64;
// Read packets are small, but a stream of raw pictures has a whole picture in each.
constexpr size_t kReadPictureDepth = 4;
constexpr size_t kReadSoundDepth = 16;

} // namespace

struct TStages::TDecodeWork {
  explicit TDecodeWork(size_t depth) : In(depth) {}
  int Source = -1; // input stream
  TFeed Clock;     // the decoder's clock of the stream
  TBoundedQueue<TDecodeItem> In;
};

struct TStages::TPictureWork {
  explicit TPictureWork(size_t depth) : In(depth) {}
  TFeed Feed;
  std::vector<int> Outputs; // encoded picture streams it feeds
  TBoundedQueue<TFrameItem> In;
};

struct TStages::TEncodeWork {
  explicit TEncodeWork(size_t depth) : In(depth) {}
  int Stream = -1;
  TFeed Feed; // sound: the clock of the block in hand
  TBoundedQueue<TFrameItem> In;
};

namespace {

TFeed FeedOf(const TInputStream &ist) {
  TFeed feed;
  feed.File = ist.File;
  feed.Index = ist.Index;
  feed.St = ist.St;
  feed.Pts = ist.Pts;
  feed.NextPts = ist.NextPts;
  return feed;
}

// How many pictures of this format and size a queue between stages holds.
size_t PictureDepth(int format, int width, int height) {
  const int bytes = format >= 0 && width > 0 && height > 0
                        ? ff.av_image_get_buffer_size(AVPixelFormat(format), width, height, 1)
                        : -1;
  if (bytes <= 0) return kPictureDepth;
  return size_t(std::clamp<int64_t>(kPictureQueueBytes / bytes, 2, int64_t(kPictureDepth)));
}

TFramePtr Reference(const AVFrame *frame) {
  TFramePtr copy(ff.av_frame_clone(frame));
  if (!copy) Fail("av_mallocz fail");
  return copy;
}

} // namespace

TStages::TStages(TTranscodeState &s) : s_(s), mux_(kPacketDepth) {
  if (IsUIThread()) whileWaiting_ = [] { PumpMessages(); };
  inputThread_ = std::this_thread::get_id();
}

TStages::~TStages() {
  if (!finished_) {
    // Leaving early (the input failed or raised): nothing more is written.
    failed_ = true;
    AbortQueues();
  }
  WaitForThreads();
}

void TStages::Start() {
  decoders_.resize(s_.Ist.size());
  pictures_.resize(s_.Ist.size());
  encoders_.resize(s_.Ost.size());
  for (size_t i = 0; i < s_.Ist.size(); ++i) {
    const TInputStream &ist = s_.Ist[i];
    if (!DecodedByStage(ist)) continue;
    decoders_[i] =
        std::make_unique<TDecodeWork>(ist.Type() == AVMEDIA_TYPE_VIDEO ? kReadPictureDepth : kReadSoundDepth);
    decoders_[i]->Source = int(i);
    if (ist.Type() != AVMEDIA_TYPE_VIDEO) decoders_[i]->In.WakeConsumerAt(kReadSoundDepth / 2);
    decoders_[i]->Clock = FeedOf(ist);
  }
  for (size_t k = 0; k < s_.Ost.size(); ++k) {
    TOutputStream &ost = s_.Ost[k];
    if (!ost.EncodingNeeded) continue;
    const TInputStream &ist = s_.Ist[ost.Source];
    if (ost.Type == AVMEDIA_TYPE_VIDEO) {
      auto &work = pictures_[ost.Source];
      if (!work) {
        const AVCodecParameters *par = ist.St->codecpar;
        work = std::make_unique<TPictureWork>(PictureDepth(par->format, par->width, par->height));
        work->Feed = FeedOf(ist);
      }
      work->Outputs.push_back(int(k));
      const AVCodecContext *enc = ost.Enc.get();
      encoders_[k] = std::make_unique<TEncodeWork>(PictureDepth(enc->pix_fmt, enc->width, enc->height));
    } else if (ost.Type == AVMEDIA_TYPE_AUDIO) {
      encoders_[k] = std::make_unique<TEncodeWork>(kSoundDepth);
      encoders_[k]->In.WakeConsumerAt(kSoundDepth / 2);
      encoders_[k]->Feed = FeedOf(ist);
    } else {
      continue; // subtitles are encoded as they are read
    }
    encoders_[k]->Stream = int(k);
  }
  for (auto &w : decoders_)
    if (w) Run([this, d = w.get()] { DecodeLoop(*d); });
  for (auto &w : pictures_)
    if (w) Run([this, p = w.get()] { PictureLoop(*p); });
  for (auto &w : encoders_)
    if (w) {
      TEncodeWork *p = w.get();
      if (s_.Ost[p->Stream].Type == AVMEDIA_TYPE_VIDEO)
        Run([this, p] { VideoEncodeLoop(*p); });
      else
        Run([this, p] { SoundLoop(*p); });
    }
}

void TStages::Run(std::function<void()> body) {
  ++working_;
  threads_.emplace_back([this, body = std::move(body)] {
    Guarded(body);
    --working_;
  });
}

void TStages::Guarded(const std::function<void()> &body) {
  try {
    body();
  } catch (const TStagesEnded &) {
    // Another stage's failure ended this one: that failure is the one to report.
  } catch (const std::exception &ex) {
    Fail(ex.what());
  } catch (...) {
    Fail("Unknown failure in a conversion stage");
  }
}

void TStages::Fail(const std::string &message) {
  {
    std::lock_guard lock(failMutex_);
    if (failed_) return;
    failure_ = message;
    failed_ = true;
  }
  AbortQueues();
}

void TStages::AbortQueues() {
  for (auto &w : decoders_)
    if (w) w->In.Abort();
  for (auto &w : pictures_)
    if (w) w->In.Abort();
  for (auto &w : encoders_)
    if (w) w->In.Abort();
  mux_.Abort();
}

void TStages::RaiseFailure() {
  std::string message;
  {
    std::lock_guard lock(failMutex_);
    message = failure_;
  }
  // Without a message the stages were ended from outside: the caller has its own reason.
  if (message.empty()) throw TStagesEnded();
  throw FFmpegException(message);
}

std::function<void()> TStages::Waiting() const {
  return std::this_thread::get_id() == inputThread_ ? whileWaiting_ : std::function<void()>();
}

void TStages::Push(TBoundedQueue<TFrameItem> &queue, TFrameItem item) {
  const bool urgent = !item.Frame;
  if (!queue.Push(std::move(item), Waiting(), urgent)) RaiseFailure();
}

void TStages::PushDecode(const TInputStream &ist, TDecodeItem item) {
  TDecodeWork *w = decoders_[&ist - s_.Ist.data()].get();
  if (!w) ::Fail("invalid codec_type");
  const bool urgent = item.EndOfStream || !item.Packet;
  if (!w->In.Push(std::move(item), Waiting(), urgent)) RaiseFailure();
}

void TStages::Decode(const TInputStream &ist, const AVPacket *pkt) {
  TDecodeItem item;
  if (pkt) {
    item.Packet.reset(ff.av_packet_alloc());
    if (!item.Packet || ff.av_packet_ref(item.Packet.get(), pkt) < 0) ::Fail("av_mallocz fail");
  } else {
    item.EndOfStream = true;
  }
  PushDecode(ist, std::move(item));
}

void TStages::DrainDecoder(const TInputStream &ist) { PushDecode(ist, TDecodeItem{}); }

void TStages::Deliver(const TInputStream &ist, const TFeed &clock, const AVFrame *frame) {
  const int source = int(&ist - s_.Ist.data());
  if (ist.Type() == AVMEDIA_TYPE_VIDEO) {
    if (TPictureWork *w = pictures_[source].get()) {
      TFrameItem item;
      item.Frame = Reference(frame);
      item.Pts = clock.Pts;
      item.Quality = clock.Quality;
      // The task's picture rows change is made here, where the decoder has just written the
      // picture into this processor's cache; the picture work would read it back from memory
      // (5% of a conversion with effects, measured). Deinterlacing comes first when it is on,
      // and is the picture work's.
      if (RowsChangedOnDecoding(s_.Engine)) {
        std::lock_guard lock(s_.HookMutex);
        ChangePictureRows(s_, item.Frame.get());
      }
      Push(w->In, std::move(item));
    }
    return;
  }
  for (size_t k = 0; k < s_.Ost.size(); ++k) {
    const TOutputStream &ost = s_.Ost[k];
    if (ost.Source != source || !ost.EncodingNeeded) continue;
    if (!encoders_[k]) ::Fail("invalid codec_type");
    TFrameItem item;
    item.Frame = Reference(frame);
    item.Pts = clock.Pts;
    Push(encoders_[k]->In, std::move(item));
  }
}

void TStages::EndOfStream(const TInputStream &ist) {
  const int source = int(&ist - s_.Ist.data());
  if (TPictureWork *w = pictures_[source].get()) Push(w->In, TFrameItem{});
  if (ist.Type() == AVMEDIA_TYPE_VIDEO) return;
  for (size_t k = 0; k < s_.Ost.size(); ++k)
    if (s_.Ost[k].Source == source && encoders_[k]) Push(encoders_[k]->In, TFrameItem{});
}

void TStages::Encode(const TOutputStream &ost, TFramePtr picture, int64_t pts, int64_t number) {
  TFrameItem item;
  item.Frame = std::move(picture);
  item.Pts = pts;
  item.Number = number;
  Push(encoders_[&ost - s_.Ost.data()]->In, std::move(item));
}

void TStages::Mux(const TOutputStream &ost, AVPacket *pkt) {
  TPacketItem item;
  item.Packet.reset(ff.av_packet_alloc());
  if (!item.Packet) ::Fail("av_mallocz fail");
  ff.av_packet_move_ref(item.Packet.get(), pkt);
  item.Stream = int(&ost - s_.Ost.data());
  if (!mux_.Push(std::move(item), Waiting())) RaiseFailure();
  WriteQueued();
}

void TStages::WriteQueued() {
  // The muxer has no thread of its own: waking one for every packet cost more than the
  // writing. Whoever hands it a packet writes what is queued, unless another stage is
  // writing already; that one sees the packet before it lets go, since it looks at the
  // queue again after letting go.
  for (;;) {
    std::unique_lock lock(muxMutex_, std::try_to_lock);
    if (!lock.owns_lock()) return;
    TPacketItem item;
    while (mux_.TryPop(item) > 0) MuxPacket(s_, s_.Ost[item.Stream], item.Packet.get());
    lock.unlock();
    if (mux_.Size() == 0) return;
  }
}

void TStages::WaitFor(const std::atomic<int> &count) {
  if (Waiting())
    WaitPumping([&] { return count == 0; });
  else
    while (count != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void TStages::WaitForThreads() {
  WaitFor(working_);
  for (auto &t : threads_)
    if (t.joinable()) t.join();
}

void TStages::Finish() {
  // Every stream has had its end: the picture and sound stages hand on what they hold
  // and end; what they queued for the muxer last is written here.
  WaitForThreads();
  if (!failed_) WriteQueued();
  mux_.Close();
  finished_ = true;
  if (failed_) RaiseFailure();
}

void TStages::DecodeLoop(TDecodeWork &w) {
  const TInputStream &ist = s_.Ist[w.Source];
  TDecodeItem item;
  while (w.In.Pop(item)) {
    s_.Engine.PauseGate.Pass();
    DecodeStage(s_, ist, w.Clock, item.Packet.get(), item.EndOfStream);
    if (item.EndOfStream) return;
  }
}

void TStages::PictureLoop(TPictureWork &w) {
  TCustomFFmpeg &e = s_.Engine;
  const TOptionState &o = e.Options();
  TFeed &feed = w.Feed;
  auto process = [&](AVFrame *frame) {
    {
      std::lock_guard lock(s_.HookMutex);
      PreProcessPicture(s_, feed, frame);
    }
    if (o.StartTime != 0 && feed.Pts < o.StartTime) return;
    for (int k : w.Outputs) DoVideoOut(s_, s_.Ost[k], feed, frame);
  };
  TFrameItem item;
  while (w.In.Pop(item)) {
    e.PauseGate.Pass();
    if (!item.Frame) {
      DrainDeinterlacer(s_, feed, process);
      for (int k : w.Outputs) {
        FlushVideoPath(s_, s_.Ost[k], feed);
        Push(encoders_[k]->In, TFrameItem{});
      }
      return;
    }
    feed.Pts = item.Pts;
    feed.Quality = item.Quality;
    if (!Deinterlace(s_, feed, item.Frame.get())) continue;
    process(item.Frame.get());
  }
}

void TStages::VideoEncodeLoop(TEncodeWork &w) {
  TCustomFFmpeg &e = s_.Engine;
  TOutputStream &ost = s_.Ost[w.Stream];
  AVCodecContext *enc = ost.Enc.get();
  int64_t nextPts = 0;
  TFrameItem item;
  while (w.In.Pop(item)) {
    e.PauseGate.Pass();
    AVFrame *picture = item.Frame.get();
    if (!picture) {
      ost.EncodePts = nextPts;
      EncodeAndWrite(s_, ost, nullptr);
      return;
    }
    // After a stop only what is already encoded goes into the file.
    if (e.StopRequested) continue;
    // A picture out of a filter text carries the pixel shape the text gave it.
    if (ost.Filter && picture->sample_aspect_ratio.num > 0 && picture->sample_aspect_ratio.den > 0 &&
        av_cmp_q(picture->sample_aspect_ratio, enc->sample_aspect_ratio) != 0)
      enc->sample_aspect_ratio = picture->sample_aspect_ratio;
    ost.EncodePts = picture->pts;
    // The preview shows what went into the file: only when the encoder gave bytes, with
    // the coded picture's time and the task's picture count.
    int64_t coded = AV_NOPTS_VALUE;
    if (EncodeAndWrite(s_, ost, picture, &coded)) {
      std::lock_guard lock(s_.PreviewMutex);
      PreviewPicture(s_, picture, coded != AV_NOPTS_VALUE ? coded : item.Pts, int(item.Number));
    }
    ost.EncodeSent++;
    nextPts = picture->pts + 1;
  }
}

void TStages::SoundLoop(TEncodeWork &w) {
  TOutputStream &ost = s_.Ost[w.Stream];
  TFrameItem item;
  while (w.In.Pop(item)) {
    s_.Engine.PauseGate.Pass();
    if (!item.Frame) {
      FlushAudio(s_, ost);
      return;
    }
    // After a stop only what is already encoded goes into the file.
    if (s_.Engine.StopRequested) continue;
    w.Feed.Pts = item.Pts;
    DoAudioOut(s_, ost, w.Feed, item.Frame.get());
  }
}
