// The stages a run's work passes through and the threads they run on: the input (reading,
// stream copy and subtitles, on the task's own thread), the decoding of each decoded
// picture or sound stream, the picture work of each decoded picture stream (deinterlacing,
// the hook, crop, scale or the filter graph, frame-rate sync), the encoding of each output
// stream (for sound with its conversion and framing), and the muxer, which has no thread:
// the stage that queues a packet for it writes the queue under the muxer's lock. Stages meet
// only through bounded queues of frames and packets, so every stage runs beside the others
// and memory stays flat. Not what each stage does to a frame: the loop, the video and the
// audio paths do that.
#pragma once

#include "engine/transcode_state.h"
#include "media/bounded_queue.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// A decoded picture or block of sound on its way, with the clock it came with. An item
// without a frame ends its stream.
struct TFrameItem {
  TFramePtr Frame;
  int64_t Pts = 0;     // microseconds
  int Quality = 0;     // a picture's quality as decoded
  int64_t Number = 0;  // a picture's count at the hook (its preview names it)
};

// A packet for the file, for output stream `Stream` (index into the stream table).
struct TPacketItem {
  TPacketPtr Packet;
  int Stream = -1;
};

// A read packet for a decoder, or without one the end of what it is given: of a looped
// input's turn (it hands out what it holds and starts afresh) or of the stream.
struct TDecodeItem {
  TPacketPtr Packet;
  bool EndOfStream = false;
};

class TStages {
public:
  explicit TStages(TTranscodeState &s);
  // Ends whatever still runs (dropping what is queued) and waits for every thread.
  ~TStages();
  TStages(const TStages &) = delete;
  TStages &operator=(const TStages &) = delete;

  // Starts the decoding of every decoded picture or sound stream, the picture work of every
  // decoded picture stream and the encoding of every encoded output stream, each on its
  // own thread.
  void Start();

  // The input side, on the task's thread: a read packet of `ist` for its decoder (a
  // reference is taken; the caller keeps its packet), or none (nullptr) for the end of the
  // stream; and the end of a looped input's turn. Raise the first failure of any stage
  // when the stages have ended on it.
  void Decode(const TInputStream &ist, const AVPacket *pkt);
  void DrainDecoder(const TInputStream &ist);

  // From the decoding: a decoded frame of `ist`, with the decoder's clock, goes to every
  // stage it feeds (the stages take references; the caller keeps its frame); and the end
  // of the stream.
  void Deliver(const TInputStream &ist, const TFeed &clock, const AVFrame *frame);
  void EndOfStream(const TInputStream &ist);

  // From any stage: a packet for the muxer; takes its contents. The packet may be written
  // by this call or by another stage's.
  void Mux(const TOutputStream &ost, AVPacket *pkt);
  // From the picture work: a picture ready for the encoder of `ost`; takes it.
  void Encode(const TOutputStream &ost, TFramePtr picture, int64_t pts, int64_t number);

  // Waits until every stage has handed on what it holds and ended (each stream must have
  // had its end), then until the muxer has written everything. Raises the first failure.
  void Finish();
  // True once a stage failed: the input should stop reading.
  bool Failed() const { return failed_; }

private:
  struct TDecodeWork;
  struct TPictureWork;
  struct TEncodeWork;

  // Runs a stage's body on a thread of its own; a failure there ends every stage.
  void Run(std::function<void()> body);
  void Guarded(const std::function<void()> &body);
  void Fail(const std::string &message);
  void AbortQueues();
  [[noreturn]] void RaiseFailure();
  // What the calling thread does between short waits on a queue (nothing off the task's
  // thread).
  std::function<void()> Waiting() const;
  void Push(TBoundedQueue<TFrameItem> &queue, TFrameItem item);
  void WaitFor(const std::atomic<int> &count);
  void WaitForThreads();
  void WriteQueued();

  void PushDecode(const TInputStream &ist, TDecodeItem item);
  void DecodeLoop(TDecodeWork &w);
  void PictureLoop(TPictureWork &w);
  void VideoEncodeLoop(TEncodeWork &w);
  void SoundLoop(TEncodeWork &w);

  TTranscodeState &s_;
  // The task's thread waits on full queues and for the end: when that thread is the
  // user-interface thread (a task run in the caller's thread), it keeps serving events so
  // that the stages' calls into it are answered.
  std::thread::id inputThread_;
  std::function<void()> whileWaiting_;
  std::vector<std::unique_ptr<TDecodeWork>> decoders_;  // by input stream, null where none
  std::vector<std::unique_ptr<TPictureWork>> pictures_; // by input stream, null where none
  std::vector<std::unique_ptr<TEncodeWork>> encoders_;  // by output stream, null where none
  TBoundedQueue<TPacketItem> mux_;
  std::mutex muxMutex_; // held by the one stage writing the queued packets
  std::vector<std::thread> threads_; // decoding, picture work and encoding
  std::atomic<int> working_{0}; // stage threads still running
  std::mutex failMutex_;
  std::string failure_;
  std::atomic<bool> failed_{false};
  bool finished_ = false;
};

// Raised inside a stage whose queue was ended by another's failure: that failure is the
// one reported.
class TStagesEnded : public std::runtime_error {
public:
  TStagesEnded() : std::runtime_error("the run's stages ended") {}
};
