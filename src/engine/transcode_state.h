// The per-task media state the transcoder's stages share: open files, stream records,
// counters and the entry points of each stage. Not a public interface of the engine.
#pragma once

#include "engine/bsf.h"
#include "engine/ffmpeg_exception.h"
#include "engine/transcoder.h"
#include "engine/previewer.h"
#include "engine/text.h"
#include "media/ffapi.h"
#include "media/ffowners.h"
#include "media/framebitmap.h"
#include "media/logger.h"
#include "media/picture_pool.h"
#include "media/unicode_protocol.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

inline constexpr int kQpBuckets = 52;
// Quality units per quantiser step of the libraries (FF_QP2LAMBDA).
inline constexpr int kQp2Lambda = 118;

// A figure one stage moves on while others read it during the run (progress, limits, the
// input's choice): atomic, yet copyable so that the stream tables can grow while they
// are set up, before any stage runs.
template <class T> class TSharedValue {
public:
  TSharedValue(T v = T()) : v_(v) {}
  TSharedValue(const TSharedValue &o) : v_(T(o)) {}
  TSharedValue &operator=(const TSharedValue &o) { return *this = T(o); }
  TSharedValue &operator=(T v) {
    v_.store(v, std::memory_order_relaxed);
    return *this;
  }
  operator T() const { return v_.load(std::memory_order_relaxed); }
  TSharedValue &operator+=(T d) {
    v_.fetch_add(d, std::memory_order_relaxed);
    return *this;
  }
  TSharedValue &operator++() { return *this += 1; }
  void operator++(int) { *this += 1; }

private:
  std::atomic<T> v_;
};

struct FileClose {
  void operator()(FILE *f) const { fclose(f); }
};
using TFilePtr = std::unique_ptr<FILE, FileClose>;

struct TInputFile {
  TLibraryInputPtr Ctx;
  std::string FileName;
  int64_t TsOffset = 0;      // microseconds added to every packet
  int64_t InputOffset = 0;   // "itsoffset" when the input was opened
  int64_t SeekTarget = 0;    // where reading started, microseconds
  int FirstStream = 0;  // index of its first record in the input stream table
  bool Eof = false;
  bool NoPacket = false;
  // "loop_input": the end of the latest packet (microseconds, offset applied), and
  // whether the current turn through the file read anything.
  int64_t ReadEnd = AV_NOPTS_VALUE;
  bool ReadThisTurn = false;
  // Per stream: decoder forced by name, or none.
  std::vector<const AVCodec *> ForcedDecoders;
  double TsScale[MAX_STREAMS] = {};
};

struct TInputStream {
  int File = 0;
  int Index = 0;
  AVStream *St = nullptr;
  bool Discard = true; // until some output stream takes it
  bool DecodingNeeded = false;
  // The decoder's pictures (video decoders that take buffers from their host); declared
  // before the decoder, which may ask for a picture until it is freed.
  std::unique_ptr<TPicturePool> DecodedPictures;
  TCodecContextPtr Dec;
  bool DecoderOpen = false;
  // The reading's clock of the stream (microseconds): the packet in hand and where the
  // next is expected, where an undated packet is placed. A decoding stage keeps the
  // decoded frames' clock apart, which lags behind the reading by the decoder's delay.
  int64_t NextPts = AV_NOPTS_VALUE;
  int64_t Pts = 0;
  int64_t WallStart = 0; // rate emulation
  bool PastRecordingTime = false;
  bool MultiFrameWarned = false;
  int64_t Reorder = 0; // microseconds a presentation time runs ahead of its decode time
  AVMediaType Type() const { return St->codecpar->codec_type; }
};

// What a picture or sound stage knows of the input stream that feeds it: which stream it
// is, and the clock of the frame in hand. Each stage keeps its own, apart from the
// input's, so that no stage reads a clock another thread moves on.
struct TFeed {
  int File = 0;
  int Index = 0;
  const AVStream *St = nullptr;
  int64_t Pts = 0;     // of the frame in hand, microseconds
  int64_t NextPts = AV_NOPTS_VALUE; // decoding: where the next frame is expected
  int Quality = 0;     // of the picture in hand, as decoded
  int64_t Frames = 0;  // pictures taken in (the hook numbers them from 1)
  bool IsStart = true; // sound: no block placed yet
  std::shared_ptr<struct TDeinterlacer> Deinterlacer; // with deinterlacing on
};

struct TOutputFile {
  TLibraryOutputPtr Ctx;
  std::string FileName; // as the user gave it
  bool HeaderWritten = false;
  bool Created = false;  // this run created the file (it is ours to remove)
  TSharedValue<int64_t> Packets = 0; // packets the muxer took
  TSharedValue<int64_t> Written = 0; // bytes handed to the file so far (the muxer's position)
  // What the file holds at least once the muxer has written all it was given: the header and
  // every packet handed to the muxer, those it still holds to interleave them included.
  TSharedValue<int64_t> Handed = 0;
};

// The sound a resampler was made for.
struct TResamplerInput {
  int Rate = 0, Format = -1, Channels = 0;
  AVChannelOrder Order = AV_CHANNEL_ORDER_UNSPEC;
  uint64_t Mask = 0;
};

struct TOutputStream {
  int File = 0;
  int Index = 0;
  AVStream *St = nullptr;
  AVMediaType Type = AVMEDIA_TYPE_UNKNOWN;
  bool Copy = false;
  bool LocalHeaders = false; // copied pictures: key pictures carry the stream headers ("vglobal" 2)
  int Source = -1; // input stream table index
  int Sync = -1;
  bool EncodingNeeded = false;
  TCodecContextPtr Enc; // settings gathered at creation, opened at set-up
  const AVCodec *Encoder = nullptr;
  bool EncoderOpen = false;
  TBsfChain BsfChain;
  std::unique_ptr<TBsfStream> Bsf;
  AVRational SrcTb{0, 1}; // time base of the packets we hand to the filters/muxer
  // Frames (video, in encoder ticks) or samples (audio) handed to the encoder.
  int64_t FrameNumber = 0;
  TSharedValue<int64_t> FramesWritten = 0;  // frames handed on (limits and sync count these)
  TSharedValue<int64_t> PacketsWritten = 0; // packets in the file (progress counts these)
  TSharedValue<int64_t> MuxEnd = AV_NOPTS_VALUE; // end of the last written packet, stream time base
  // End of the last packet handed to the muxer, microseconds: a stop puts everything up
  // to here into the file, though the muxer's stage may not have written it yet.
  TSharedValue<int64_t> HandedEnd = AV_NOPTS_VALUE;
  // The encoding stage's own count of pictures it sent, and the time of the one in hand
  // (encoder ticks), for the statistics file.
  int64_t EncodeSent = 0;
  int64_t EncodePts = 0;
  bool Anchored = false;            // audio: frame counter placed by a block's time
  // video
  std::shared_ptr<struct TVideoFilter> Filter; // with a filter text only
  TSwsPtr Sws;
  TFramePtr Scaled;
  TPicturePool ScaledPictures; // the scaler's pictures; the picture stage's own
  int SrcW = 0, SrcH = 0;
  // Crop bands in force (top, bottom, left, right) and the input size they were given
  // for: a new input size gets bands in proportion.
  int Crop[4] = {};
  int InitialW = 0, InitialH = 0;
  AVPixelFormat SrcFmt = AV_PIX_FMT_NONE;
  TSharedValue<float> LastQuality = 0; // of the last coded picture, quality units
  TSharedValue<uint64_t> LastErrors[3] = {}; // of the last coded picture: squared error per plane (Y, U, V)
  // audio
  TSwrPtr Swr;
  TResamplerInput SwrIn;
  TAudioFifoPtr Fifo;
  // two-pass
  TFilePtr PassLog;
  std::string PassStats;
  bool Eof = false;
};

struct TTranscodeState {
  explicit TTranscodeState(TCustomFFmpeg &owner) : Engine(owner) {}
  TCustomFFmpeg &Engine;
  std::vector<TInputFile> Inputs;
  std::vector<TInputStream> Ist;
  std::vector<TOutputFile> Outputs;
  std::vector<TOutputStream> Ost; // in output order (file, then stream)
  int64_t TotalDuration = -1;
  bool Joined = false;
  std::string SubtitleBuf;

  // counters for the final report
  TSharedValue<int64_t> VideoSize = 0, AudioSize = 0, ExtraSize = 0;
  TSharedValue<int64_t> DupFrames = 0, DropFrames = 0;
  TSharedValue<bool> DupDropFlag = false;
  int64_t RunStart = 0;
  int QpHistogram[kQpBuckets] = {};
  int64_t LastReport = 0;

  // The stages of the run while it goes (stages.h); null outside the packet loop.
  class TStages *Stages = nullptr;

  // video path: hook and preview pictures. Each has its lock: two pictures streams of one
  // run would reach them from two threads.
  std::mutex HookMutex, PreviewMutex, StatsMutex;
  FrameBitmapConverter HookConv, PreviewConv;
  TPicturePool DrawnPictures; // what the hook or the plug-ins drew, as pictures; under HookMutex
  std::vector<uint8_t> PictureBand; // a band of a picture's rows as 24-bit BGR; under HookMutex
  TPreviewWindow PreviewWindow;
  int64_t LastPreview = 0;
  TFilePtr VStatsFile; // "vstats": opened on the first encoded picture
  bool PluginsOff = false; // a hook asked to stop: neither it nor the plug-ins run again
};

// Logging with the engine as sender.
void EngineLog(const TCustomFFmpeg *engine, TLogLevel level, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));
[[noreturn]] void Fail(const std::string &message);
// The words for a library error code; codes the shared table does not know (a full
// disk, say) get the library's own words rather than a bare number.
std::string CauseText(int err);
// name + ": " + CauseText(err).
std::string FileErrorText(const std::string &name, int err);

// Codec lookup by name (codec_lookup.cpp): null for an empty name; raises the lookup's
// message otherwise. `strict` is the compliance level in force.
const AVCodec *FindCodecByName(const std::string &name, AVMediaType type, bool encoder, int strict);

// Format choices for a new encoder (output.cpp).
void ChooseSampleFormat(const AVCodec *codec, AVCodecContext *enc);
void ChooseSampleRate(const TCustomFFmpeg *engine, const AVCodec *codec, AVCodecContext *enc);
void ChoosePixelFormat(const AVCodec *codec, AVCodecContext *enc);

// Set-up (setup.cpp), the loop (loop.cpp), the paths (audio.cpp, video.cpp, loop.cpp for
// subtitles) and reporting (progress.cpp).
void TranscodeSetup(TTranscodeState &s);
// Creates every output's file, just before the headers go in (output.cpp).
void OpenOutputFiles(TTranscodeState &s);
void TranscodeLoop(TTranscodeState &s);
void LogStreamMapping(TTranscodeState &s);
void CloseEncoders(TTranscodeState &s);
void CloseDecoders(TTranscodeState &s);

// Hands one packet (in ost.SrcTb) to the filters and the muxer; takes its contents.
// While the stages run, the packet goes to the muxer's queue; the muxer's stage writes it
// with MuxPacket.
void WritePacket(TTranscodeState &s, TOutputStream &ost, AVPacket *pkt);
void MuxPacket(TTranscodeState &s, TOutputStream &ost, AVPacket *pkt);
// Sends one frame (nullptr flushes) to the encoder and writes every packet it returns.
// True when a packet came out; `codedTime` then holds the last one's time (microseconds,
// AV_NOPTS_VALUE when it has none).
bool EncodeAndWrite(TTranscodeState &s, TOutputStream &ost, AVFrame *frame, int64_t *codedTime = nullptr);

// Pictures and sound are decoded by a stage of their own; subtitles as they are read.
inline bool DecodedByStage(const TInputStream &ist) {
  return ist.DecodingNeeded && (ist.Type() == AVMEDIA_TYPE_VIDEO || ist.Type() == AVMEDIA_TYPE_AUDIO);
}

// The decoding stage of a picture or sound stream (loop.cpp): one packet, or none
// (nullptr) to hand out what the decoder holds, then either end the stream for the stages
// it feeds (`endOfStream`) or start afresh (a looped input's next turn). Decoded frames go
// on to the stages with `clock`, the decoder's own clock of the stream.
void DecodeStage(TTranscodeState &s, const TInputStream &ist, TFeed &clock, const AVPacket *pkt,
                 bool endOfStream);

void AudioSetup(TTranscodeState &s, TOutputStream &ost);
void DoAudioOut(TTranscodeState &s, TOutputStream &ost, TFeed &ist, AVFrame *frame);
void FlushAudio(TTranscodeState &s, TOutputStream &ost);
void VideoSetup(TTranscodeState &s, TOutputStream &ost);
void DoVideoOut(TTranscodeState &s, TOutputStream &ost, TFeed &ist, AVFrame *frame);
// The hook, the plug-ins or the task's picture rows change on a decoded picture; the last one
// only when it is not the decoding stage's.
void PreProcessPicture(TTranscodeState &s, TFeed &ist, AVFrame *frame);
// Whether the task's picture rows change is made on the decoding stage, on each picture as the
// decoder hands it on; with deinterlacing on it is the picture work's, after the deinterlacing.
bool RowsChangedOnDecoding(const TCustomFFmpeg &e);
// The task's picture rows change (the engine's PictureRows, which must be set) on one picture,
// under HookMutex; a failure is logged and leaves the picture as it was (video.cpp).
void ChangePictureRows(TTranscodeState &s, AVFrame *frame);
// The encoder's input picture to the preview window or the preview-bitmap event, at most
// once per preview interval (video.cpp).
void PreviewPicture(TTranscodeState &s, const AVFrame *picture, int64_t pts, int frameNumber);

// Progress report for the input just read; -1 for the final report.
void PrintReport(TTranscodeState &s, int inputIndex, bool final);
int64_t OutputFileSize(const TOutputFile &of);

inline int64_t ToMicros(int64_t ts, AVRational tb) { return ff.av_rescale_q(ts, tb, AVRational{1, AV_TIME_BASE}); }
inline int64_t FromMicros(int64_t us, AVRational tb) { return ff.av_rescale_q(us, AVRational{1, AV_TIME_BASE}, tb); }
