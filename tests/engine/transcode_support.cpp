// Driving one engine without the component, and reading back what it wrote.
// Not a test itself.
#include "transcode_support.h"

#include "media/loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <unistd.h>

namespace ts {

// The pointer leads into Streams, so it is good only while the summary lives and the vector is
// left alone. It is null when there is no stream of that type, which callers check before they use
// it.
const StreamSummary *FileSummary::First(AVMediaType type) const {
  for (const auto &s : Streams)
    if (s.Type == type) return &s;
  return nullptr;
}

namespace {

// An empty key together with the ignore-suffix flag matches every entry, and passing the last
// entry back in moves on to the next. Keys that differ only in case become one, and the later
// value wins.
std::map<std::string, std::string> ToMap(const AVDictionary *d) {
  std::map<std::string, std::string> m;
  const AVDictionaryEntry *e = nullptr;
  // Containers spell keys in their own case ("TITLE", "title"): compare in lower case.
  while ((e = ff.av_dict_get(d, "", e, AV_DICT_IGNORE_SUFFIX))) {
    std::string key = e->key;
    // tolower is undefined for negative values, which a plain char can hold for bytes above 127;
    // hence the unsigned parameter.
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
    m[key] = e->value;
  }
  return m;
}

} // namespace

// The conversion libraries, loaded once per process.
void EnsureLibs() {
  // The result is kept, so after a failed load each later call fails too, without another attempt.
  // The assertion returns from this function only, not from its caller.
  static bool loaded = FFLoader().LoadLibs(ConverterLibs);
  ASSERT_TRUE(loaded) << FFLoader().LastError();
}

FileSummary Inspect(const std::string &path) {
  FileSummary out;
  EnsureLibs();
  AVFormatContext *ic = nullptr;
  // A file that cannot be opened marks the test as failed and gives an empty summary. Callers must
  // therefore expect First to return null.
  if (ff.avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0) {
    ADD_FAILURE() << "cannot open " << path;
    return out;
  }
  ff.avformat_find_stream_info(ic, nullptr);
  // The container's duration is in microseconds; an unknown one becomes 0.
  out.Duration = ic->duration == AV_NOPTS_VALUE ? 0 : ic->duration / 1e6;
  out.Metadata = ToMap(ic->metadata);
  for (unsigned i = 0; i < ic->nb_chapters; ++i) {
    const AVChapter *c = ic->chapters[i];
    // Chapter times are counted in units of the chapter's own time base: 1500 at 1/1000 becomes
    // 1.5 s.
    out.Chapters.push_back({c->start * av_q2d(c->time_base), c->end * av_q2d(c->time_base)});
    const AVDictionaryEntry *t = ff.av_dict_get(c->metadata, "title", nullptr, 0);
    out.ChapterTitles.push_back(t ? t->value : "");
  }
  std::vector<int64_t> lastTs(ic->nb_streams, AV_NOPTS_VALUE);
  std::vector<bool> seen(ic->nb_streams, false);
  for (unsigned i = 0; i < ic->nb_streams; ++i) {
    StreamSummary s;
    const AVCodecParameters *par = ic->streams[i]->codecpar;
    s.Type = par->codec_type;
    s.Codec = par->codec_id;
    s.Width = par->width;
    s.Height = par->height;
    s.SampleRate = par->sample_rate;
    s.Channels = par->ch_layout.nb_channels;
    s.Metadata = ToMap(ic->streams[i]->metadata);
    out.Streams.push_back(s);
  }
  AVPacket *pkt = ff.av_packet_alloc();
  while (ff.av_read_frame(ic, pkt) >= 0) {
    StreamSummary &s = out.Streams[pkt->stream_index];
    AVRational tb = ic->streams[pkt->stream_index]->time_base;
    s.Packets++;
    s.Bytes += pkt->size;
    if (pkt->flags & AV_PKT_FLAG_KEY) s.KeyPackets++;
    // Some containers give only a decoding time, which then stands in for the presentation time.
    int64_t t = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
    if (t != AV_NOPTS_VALUE) {
      double sec = t * av_q2d(tb);
      // Packets arrive in decoding order, so the first one read need not be shown first: the
      // smallest time is kept. Without seen, the initial value of FirstPts would take part in the
      // comparison.
      if (!seen[pkt->stream_index] || sec < s.FirstPts) s.FirstPts = sec;
      seen[pkt->stream_index] = true;
      // The end includes the duration of the packet: one at 1.96 s lasting 0.04 s ends at 2.0 s. A
      // negative duration counts as 0.
      s.End = std::max(s.End, sec + std::max<int64_t>(pkt->duration, 0) * av_q2d(tb));
      int64_t &last = lastTs[pkt->stream_index];
      if (pkt->dts != AV_NOPTS_VALUE) {
        // The gap is measured within one stream and needs two decoding times. At a time base of
        // 1/25, a step from 2 to 5 gives 0.12 s.
        if (last != AV_NOPTS_VALUE) s.MaxDtsGap = std::max(s.MaxDtsGap, (pkt->dts - last) * av_q2d(tb));
        last = pkt->dts;
      }
    }
    ff.av_packet_unref(pkt);
  }
  ff.av_packet_free(&pkt);
  ff.avformat_close_input(&ic);
  return out;
}

void Prepare(TCustomFFmpeg &engine) {
  EnsureLibs();
  engine.Reset();
  // Set after Reset, so that a reset cannot undo it.
  engine.Options().Verbose = 1;
}

// The order decides what an option applies to: the first list is dispatched before the input
// opens, the second after it. The first refusal ends the sequence and its text is returned, also
// when an option throws; an empty string means that both files are open.
std::string Open(TCustomFFmpeg &engine, const std::string &input, const OptionList &inOpts,
                 const std::string &output, const OptionList &outOpts) {
  try {
    for (const auto &[name, value] : inOpts) DispatchOption(engine, name, value);
    if (!engine.OpenInput(input)) return engine.LastError;
    for (const auto &[name, value] : outOpts) DispatchOption(engine, name, value);
    if (engine.OpenOutput(output) < 0) return engine.LastError;
  } catch (const std::exception &e) {
    return e.what();
  }
  return "";
}

TRunResult Convert(const std::string &input, const OptionList &inOpts, const std::string &output,
                   const OptionList &outOpts) {
  TCustomFFmpeg engine;
  Prepare(engine);
  std::string err = Open(engine, input, inOpts, output, outOpts);
  if (!err.empty()) {
    // An opening that failed never reaches Run, so the engine is released here. The error comes
    // back in the same form as that of a failed run, and callers need to check only one result.
    engine.Release();
    return TRunResult{false, true, err};
  }
  return engine.Run();
}

namespace {

// The folders TempDir made, removed when the test program ends: a run leaves nothing behind
// in /tmp (each one wrote tens of megabytes). After a failed test they stay, to be looked at.
class MadeFolders {
public:
  void Add(const std::string &folder) {
    std::lock_guard lock(mutex_);
    folders_.push_back(folder);
  }
  ~MadeFolders() {
    const testing::UnitTest *run = testing::UnitTest::GetInstance();
    if (run && run->Failed()) return;
    for (const std::string &folder : folders_) {
      // With an error code remove_all reports failure without throwing, which matters in a
      // destructor. A folder that cannot be removed is left behind.
      std::error_code ec;
      std::filesystem::remove_all(folder, ec);
    }
  }

private:
  std::mutex mutex_;
  std::vector<std::string> folders_;
};

MadeFolders &Made() {
  static MadeFolders made;
  return made;
}

} // namespace

std::string TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "marlo-transcode-XXXXXX").string();
  // mkdtemp replaces the six X in place, so it needs a buffer it can write to. The pointer it
  // returns leads into pattern and is copied into a string on return.
  char *made = mkdtemp(pattern.data());
  if (!made) throw std::runtime_error(std::string("mkdtemp failed: ") + std::strerror(errno));
  Made().Add(made);
  return made;
}

// The packets are copied without being encoded again. Chapters have to be in place before the
// header is written, and the trailer has to be written before the file is closed.
void AddChapters(const std::string &source, const std::string &target,
                 const std::vector<std::pair<double, double>> &chapters) {
  EnsureLibs();
  AVFormatContext *ic = nullptr;
  ASSERT_GE(ff.avformat_open_input(&ic, source.c_str(), nullptr, nullptr), 0);
  ASSERT_GE(ff.avformat_find_stream_info(ic, nullptr), 0);
  AVFormatContext *oc = nullptr;
  ASSERT_GE(ff.avformat_alloc_output_context2(&oc, nullptr, nullptr, target.c_str()), 0);
  for (unsigned i = 0; i < ic->nb_streams; ++i) {
    AVStream *st = ff.avformat_new_stream(oc, nullptr);
    ff.avcodec_parameters_copy(st->codecpar, ic->streams[i]->codecpar);
    // The tag belongs to the source container and may be invalid in the target; 0 lets the muxer
    // choose its own.
    st->codecpar->codec_tag = 0;
    st->time_base = ic->streams[i]->time_base;
  }
  for (size_t k = 0; k < chapters.size(); ++k) {
    // The output context takes over the chapter and frees it with the library's own functions, so
    // it must come from the library's allocator and not from new.
    auto *c = static_cast<AVChapter *>(ff.av_mallocz(sizeof(AVChapter)));
    c->id = int64_t(k + 1);
    c->time_base = AVRational{1, 1000};
    // Rounding matters because a product such as 1.001 * 1000 can land just below the whole
    // number, and plain truncation would lose a millisecond.
    c->start = llround(chapters[k].first * 1000);
    c->end = llround(chapters[k].second * 1000);
    ff.av_dict_set(&c->metadata, "title", ("Chapter " + std::to_string(k + 1)).c_str(), 0);
    ASSERT_GE(ff.av_dynarray_add_nofree(&oc->chapters, reinterpret_cast<int *>(&oc->nb_chapters), c), 0);
  }
  ASSERT_GE(ff.avio_open(&oc->pb, target.c_str(), AVIO_FLAG_WRITE), 0);
  ASSERT_GE(ff.avformat_write_header(oc, nullptr), 0);
  AVPacket *pkt = ff.av_packet_alloc();
  while (ff.av_read_frame(ic, pkt) >= 0) {
    // The muxer may replace the requested time base when it writes the header, so times are
    // converted to the one in force now.
    ff.av_packet_rescale_ts(pkt, ic->streams[pkt->stream_index]->time_base,
                            oc->streams[pkt->stream_index]->time_base);
    // This call takes over the packet's data and leaves the packet blank, so the loop can read
    // into it again without releasing it first.
    ff.av_interleaved_write_frame(oc, pkt);
  }
  ff.av_packet_free(&pkt);
  ff.av_write_trailer(oc);
  ff.avio_closep(&oc->pb);
  ff.avformat_free_context(oc);
  ff.avformat_close_input(&ic);
}

} // namespace ts
