// Opening an input file with the current options: forced format and decoders, program
// selection, stream information, the start position and the per-stream defaults that
// later outputs inherit. Not reading packets: that is the loop's.
#include "engine/transcode_state.h"
#include "media/ffutils.h"
#include "media/loader.h"
#include "media/network_watch.h"
#include "media/unicode_protocol.h"

namespace {


bool SelectProgram(AVFormatContext *ic, int programId) {
  bool found = false;
  // Everything is dropped first and the chosen program's streams are switched back on after. A
  // stream shared with another program therefore stays on, whichever program comes first, and
  // streams in no program stay off. If the id is not found, all streams are left dropped.
  for (unsigned i = 0; i < ic->nb_streams; ++i) ic->streams[i]->discard = AVDISCARD_ALL;
  for (unsigned p = 0; p < ic->nb_programs; ++p) {
    AVProgram *prog = ic->programs[p];
    if (prog->id == programId) {
      found = true;
      prog->discard = AVDISCARD_DEFAULT;
      for (unsigned k = 0; k < prog->nb_stream_indexes; ++k)
        ic->streams[prog->stream_index[k]]->discard = AVDISCARD_DEFAULT;
    } else {
      prog->discard = AVDISCARD_ALL;
    }
  }
  return found;
}

} // namespace

// Opens one file and adds it to the inputs only as the last fallible step, so a false return
// leaves the list as it was. Options meant for a single input are reset once used. Those reset
// early, such as the forced format, are spent even if a later step fails.
bool TCustomFFmpeg::OpenInput(const std::string &fileName) {
  TOptionState &o = options_;
  TTranscodeState &s = *state_;
  LastError.clear();
  if (int(s.Inputs.size()) >= MAX_FILES) {
    LastError = Format("max input files %d reached", MAX_FILES);
    return false;
  }
  try {
    const AVInputFormat *forced = nullptr;
    if (!o.FileFormat.empty()) {
      forced = ff.av_find_input_format(o.FileFormat.c_str());
      if (!forced) Fail(Format("Unknown input format: \"%s\"", o.FileFormat.c_str()));
      o.FileFormat.clear();
    }
    TFormatContextPtr fresh(ff.avformat_alloc_context());
    if (!fresh) Fail("avformat_alloc_context failed");
    AVFormatContext *ic = fresh.get();
    CopySetGenericOptions(o.Generic, o.Generic.Format(), ic, AV_OPT_FLAG_DECODING_PARAM);

    // Capture-style parameters only mean something to raw demuxers; they are passed as
    // demuxer options, which other demuxers ignore.
    AVDictionary *params = nullptr;
    // Holds the address of params rather than its value, because each av_dict_set may replace the
    // dictionary. Whatever is in it at the end is freed on every way out.
    std::unique_ptr<AVDictionary *, void (*)(AVDictionary **)> paramsOwner(
        &params, [](AVDictionary **d) { ff.av_dict_free(d); });
    // Zero or empty means the option was not given, so the demuxer keeps its own default.
    if (forced) {
      if (o.AudioSampleRate) ff.av_dict_set_int(&params, "sample_rate", o.AudioSampleRate, 0);
      if (o.AudioChannels) ff.av_dict_set_int(&params, "channels", o.AudioChannels, 0);
      if (o.FrameRate.num && o.FrameRate.den)
        ff.av_dict_set(&params, "framerate", Format("%d/%d", o.FrameRate.num, o.FrameRate.den).c_str(), 0);
      if (o.FrameWidth && o.FrameHeight)
        ff.av_dict_set(&params, "video_size", Format("%dx%d", o.FrameWidth, o.FrameHeight).c_str(), 0);
      if (o.FramePixFmt != AV_PIX_FMT_NONE)
        ff.av_dict_set(&params, "pixel_format", ff.av_get_pix_fmt_name(o.FramePixFmt), 0);
      if (!o.VideoStandard.empty()) ff.av_dict_set(&params, "standard", o.VideoStandard.c_str(), 0);
      if (o.VideoChannel) ff.av_dict_set_int(&params, "channel", o.VideoChannel, 0);
    }

    // Without a codec table for the type the normal level, 0, applies. That is above the
    // experimental level of -2, so FindCodecByName refuses an experimental decoder.
    auto strictOf = [&](AVMediaType t) {
      AVCodecContext *table = o.Generic.Codec(t);
      return table ? table->strict_std_compliance : FF_COMPLIANCE_NORMAL;
    };
    // Names are resolved before the file is opened, so a mistyped decoder fails early. An empty
    // name gives null, which means no decoder is forced.
    const AVCodec *vdec = FindCodecByName(o.VideoCodecName, AVMEDIA_TYPE_VIDEO, false, strictOf(AVMEDIA_TYPE_VIDEO));
    const AVCodec *adec = FindCodecByName(o.AudioCodecName, AVMEDIA_TYPE_AUDIO, false, strictOf(AVMEDIA_TYPE_AUDIO));
    const AVCodec *sdec =
        FindCodecByName(o.SubtitleCodecName, AVMEDIA_TYPE_SUBTITLE, false, strictOf(AVMEDIA_TYPE_SUBTITLE));
    // Takes precedence over a video decoder given by name.
    if (o.PgmyuvInput) vdec = ff.avcodec_find_decoder(AV_CODEC_ID_PGMYUV);
    if (vdec) ic->video_codec_id = vdec->id;
    if (adec) ic->audio_codec_id = adec->id;
    if (sdec) ic->subtitle_codec_id = sdec->id;
    ic->flags |= AVFMT_FLAG_NONBLOCK;

    // Ownership is given up before the call, which receives the pointer by address and can change
    // it. It is taken up again by in only after success.
    AVFormatContext *raw = fresh.release();
    int err = OpenLibraryInput(&raw, fileName, forced, &params, true);
    if (err < 0) {
      LastError = FileErrorText(fileName, err);
      return false;
    }
    TLibraryInputPtr in(raw);
    ic = raw;

    // Done before the stream search so that the discard marks are already in place when streams
    // are probed. The id is reset before the check, so a missing program does not carry over to
    // the next file. An id of 0 selects nothing.
    if (o.ProgramId) {
      bool found = SelectProgram(ic, o.ProgramId);
      o.ProgramId = 0;
      if (!found) {
        LastError = "Specified program id not found";
        return false;
      }
    }

    {
      // The search may open decoders, hence the codec lock. The inner block releases it before
      // anything else runs.
      TCodecLockGuard lock(CodecLock());
      err = ff.avformat_find_stream_info(ic, nullptr);
    }
    // A stalled network read ends the search early and may still count as success.
    if (NetworkInputTimedOut(ic)) {
      LastError = FileErrorText(fileName, AVERROR(ETIMEDOUT));
      return false;
    }
    // With Verbose below zero a failed search is not an error, and opening goes on with whatever
    // was found.
    if (err < 0 && o.Verbose >= 0) {
      LastError = Format("%s: could not find codec parameters", fileName.c_str());
      EngineLog(this, llVerbose, "%s", LastError.c_str());
      return false;
    }

    // Start times are relative to the file's own first timestamp, in microseconds. With StartTime
    // 10000000 and a file starting at 1400000, target is 11400000, and without a timestamp offset
    // TsOffset becomes -11400000, which puts that point at 0. The target is needed even without a
    // seek, to cancel the file's own start.
    int64_t target = o.StartTime;
    if (ic->start_time != AV_NOPTS_VALUE) target += ic->start_time;
    if (o.StartTime != 0) {
      // Stream -1 means target is in AV_TIME_BASE units, and the backward flag picks a point at or
      // before it. A failed seek is only logged.
      if (ff.av_seek_frame(ic, -1, target, AVSEEK_FLAG_BACKWARD) < 0 && o.Verbose > 0)
        EngineLog(this, llVerbose, "%s: could not seek to position %0.3f", fileName.c_str(),
                  double(target) / AV_TIME_BASE);
    }
    o.StartTime = 0;

    TInputFile file;
    file.FileName = fileName;
    file.ForcedDecoders.assign(ic->nb_streams, nullptr);
    // Each stream overwrites the defaults of its type, so with several video or audio streams the
    // last one counts. Disabled streams still set them.
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
      AVStream *st = ic->streams[i];
      AVCodecParameters *par = st->codecpar;
      switch (par->codec_type) {
      case AVMEDIA_TYPE_VIDEO: {
        o.FrameWidth = par->width;
        o.FrameHeight = par->height;
        AVRational sar = st->sample_aspect_ratio.num ? st->sample_aspect_ratio : par->sample_aspect_ratio;
        if (par->width && par->height) {
          double ratio = double(par->width) / par->height;
          // The display ratio is the pixel ratio times the picture's: 720x576 with 16:15 pixels
          // gives 1.25 * 1.0667, about 1.333. An unknown pixel ratio counts as square and leaves
          // 1.25.
          o.FrameAspectRatio = sar.num ? av_q2d(sar) * ratio : ratio;
        } else {
          o.FrameAspectRatio = 4.0 / 3.0;
        }
        o.FramePixFmt = par->format < 0 ? AVPixelFormat(0) : AVPixelFormat(par->format);
        AVRational codecRate = st->avg_frame_rate;
        // Compares values, not terms, so 50/2 and 25/1 count as equal. This only logs; the rate
        // taken over below is r_frame_rate.
        if (codecRate.num && st->r_frame_rate.num && av_cmp_q(codecRate, st->r_frame_rate) != 0 &&
            o.Verbose >= 0)
          EngineLog(this, llInfo,
                    "Seems stream %d codec frame rate differs from container frame rate: %2.2f (%d/%d) -> "
                    "%2.2f (%d/%d)",
                    int(i), av_q2d(codecRate), codecRate.num, codecRate.den, av_q2d(st->r_frame_rate),
                    st->r_frame_rate.num, st->r_frame_rate.den);
        o.FrameRate = st->r_frame_rate;
        file.ForcedDecoders[i] = vdec;
        // Disabling wins over a discard level, which is looked at only when video is on.
        if (o.VideoDisable)
          st->discard = AVDISCARD_ALL;
        else if (o.VideoDiscard)
          st->discard = AVDiscard(o.VideoDiscard);
        break;
      }
      case AVMEDIA_TYPE_AUDIO:
        // An unknown channel count or rate leaves the earlier setting alone, while the sample
        // format is always taken over.
        if (par->ch_layout.nb_channels) o.AudioChannels = par->ch_layout.nb_channels;
        if (par->sample_rate) o.AudioSampleRate = par->sample_rate;
        o.AudioSampleFmt = AVSampleFormat(par->format);
        file.ForcedDecoders[i] = adec;
        if (o.AudioDisable) st->discard = AVDISCARD_ALL;
        break;
      case AVMEDIA_TYPE_SUBTITLE:
        file.ForcedDecoders[i] = sdec;
        if (o.SubtitleDisable) st->discard = AVDISCARD_ALL;
        break;
      case AVMEDIA_TYPE_DATA:
      case AVMEDIA_TYPE_ATTACHMENT:
        break;
      default:
        // Also reached by a stream of unknown type, which makes the whole file fail.
        Fail("invalid codec_type");
      }
    }

    if (ic->duration != AV_NOPTS_VALUE && ic->duration > s.TotalDuration) s.TotalDuration = ic->duration;

    file.InputOffset = o.InputTsOffset;
    file.SeekTarget = target;
    // Until the run decides (copyts may still be set for the output), the start is time 0.
    file.TsOffset = o.InputTsOffset - target;
    // The position the file is about to get, so it must be read before push_back; it picks the row
    // of timestamp scales.
    int index = int(s.Inputs.size());
    for (int k = 0; k < MAX_STREAMS; ++k) file.TsScale[k] = o.TimestampScale[index][k];
    if (o.Verbose >= 0) ff.av_dump_format(ic, index, fileName.c_str(), 0);
    file.Ctx = std::move(in);
    // Until the run, the input needs what was read from it, not the file: a task waiting
    // its turn holds no file handle, so that a long list stays within the process's limit.
    SuspendLibraryInput(file.Ctx.get());
    s.Inputs.push_back(std::move(file));

    // These are cleared only on success, so that they do not apply to the next file as well.
    o.VideoChannel = 0;
    o.VideoCodecName.clear();
    o.AudioCodecName.clear();
    o.SubtitleCodecName.clear();
    return true;
  } catch (const std::exception &e) {
    LastError = e.what();
    return false;
  }
}
