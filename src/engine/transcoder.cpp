// The engine object of a task: its life cycle, the guarded run and what the option
// dispatcher asks of it. The stages themselves live in input, output, setup, loop,
// audio, video and progress.
#include "engine/transcoder.h"

#include "engine/transcode_state.h"
#include "media/ffutils.h"
#include "media/loader.h"

#include <cstdarg>

void EngineLog(const TCustomFFmpeg *engine, TLogLevel level, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const std::string text = FormatV(fmt, ap);
  va_end(ap);
  FFLogger().Log(engine, level, text);
}

void Fail(const std::string &message) { throw FFmpegException(message); }

std::string CauseText(int err) {
  std::string text = ErrorMessage(err);
  // This prefix marks a code the shared table has no words for. If the library has none either,
  // the numbered text stays.
  if (text.rfind("Error number ", 0) == 0) {
    char buf[256];
    if (ff.av_strerror(err, buf, sizeof buf) == 0) text = buf;
  }
  return text;
}

std::string FileErrorText(const std::string &name, int err) { return name + ": " + CauseText(err); }

// The state keeps a reference to this engine, still under construction here, and only stores it.
TCustomFFmpeg::TCustomFFmpeg() : state_(std::make_unique<TTranscodeState>(*this)) {}

TCustomFFmpeg::~TCustomFFmpeg() {
  // An exception leaving a destructor would end the program, so a failed release is only logged.
  try {
    Release();
  } catch (const std::exception &e) {
    FFLogger().Log(this, llQuiet, e.what());
  }
}

void TCustomFFmpeg::Reset() {
  Release();
  state_ = std::make_unique<TTranscodeState>(*this);
  options_.Reset();
  // Without the libraries loaded, the generic options stay as the reset above left them.
  if (FFLoader().LibsLoaded(ConverterLibs) && !options_.Generic.Allocated())
    options_.Generic.Reset(options_.SwsFlags);
  LastError.clear();
  StopRequested = false;
  Finished = false;
}

int TCustomFFmpeg::InputCount() const { return int(state_->Inputs.size()); }
int TCustomFFmpeg::OutputCount() const { return int(state_->Outputs.size()); }
int64_t TCustomFFmpeg::TotalDuration() const { return state_->TotalDuration; }
void TCustomFFmpeg::SetTotalDuration(int64_t us) { state_->TotalDuration = us; }

// One entry per video stream, not per file, in input order: a file with two video streams followed
// by one with a single stream gives three rates.
std::vector<AVRational> TCustomFFmpeg::InputVideoFrameRates() const {
  std::vector<AVRational> rates;
  for (const auto &in : state_->Inputs)
    for (unsigned i = 0; i < in.Ctx->nb_streams; ++i)
      if (in.Ctx->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
        rates.push_back(in.Ctx->streams[i]->r_frame_rate);
  return rates;
}

void TCustomFFmpeg::NewStream(AVMediaType type) {
  switch (type) {
  case AVMEDIA_TYPE_VIDEO: NewVideoStream(); break;
  case AVMEDIA_TYPE_AUDIO: NewAudioStream(); break;
  case AVMEDIA_TYPE_SUBTITLE: NewSubtitleStream(); break;
  default: Fail("invalid codec_type");
  }
}

// A format named in the options wins over the last output's container. A name the library does not
// know gives AV_CODEC_ID_NONE, without falling back to that container.
AVCodecID TCustomFFmpeg::DefaultEncoder(AVMediaType type) const {
  const AVOutputFormat *fmt = nullptr;
  if (!options_.FileFormat.empty())
    fmt = ff.av_guess_format(options_.FileFormat.c_str(), nullptr, nullptr);
  else if (!state_->Outputs.empty())
    fmt = state_->Outputs.back().Ctx->oformat;
  if (!fmt) return AV_CODEC_ID_NONE;
  return ff.av_guess_codec(fmt, nullptr, nullptr, nullptr, type);
}

void TCustomFFmpeg::Transcode() {
  TranscodeSetup(*state_);
  // Stopped during the set-up: nothing was read, nothing is worth a trailer.
  if (StopRequested) return;
  TranscodeLoop(*state_);
}

void TCustomFFmpeg::CloseCodecs() {
  CloseEncoders(*state_);
  CloseDecoders(*state_);
}

TRunResult TCustomFFmpeg::Run() {
  TRunResult result;
  Finished = false;
  // Runs one step and turns its exception into a result, so the steps after it still run. Every
  // failure is logged, but only the first becomes ErrorMessage: if the conversion throws "A" and
  // the release throws "B", the host gets "A".
  auto guarded = [&](auto &&step) {
    try {
      step();
    } catch (const std::exception &e) {
      FFLogger().Log(this, llQuiet, e.what());
      if (!result.Failed) result.ErrorMessage = e.what();
      result.Failed = true;
    }
  };
  guarded([&] { Transcode(); });
  // Codecs are closed before Release, while the stream tables that hold them still exist.
  guarded([&] { CloseCodecs(); });
  guarded([&] { Release(); });
  // A failure while closing or releasing also counts: the run is then reported as failed, even if
  // the conversion itself had finished.
  result.Finished = Finished && !result.Failed;
  return result;
}
