// The option dispatcher: the tables of option names, the rules behind them, the value parsers
// and the generic setter. Not the presets and bitstream filters (their own files), nor the
// stages that consume the option state.
#include "engine/options.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string_view>
#include <thread>

#include "engine/ffmpeg_exception.h"
#include "engine/presets.h"
#include "engine/text.h"
#include "media/ffowners.h"
#include "media/loader.h"
#include "media/logger.h"

namespace {

// Passes the host's own sender to the logger, so messages from the rules below are attributed to
// the task that set the option and not to the dispatcher.
void Log(TOptionHost &host, TLogLevel level, const std::string &msg) {
  FFLogger().Log(host.LogSender(), level, msg);
}

// Any value but "0" switches a Boolean option on, the empty value included, so that a line
// holding the name alone means "on".
bool AsBool(const std::string &value) { return value != "0"; }

} // namespace

// ---------------------------------------------------------------------------------------------
// Value parsers

int64_t ParseInt64(const std::string &text) {
  std::string t = Trim(text);
  // strtoll reports overflow only through errno and leaves it untouched on success, so an old
  // ERANGE from an earlier call would make a good number look bad.
  errno = 0;
  char *end = nullptr;
  long long v = t.empty() ? 0 : std::strtoll(t.c_str(), &end, 10);
  // The empty test has to come first, because end is still null when nothing was parsed. The '\0'
  // test demands that the whole trimmed text is a number: " 12 " gives 12, while "12k" stops at k
  // and is refused.
  if (t.empty() || *end != '\0' || errno == ERANGE)
    throw FFmpegException("'" + text + "' is not a valid integer value");
  return v;
}

// Parses as 64 bits and then narrows, so a value that fits the wide type but not an int is refused
// instead of wrapping: "2147483648" passes ParseInt64 and fails here.
int ParseInt(const std::string &text) {
  int64_t v = ParseInt64(text);
  if (v < INT_MIN || v > INT_MAX) throw FFmpegException("'" + text + "' is not a valid integer value");
  return static_cast<int>(v);
}

double ParseDouble(const std::string &text) {
  std::string t = Trim(text);
  errno = 0;
  char *end = nullptr;
  double v = t.empty() ? 0 : std::strtod(t.c_str(), &end);
  // ERANGE covers a value too small as well as one too large, so "1e-400" is refused. strtod also
  // accepts "inf" and "nan" as numbers; isfinite keeps both out of the option state.
  if (t.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(v))
    throw FFmpegException("'" + text + "' is not a valid floating point value");
  return v;
}

// Reads 64 decimal coefficients separated by commas, in the order given. Blanks before a number
// are skipped by strtol, but the comma must directly follow the digits: "8,16 ,19" fails at coeff
// 1, because the parser stands on the blank there.
TMatrix ParseMatrix(const std::string &text) {
  TMatrix m{};
  const char *p = text.c_str();
  for (int i = 0; i < 64; i++) {
    char *end = nullptr;
    m[i] = static_cast<uint16_t>(std::strtol(p, &end, 10));
    p = end;
    // The exit comes before the comma test, since the last coefficient has no comma after it.
    if (i == 63) break; // text after the last coefficient is ignored
    if (*p != ',') throw FFmpegException(Format("Syntax error in matrix \"%s\" at coeff %d", text.c_str(), i));
    p++;
  }
  return m;
}

// ---------------------------------------------------------------------------------------------
// Generic option tables

namespace {

// Maps a media type to its slot in the five-element arrays of Impl, which follow the order of
// Types. A type outside that list is a programming error and not bad user input, hence logic_error
// instead of FFmpegException.
int TypeIndex(AVMediaType type) {
  for (int i = 0; i < 5; i++)
    if (TGenericOptions::Types[i] == type) return i;
  throw std::logic_error("media type without an option table");
}
} // namespace

// Holds one context of each kind purely as storage for option values; they serve as tables to
// search and set by name, and CopySetGenericOptions can carry the values over to another context.
struct TGenericOptions::Impl {
  TCodecContextPtr codec[5];
  TFormatContextPtr format;
  TSwsPtr scaler;
  // Dictionaries are raw pointers without a deleter, unlike the contexts above. Destroying Impl
  // does not free them, so Drop must do it first.
  AVDictionary *priv[5] = {};
  AVDictionary *formatPriv = nullptr;

};

// Constructor and destructor are defined here and not in the header, because the unique_ptr to
// Impl needs the complete type to destroy it.
TGenericOptions::TGenericOptions() = default;
TGenericOptions::~TGenericOptions() { Drop(); }

// Frees everything and leaves impl_ null, so it can be called again at no cost. Pointers handed
// out earlier by Codec, Format, Scaler or the PrivateOptions methods dangle afterwards.
void TGenericOptions::Drop() {
  if (!impl_) return;
  // The library entry points are function pointers that may be null. The smart pointers would call
  // their deleters through them when Impl is destroyed, so all the free functions are tested
  // together before choosing how to let go.
  if (ff.avcodec_free_context && ff.avformat_free_context && ff.sws_freeContext && ff.av_dict_free) {
    for (auto &d : impl_->priv) ff.av_dict_free(&d);
    ff.av_dict_free(&impl_->formatPriv);
  } else {
    // The tables belong to the libraries: once they are unloaded there is nothing left to free.
    for (auto &c : impl_->codec) (void)c.release();
    (void)impl_->format.release();
    (void)impl_->scaler.release();
  }
  // With the libraries present, this is the step that frees the contexts through their deleters.
  // After the release calls of the other branch it only frees Impl itself.
  impl_.reset();
}

// Rebuilds all tables with library defaults and forgets the noted names together with them, since
// a name left in setNames_ would later copy a default as though the user had set it.
void TGenericOptions::Reset(int swsFlags) {
  setNames_.clear();
  Drop();
  impl_ = std::make_unique<Impl>();
  // Without the libraries the object stays in a half state: impl_ exists but holds no contexts.
  // Allocated then answers false, and PlaceOption calls Reset again once an option arrives.
  if (!ff.avcodec_alloc_context3 || !ff.avformat_alloc_context || !ff.sws_getContext) return;
  for (int i = 0; i < 5; i++) {
    impl_->codec[i].reset(ff.avcodec_alloc_context3(nullptr));
    if (!impl_->codec[i]) throw FFmpegException("avcodec_alloc_context3 failed");
    // A context made without a codec has no media type of its own, so it is given here from the
    // slot's place in Types.
    impl_->codec[i]->codec_type = Types[i];
  }
  impl_->format.reset(ff.avformat_alloc_context());
  if (!impl_->format) throw FFmpegException("avformat_alloc_context failed");
  // A scaler context cannot be had without dimensions and formats, so a small dummy picture with
  // equal input and output is used. Only swsFlags matters: it becomes the table's starting value
  // for the scaler flags.
  impl_->scaler.reset(ff.sws_getContext(16, 16, AVPixelFormat(0), 16, 16, AVPixelFormat(0), swsFlags,
                                        nullptr, nullptr, nullptr));
  if (!impl_->scaler) throw FFmpegException("sws_getContext failed");
}

// Tests the container context because Reset creates it after the five codec contexts: if it
// exists, they do too. The presence of impl_ alone proves nothing, as PrivateOptions can create an
// empty one.
bool TGenericOptions::Allocated() const { return impl_ && impl_->format; }

// The returned context stays owned by Impl and is valid until the next Reset. It is null before
// the tables exist, so callers outside PlaceOption must check it, as BitRate does.
AVCodecContext *TGenericOptions::Codec(AVMediaType type) const {
  return impl_ ? impl_->codec[TypeIndex(type)].get() : nullptr;
}
AVFormatContext *TGenericOptions::Format() const { return impl_ ? impl_->format.get() : nullptr; }
SwsContext *TGenericOptions::Scaler() const { return impl_ ? impl_->scaler.get() : nullptr; }

// Keeps each name once, in the order of first use. The value is not stored, because the table
// holds the latest one and is read when the options are copied.
void TGenericOptions::NoteSet(const std::string &name) {
  for (auto &n : setNames_)
    if (n == name) return;
  setNames_.push_back(name);
}

// Returns the address of the dictionary pointer because av_dict_set may allocate or replace the
// dictionary. Entries added before the tables are allocated do not last: the first PlaceOption
// then calls Reset, which frees them.
AVDictionary **TGenericOptions::PrivateOptions(AVMediaType type) {
  if (!impl_) impl_ = std::make_unique<Impl>();
  switch (type) {
  case AVMEDIA_TYPE_VIDEO:
  case AVMEDIA_TYPE_AUDIO:
  case AVMEDIA_TYPE_SUBTITLE: return &impl_->priv[TypeIndex(type)];
  default: return nullptr;
  }
}

AVDictionary **TGenericOptions::FormatPrivateOptions() {
  if (!impl_) impl_ = std::make_unique<Impl>();
  return &impl_->formatPriv;
}

// Hands out a separate dictionary that the caller must free. Opening a codec consumes the entries
// it recognises, so passing the stored dictionary itself would leave nothing for a second context.
// The result is null for other media types.
AVDictionary *TGenericOptions::PrivateOptionsCopy(AVMediaType type) const {
  AVDictionary *copy = nullptr;
  if (impl_ && (type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_SUBTITLE))
    ff.av_dict_copy(&copy, impl_->priv[TypeIndex(type)], 0);
  return copy;
}

AVDictionary *TGenericOptions::FormatPrivateOptionsCopy() const {
  AVDictionary *copy = nullptr;
  if (impl_) ff.av_dict_copy(&copy, impl_->formatPriv, 0);
  return copy;
}

void TOptionState::Reset() {
  // Assigning through a base reference replaces only the TOptionValues part. What the derived
  // state adds is not touched by it and needs the separate release and reset that follow.
  static_cast<TOptionValues &>(*this) = TOptionValues{};
  FrameHooks.Release();
  Generic.Reset(SwsFlags); // afresh, so that no option of a former task survives
}

// ---------------------------------------------------------------------------------------------
// Generic option setter

namespace {

// Gives the flag that an option must carry to count for this media type. For the remaining types
// the mask is 0, which puts no condition on the search, so a name found in the codec table matches
// them as well.
int TypeMask(AVMediaType type) {
  switch (type) {
  case AVMEDIA_TYPE_VIDEO: return AV_OPT_FLAG_VIDEO_PARAM;
  case AVMEDIA_TYPE_AUDIO: return AV_OPT_FLAG_AUDIO_PARAM;
  case AVMEDIA_TYPE_SUBTITLE: return AV_OPT_FLAG_SUBTITLE_PARAM;
  default: return 0;
  }
}

// Returns a reference, so the default case needs an object that outlives the call; the static
// empty string serves as "no name given".
const std::string &NamedCodec(const TOptionState &s, AVMediaType type) {
  static const std::string none;
  switch (type) {
  case AVMEDIA_TYPE_VIDEO: return s.VideoCodecName;
  case AVMEDIA_TYPE_AUDIO: return s.AudioCodecName;
  case AVMEDIA_TYPE_SUBTITLE: return s.SubtitleCodecName;
  default: return none;
  }
}

// The encoder whose own option table may take an option of this media type: the one named so
// far, else the one the output would use by default.
const AVCodec *CandidateEncoder(TOptionHost &host, AVMediaType type) {
  // The result depends on the order of options. With "vcodec" before a private option, that option
  // is checked against the named encoder; the other way round it is checked against the default
  // one.
  const std::string &name = NamedCodec(host.Options(), type);
  const AVCodec *codec = nullptr;
  if (!name.empty())
    codec = ff.avcodec_find_encoder_by_name(CurrentEncoderName(name).c_str());
  else if (AVCodecID id = host.DefaultEncoder(type); id != AV_CODEC_ID_NONE)
    codec = ff.avcodec_find_encoder(id);
  // An encoder found by name can belong to another media type, for example an audio encoder given
  // as "vcodec". It is then ignored, so its options are not filed under the wrong type.
  return codec && codec->type == type ? codec : nullptr;
}

// Unlike the encoder there is no fallback: until "f" has named a format the result is null, and
// options that only a muxer knows are not found.
const AVOutputFormat *CandidateMuxer(TOptionHost &host) {
  const std::string &name = host.Options().FileFormat;
  return name.empty() ? nullptr : ff.av_guess_format(name.c_str(), nullptr, nullptr);
}

// Rejected means that a table knows the name but refuses the value. Keeping it apart from NotFound
// stops the search there, so a bad value is not offered to a later table that happens to have the
// same name.
enum class Placed { NotFound, Rejected, Accepted };

// An option only an encoder's own table knows: checked on a scratch context of that encoder,
// kept for the moment the real encoder opens.
Placed SetEncoderPrivate(TOptionHost &host, AVMediaType type, const std::string &name, const std::string &value) {
  const AVCodec *codec = CandidateEncoder(host, type);
  if (!codec || !codec->priv_class) return Placed::NotFound;
  const AVClass *cls = codec->priv_class;
  // AV_OPT_SEARCH_FAKE_OBJ lets the search run on a pointer to the class alone, without an
  // instance. Names this encoder does not have are thus dismissed before a context is allocated.
  if (!ff.av_opt_find(&cls, name.c_str(), nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ)) return Placed::NotFound;
  TCodecContextPtr scratch(ff.avcodec_alloc_context3(codec));
  if (!scratch || !scratch->priv_data) return Placed::NotFound;
  // The scratch context exists to let the library judge the value, including its range and named
  // constants. It is freed on return; only the text goes into the dictionary.
  if (ff.av_opt_set(scratch->priv_data, name.c_str(), value.c_str(), 0) < 0) return Placed::Rejected;
  // With flags 0 an existing entry is replaced, so the last value given for an option wins.
  ff.av_dict_set(host.Options().Generic.PrivateOptions(type), name.c_str(), value.c_str(), 0);
  return Placed::Accepted;
}

// Same procedure as SetEncoderPrivate, with the muxer chosen by the file format and the result
// kept in the container's dictionary.
Placed SetMuxerPrivate(TOptionHost &host, const std::string &name, const std::string &value) {
  const AVOutputFormat *fmt = CandidateMuxer(host);
  if (!fmt || !fmt->priv_class) return Placed::NotFound;
  const AVClass *cls = fmt->priv_class;
  if (!ff.av_opt_find(&cls, name.c_str(), nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ)) return Placed::NotFound;
  AVFormatContext *raw = nullptr;
  if (ff.avformat_alloc_output_context2(&raw, fmt, nullptr, nullptr) < 0 || !raw) return Placed::NotFound;
  // Takes ownership at once, so each of the returns below frees the context.
  TFormatContextPtr scratch(raw);
  if (!scratch->priv_data) return Placed::NotFound;
  if (ff.av_opt_set(scratch->priv_data, name.c_str(), value.c_str(), 0) < 0) return Placed::Rejected;
  ff.av_dict_set(host.Options().Generic.FormatPrivateOptions(), name.c_str(), value.c_str(), 0);
  return Placed::Accepted;
}

// One name and value onto the libraries' tables, in the order: codec tables per media type,
// container, scaler, the named encoders' and muxer's own tables, then the name without a
// leading a/v/s on that type's codec table.
// inGenericTable names the option as the table knows it when it landed in one of the generic
// tables (so that it is copied into new contexts), and stays empty otherwise.
Placed PlaceOption(TOptionHost &host, const std::string &name, const std::string &value, std::string &inGenericTable) {
  TGenericOptions &g = host.Options().Generic;
  // Covers options that arrive before the tables could be built, such as when the state was reset
  // while the libraries were not loaded.
  if (!g.Allocated()) g.Reset(host.Options().SwsFlags);
  inGenericTable.clear();
  AVCodecContext *video = g.Codec(AVMEDIA_TYPE_VIDEO);
  bool found = false;
  for (AVMediaType type : TGenericOptions::Types) {
    // The search always uses the video context because all codec contexts share one option table;
    // the type mask does the sorting. The value is then set on the context of each matching type,
    // so an option valid for both video and audio lands in both.
    if (!ff.av_opt_find(video, name.c_str(), nullptr, TypeMask(type), 0)) continue;
    found = true;
    if (ff.av_opt_set(g.Codec(type), name.c_str(), value.c_str(), 0) < 0) return Placed::Rejected;
  }
  if (found) {
    inGenericTable = name;
    return Placed::Accepted;
  }
  // Container first, then scaler; the first table that knows the name takes the option and ends
  // the search. No media type flag applies to either of them.
  for (void *table : {static_cast<void *>(g.Format()), static_cast<void *>(g.Scaler())}) {
    if (!ff.av_opt_find(table, name.c_str(), nullptr, 0, 0)) continue;
    if (ff.av_opt_set(table, name.c_str(), value.c_str(), 0) < 0) return Placed::Rejected;
    inGenericTable = name;
    return Placed::Accepted;
  }
  // Tried only after the shared tables, so a name that exists in both is set in the shared one.
  // Between encoders the order is video, audio, subtitle, and the first that knows the name
  // decides.
  for (AVMediaType type : {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO, AVMEDIA_TYPE_SUBTITLE})
    if (Placed p = SetEncoderPrivate(host, type, name, value); p != Placed::NotFound) return p;
  if (Placed p = SetMuxerPrivate(host, name, value); p != Placed::NotFound) return p;

  // Last resort for names that nothing above knew. If no table has "vb", the v selects the video
  // context and "b" is set there; inGenericTable then becomes "b", the name under which it must
  // later be copied.
  AVMediaType prefixed = AVMEDIA_TYPE_UNKNOWN;
  switch (name[0]) {
  case 'a': prefixed = AVMEDIA_TYPE_AUDIO; break;
  case 'v': prefixed = AVMEDIA_TYPE_VIDEO; break;
  case 's': prefixed = AVMEDIA_TYPE_SUBTITLE; break;
  default: return Placed::NotFound;
  }
  std::string rest = name.substr(1);
  // A bare "a", "v" or "s" leaves no option name to search for.
  if (rest.empty()) return Placed::NotFound;
  AVCodecContext *table = g.Codec(prefixed);
  if (ff.av_opt_find(table, rest.c_str(), nullptr, 0, 0)) {
    if (ff.av_opt_set(table, rest.c_str(), value.c_str(), 0) < 0) return Placed::Rejected;
    inGenericTable = rest;
    return Placed::Accepted;
  }
  // An encoder's own option can carry the prefix as well. inGenericTable stays empty, because this
  // value travels by dictionary.
  return SetEncoderPrivate(host, prefixed, rest, value);
}

} // namespace

// Places an option that has no rule of its own, and is also used by BitRate. True means every
// resulting option was accepted; an empty name or value is refused before any table is touched.
bool SetGenericOption(TOptionHost &host, const std::string &rawName, const std::string &rawValue) {
  std::string name = Trim(rawName), value = Trim(rawValue);
  if (name.empty() || value.empty()) return false;
  TGenericOptions &g = host.Options().Generic;
  // Older settings name options the libraries have since renamed or moved into an encoder's
  // own table; each becomes one or more current options.
  for (const auto &[n, v] : TranslateLegacyOption(name, value)) {
    std::string inTable;
    Placed p = PlaceOption(host, n, v, inTable);
    // Only a refused value is reported; a name that was not found is signalled by the false result
    // alone.
    if (p == Placed::Rejected)
      ff.av_log(nullptr, AV_LOG_ERROR, "Invalid value \"%s\" for option \"%s\"\n", v.c_str(), n.c_str());
    // Stops at the first option that could not be placed. When a legacy name became several
    // options, those placed before it keep their new values.
    if (p != Placed::Accepted) return false;
    if (!inTable.empty()) g.NoteSet(inTable);
  }
  // A debug flag on any codec context or the container has its output written at debug level, so
  // the log level is raised to let it through. It is not lowered again here when the flags are
  // cleared.
  bool debug = false;
  for (AVMediaType type : TGenericOptions::Types) debug |= g.Codec(type)->debug != 0;
  debug |= g.Format()->debug != 0;
  if (debug) FFLogger().SetLogLevel(llDebug);
  return true;
}

// Transfers only the options the user set, leaving the destination's other fields as its codec or
// format chose them. Both objects are searched with the same flags, so a video context does not
// receive a name valid for audio only.
void CopySetGenericOptions(const TGenericOptions &generic, void *source, void *destination, int flags) {
  for (const std::string &name : generic.SetNames()) {
    const AVOption *opt = ff.av_opt_find(source, name.c_str(), nullptr, flags, 0);
    // An AV_OPT_TYPE_CONST entry is a named value of another option and has no storage of its own
    // to read or write.
    if (!opt || opt->type == AV_OPT_TYPE_CONST) continue;
    if (!ff.av_opt_find(destination, name.c_str(), nullptr, flags, 0)) continue;
    // Integer kinds are copied as numbers, which avoids turning flags and named values into text
    // and parsing them back. Other kinds go through the text form below.
    if (opt->type == AV_OPT_TYPE_FLAGS || opt->type == AV_OPT_TYPE_INT || opt->type == AV_OPT_TYPE_INT64 ||
        opt->type == AV_OPT_TYPE_BOOL) {
      int64_t v = 0;
      if (ff.av_opt_get_int(source, name.c_str(), 0, &v) >= 0) ff.av_opt_set_int(destination, name.c_str(), v, 0);
      continue;
    }
    uint8_t *text = nullptr;
    // av_opt_get allocates the text, and it belongs to this function until the av_free below.
    if (ff.av_opt_get(source, name.c_str(), 0, &text) >= 0 && text) {
      ff.av_opt_set(destination, name.c_str(), reinterpret_cast<char *>(text), 0);
      ff.av_free(text);
    }
  }
}

// Reports the entries still in the dictionary after an encoder was opened with it. The dictionary
// is only read and stays with the caller.
void WarnUnusedEncoderOptions(const void *sender, const AVDictionary *leftover, const AVCodec *encoder) {
  const AVDictionaryEntry *e = nullptr;
  // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry, and passing the previous entry
  // back moves on to the next, so this walks the whole dictionary until null.
  while ((e = ff.av_dict_get(leftover, "", e, AV_DICT_IGNORE_SUFFIX)))
    FFLogger().Log(sender, llWarning,
                   Format("Option \"%s\" = \"%s\" was not used by encoder %s", e->key, e->value,
                          encoder ? encoder->name : "(none)"));
}

// ---------------------------------------------------------------------------------------------
// Dispatcher rules

namespace {

using Apply = std::function<void(TOptionHost &, const std::string &name, const std::string &value)>;

// One rule can serve several names. It receives the name that matched, which BitRate, Crop and
// Matrix use to choose their target.
struct OptionRow {
  std::vector<std::string_view> Names;
  Apply Rule;
};

// This and the following factories turn a pointer to a member into a rule, so a plain option needs
// just one row. A parser that throws does so before the assignment, leaving the former value in
// place.
Apply SetBool(bool TOptionValues::*field) {
  return [field](TOptionHost &h, const std::string &, const std::string &v) { h.Options().*field = AsBool(v); };
}
Apply SetInt(int TOptionValues::*field) {
  return [field](TOptionHost &h, const std::string &, const std::string &v) { h.Options().*field = ParseInt(v); };
}
Apply SetDouble(double TOptionValues::*field) {
  return [field](TOptionHost &h, const std::string &, const std::string &v) { h.Options().*field = ParseDouble(v); };
}
Apply SetText(std::string TOptionValues::*field) {
  return [field](TOptionHost &h, const std::string &, const std::string &v) { h.Options().*field = v; };
}
// The value is not looked at, so even "0" switches the option on; SetBool is the variant that can
// also switch off.
Apply SetOn(bool TOptionValues::*field) {
  return [field](TOptionHost &h, const std::string &, const std::string &) { h.Options().*field = true; };
}
Apply Raise(const char *message) {
  return [message](TOptionHost &, const std::string &, const std::string &) { throw FFmpegException(message); };
}

void DoNothing(TOptionHost &h, const std::string &name, const std::string &) {
  Log(h, llInfo, "Do nothing: option - " + name);
}

// The result is in microseconds and reaches out only after successful parsing. With duration true
// the text is a length such as "00:01:30", giving 90000000; with false it is a date.
void Time(const std::string &name, const std::string &value, bool duration, int64_t &out) {
  int64_t us = 0;
  if (ff.av_parse_time(&us, value.c_str(), duration) < 0)
    throw FFmpegException(Format("Invalid %s specification for %s: %s", duration ? "duration" : "date",
                                 name.c_str(), value.c_str()));
  out = us;
}

void BitRate(TOptionHost &h, const std::string &name, const std::string &value) {
  SetGenericOption(h, name, value);
  AVMediaType type = name[0] == 'a' ? AVMEDIA_TYPE_AUDIO : AVMEDIA_TYPE_VIDEO;
  AVCodecContext *table = h.Options().Generic.Codec(type);
  // Checks the value read back from the table and not the text, so suffixes count: "800k" is
  // stored as 800000 and passes, while "800" triggers the warning. The value is kept in either
  // case.
  if (table && table->bit_rate < 1000)
    Log(h, llWarning, "WARNING: The bitrate parameter is set too low. It takes bits/s as argument, not kbits/s");
}

// "copy" turns stream copy on for good; a name replaces the former name.
void Codec(std::string &codecName, bool &copy, const std::string &value) {
  if (value.empty()) return;
  // Cleared for "copy" too, so that a former encoder name does not linger beside stream copy.
  codecName.clear();
  if (value == "copy")
    copy = true;
  else
    codecName = value;
}

Apply CodecRule(std::string TOptionValues::*name, bool TOptionValues::*copy) {
  return [name, copy](TOptionHost &h, const std::string &, const std::string &v) {
    Codec(h.Options().*name, h.Options().*copy, v);
  };
}

Apply Tag(uint32_t TOptionValues::*field, const char *message) {
  return [field, message](TOptionHost &h, const std::string &, const std::string &v) {
    if (v.size() != 4) throw FFmpegException(message);
    // MKTAG puts the first character in the lowest byte: "DX50" becomes 0x30355844. It needs
    // exactly four characters, which the size test above guarantees.
    h.Options().*field = MKTAG(v[0], v[1], v[2], v[3]);
  };
}

Apply NewStream(AVMediaType type) {
  return [type](TOptionHost &h, const std::string &, const std::string &) {
    if (!h.HasOutputFile()) throw FFmpegException("At least one output file must be specified");
    h.NewStream(type);
  };
}

// Accepts "16:9" as well as a plain number such as "1.85". Every form that cannot be read ends as
// ratio 0, so there is one error message for all of them.
void Aspect(TOptionHost &h, const std::string &, const std::string &value) {
  double ratio = 0;
  if (size_t colon = value.find(':'); colon != std::string::npos) {
    // Turns a bad integer into 0. The parts must be whole numbers: in "2.35:1" the first part
    // fails, the ratio becomes 0 and the option is refused.
    auto lenient = [](const std::string &s) {
      try {
        return ParseInt(s);
      } catch (const FFmpegException &) {
        return 0;
      }
    };
    int x = lenient(value.substr(0, colon)), y = lenient(value.substr(colon + 1));
    // Guards the division: "16:0" yields 0 and is reported below instead of giving infinity.
    ratio = y > 0 ? double(x) / y : 0;
  } else {
    try {
      ratio = ParseDouble(value);
    } catch (const FFmpegException &) {
      ratio = 0;
    }
  }
  if (ratio == 0) throw FFmpegException("Incorrect aspect ratio specification.");
  h.Options().FrameAspectRatio = ratio;
}

// The order must match the bands array in Crop, which is indexed by these values.
enum Side { Top, Bottom, Left, Right };

Apply Crop(Side side) {
  return [side](TOptionHost &h, const std::string &name, const std::string &value) {
    TOptionState &s = h.Options();
    int band = ParseInt(value);
    if (band <= 0) return;
    bool vertical = side == Top || side == Bottom;
    // The test uses the size left by earlier crops. With height 576, "croptop" 16 leaves 560,
    // after which "cropbottom" 560 is refused because no line would remain. A frame size must
    // therefore be known first: with 0 every positive band fails.
    if (vertical ? band >= s.FrameHeight : band >= s.FrameWidth)
      throw FFmpegException(vertical ? "Vertical crop dimensions are outside the range of the original image.\n"
                                       "Remember to crop first and scale second."
                                     : "Horizontal crop dimensions are outside the range of the original image.\n"
                                       "Remember to crop first and scale second.");
    int *bands[] = {&s.FrameTopBand, &s.FrameBottomBand, &s.FrameLeftBand, &s.FrameRightBand};
    *bands[side] = band;
    (vertical ? s.FrameHeight : s.FrameWidth) -= band;
    std::string which = name.substr(4); // "croptop" -> "top"
    which[0] = char(toupper(which[0]));
    Log(h, llWarning, "Crop" + which + " is deprecated in favor of the crop avfilter");
  };
}

// Starts at -1 because the libraries' format printers write the column header for a negative
// index. An entry may return null to skip its line.
void ListTable(TOptionHost &h, int count, const std::function<char *(char *, int, int)> &entry) {
  char buf[256];
  for (int i = -1; i < count; i++) {
    if (!entry(buf, sizeof buf, i)) continue;
    // The header and the lines are padded for console columns; trimming removes the outer blanks
    // before logging.
    Log(h, llInfo, Trim(buf));
  }
}

void PixFmt(TOptionHost &h, const std::string &, const std::string &value) {
  if (value == "list") {
    ListTable(h, AV_PIX_FMT_NB, [](char *buf, int size, int i) -> char * {
      // The numbering can have gaps without a descriptor, and these are left out. Index -1 must
      // get past this test, or the header would be lost.
      if (i >= 0 && !ff.av_pix_fmt_desc_get(AVPixelFormat(i))) return nullptr;
      return ff.av_get_pix_fmt_string(buf, size, AVPixelFormat(i));
    });
    return;
  }
  AVPixelFormat fmt = ff.av_get_pix_fmt(value.c_str());
  if (fmt == AV_PIX_FMT_NONE) throw FFmpegException(Format("Unknown pixel format requested: %s", value.c_str()));
  h.Options().FramePixFmt = fmt;
}

void SampleFmt(TOptionHost &h, const std::string &, const std::string &value) {
  // Asking for the list only logs it and leaves the chosen sample format as it was.
  if (value == "list") {
    ListTable(h, AV_SAMPLE_FMT_NB, [](char *buf, int size, int i) {
      return ff.av_get_sample_fmt_string(buf, size, AVSampleFormat(i));
    });
    return;
  }
  h.Options().AudioSampleFmt = ff.av_get_sample_fmt(value.c_str());
}

void Map(TOptionHost &h, const std::string &, const std::string &value) {
  TOptionState &s = h.Options();
  if (s.StreamMaps.size() >= MAX_STREAM_MAPS) throw FFmpegException(Format("Too many stream maps (at most %d)", MAX_STREAM_MAPS));
  TStreamMap m;
  // strtol wants a non-const end pointer; the cast is harmless because the text is only read.
  char *p = const_cast<char *>(value.c_str());
  // Base 0 accepts hexadecimal and octal: "0x10" is 16 and "010" is 8. Exactly one character is
  // then skipped as separator, whichever it is, so "0:1" and "0.1" read alike.
  m.FileIndex = int(std::strtol(p, &p, 0));
  if (*p) p++;
  m.StreamIndex = int(std::strtol(p, &p, 0));
  if (*p) {
    p++;
    m.SyncFileIndex = int(std::strtol(p, &p, 0));
    if (*p) p++;
    m.SyncStreamIndex = int(std::strtol(p, &p, 0));
  } else {
    // Without a second pair the stream is synchronised to itself: "0:1" gives sync file 0 and sync
    // stream 1, while "0:1:0:2" names stream 2 for it.
    m.SyncFileIndex = m.FileIndex;
    m.SyncStreamIndex = m.StreamIndex;
  }
  s.StreamMaps.push_back(m);
}

void MapMetaData(TOptionHost &h, const std::string &, const std::string &value) {
  TOptionState &s = h.Options();
  if (s.MetaDataMaps.size() >= MAX_META_DATA_MAPS)
    throw FFmpegException(Format("Too many metadata maps (at most %d)", MAX_META_DATA_MAPS));
  TMetaDataMap m;
  char *p = const_cast<char *>(value.c_str());
  // The output file comes first: "1:0" takes the metadata of input 0 into output 1.
  m.OutFile = int(std::strtol(p, &p, 0));
  if (*p) p++;
  m.InFile = int(std::strtol(p, &p, 0));
  s.MetaDataMaps.push_back(m);
}

void ItsScale(TOptionHost &h, const std::string &, const std::string &value) {
  char *p = const_cast<char *>(value.c_str());
  long stream = std::strtol(p, &p, 0);
  if (*p) p++;
  double scale = std::strtod(p, &p);
  if (stream >= MAX_STREAMS) throw FFmpegException(Format("stream index over MAX_STREAMS(%d)", MAX_STREAMS));
  // A negative index or a table already full of inputs would write outside the table.
  if (stream < 0) throw FFmpegException(Format("Invalid stream index %ld for option \"itsscale\"", stream));
  // The number of inputs so far is the index the next one will get, so the option must stand
  // before the input it applies to. With one input open, "2:0.5" sets the scale of stream 2 in
  // file index 1.
  int file = h.InputFileCount();
  if (file >= MAX_FILES) throw FFmpegException(Format("Too many input files (at most %d)", MAX_FILES));
  h.Options().TimestampScale[file][stream] = scale;
}

void MetaData(TOptionHost &h, const std::string &, const std::string &value) {
  size_t eq = value.find('=');
  if (eq == std::string::npos) throw FFmpegException("Missing =");
  // Splits at the first equals sign, so the value may contain more of them: "title=a=b" gives key
  // "title" and value "a=b". Pairs are appended, and a repeated key is not merged here.
  h.Options().MetaData.emplace_back(value.substr(0, eq), value.substr(eq + 1));
}

void StreamId(TOptionHost &h, const std::string &name, const std::string &value) {
  size_t colon = value.find(':');
  // Refuses a missing separator and an empty part on either side, as in ":5" or "3:". A further
  // colon falls into the second part and fails in ParseInt.
  if (colon == std::string::npos || colon == 0 || colon + 1 == value.size())
    throw FFmpegException(Format("Invalid value \"%s\" for option \"%s\", required syntax is \"index:value\"",
                                 value.c_str(), name.c_str()));
  int index = ParseInt(value.substr(0, colon));
  int id = ParseInt(value.substr(colon + 1));
  if (index < 0 || index >= MAX_STREAMS)
    throw FFmpegException(Format("Invalid stream id index %d, must be 0 to %d", index, MAX_STREAMS - 1));
  // Reached only once both numbers are parsed and the index is in range. "0:256" assigns id 256 to
  // stream 0, and giving the same index again replaces the id.
  h.Options().StreamIdMap[index] = id;
}

// Builds a log name beside the running program, ignoring the option's value. For a program in
// /opt/app at 09:05:07 the result is /opt/app/vstats_090507.log. "vstats_file" sets the same field
// directly, so the later of the two wins.
void VStats(TOptionHost &h, const std::string &, const std::string &) {
  char exe[4096];
  // readlink adds no terminating zero, so the length it returns is used for the assignment. If it
  // fails, the folder stays empty and the file name is relative to the working directory.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::string folder;
  if (n > 0) {
    folder.assign(exe, size_t(n));
    folder.erase(folder.rfind('/') + 1);
  }
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  h.Options().VStatsFileName =
      Format("%svstats_%s.log", folder.c_str(), Format("%02d%02d%02d", local.tm_hour, local.tm_min, local.tm_sec).c_str());
}

void Matrix(TOptionHost &h, const std::string &name, const std::string &value) {
  // Parsed before the target is chosen, so a syntax error leaves both matrices unchanged.
  TMatrix m = ParseMatrix(value);
  (name == "intra_matrix" ? h.Options().IntraMatrix : h.Options().InterMatrix) = m;
}

void Target(TOptionHost &h, const std::string &, const std::string &value) {
  std::string target = Trim(value), norm = "auto";
  for (const char *prefix : {"pal-", "ntsc-", "film-"}) {
    std::string_view p(prefix);
    if (target.compare(0, p.size(), p) == 0) {
      // Drops the hyphen from the norm: "pal-dvd" becomes norm "pal" and target "dvd". Without a
      // prefix the norm stays "auto" and the target is passed on whole.
      norm = std::string(p.substr(0, p.size() - 1));
      target.erase(0, p.size());
      break;
    }
  }
  ApplyTargetPreset(h, target, norm, "ntsc");
}

// Built once, on first use, and shared by all hosts, so a rule must keep its state in the host
// passed to it and not in its captures.
const std::vector<OptionRow> &Rows() {
  using S = TOptionState;
  // The fields are inherited from TOptionValues, so an expression such as &S::DoPktDump has the
  // base class's member pointer type that the factories expect.
  static const std::vector<OptionRow> rows = {
      // general
      {{"L", "h", "version", "formats", "codecs", "bsfs", "protocols", "filters", "i", "y", "benchmark"}, DoNothing},
      {{"loglevel"},
       [](TOptionHost &, const std::string &, const std::string &v) {
         // Turns the logger's error for an unknown level name into the exception type the other
         // rules throw.
         try {
           FFLogger().SetLogLevelByName(v);
         } catch (const std::logic_error &) {
           throw FFmpegException("Invalid loglevel \"" + v + "\"");
         }
       }},
      {{"f"},
       [](TOptionHost &h, const std::string &, const std::string &v) {
         h.Options().FileFormat = v;
         if (v == "pgmyuv") {
           // Replaces the name just stored, so the muxer lookup sees "image2"; the flag keeps the
           // fact that the older name was used.
           h.Options().FileFormat = "image2";
           h.Options().PgmyuvInput = true;
           Log(h, llInfo, "pgmyuv format is deprecated, use image2");
         }
       }},
      {{"map"}, Map},
      {{"map_meta_data"}, MapMetaData},
      {{"t"},
       [](TOptionHost &h, const std::string &n, const std::string &v) {
         Time(n, v, true, h.Options().RecordingTime);
         // The limit is also the length of the work to be done, so the host is told as soon as it
         // has been parsed.
         h.SetTotalDuration(h.Options().RecordingTime);
       }},
      {{"fs"}, [](TOptionHost &h, const std::string &, const std::string &v) { h.Options().LimitFileSize = ParseInt64(v); }},
      {{"ss"}, [](TOptionHost &h, const std::string &n, const std::string &v) { Time(n, v, true, h.Options().StartTime); }},
      {{"itsoffset"},
       [](TOptionHost &h, const std::string &n, const std::string &v) { Time(n, v, true, h.Options().InputTsOffset); }},
      {{"itsscale"}, ItsScale},
      {{"timestamp"},
       [](TOptionHost &h, const std::string &n, const std::string &v) {
         int64_t us = 0;
         Time(n, v, false, us);
         // Rounds to the nearest whole second: 1500000 microseconds become 2.
         h.Options().RecordingTimestamp = std::llround(us / 1000000.0);
       }},
      {{"metadata"}, MetaData},
      {{"dframes"}, SetInt(&S::MaxDataFrames)},
      {{"timelimit"},
       [](TOptionHost &h, const std::string &, const std::string &) {
         Log(h, llWarning, "Warning: -timelimit not implemented on Windows");
       }},
      {{"dump"}, SetBool(&S::DoPktDump)},
      {{"hex"}, SetBool(&S::DoHexDump)},
      {{"re"}, SetBool(&S::RateEmu)},
      {{"loop_input"}, SetBool(&S::LoopInput)},
      {{"loop_output"}, SetInt(&S::LoopOutput)},
      {{"v"}, SetInt(&S::Verbose)},
      {{"target"}, Target},
      {{"threads"},
       [](TOptionHost &h, const std::string &n, const std::string &v) {
         // 0 or "auto": as many as the codec finds useful.
         const int count = Trim(v) == "auto" ? 0 : ParseInt(v);
         // The range test follows the conversion of "auto" to 0, so both spellings of automatic
         // pass it.
         if (count < 0 || count > kMaxCodecThreads)
           throw FFmpegException(Format("Invalid %s: %s (0 to %d, 0 for automatic)", n.c_str(), v.c_str(), kMaxCodecThreads));
         h.Options().ThreadCount = count;
       }},
      {{"vsync"}, SetInt(&S::VideoSyncMethod)},
      {{"async"}, SetInt(&S::AudioSyncMethod)},
      {{"adrift_threshold"}, SetDouble(&S::AudioDriftThreshold)},
      {{"vglobal"}, SetInt(&S::VideoGlobalHeader)},
      {{"copyts"}, SetOn(&S::CopyTs)},
      {{"shortest"}, SetBool(&S::Shortest)},
      {{"dts_delta_threshold"}, SetDouble(&S::DtsDeltaThreshold)},
      {{"programid"}, SetInt(&S::ProgramId)},
      {{"xerror"}, SetOn(&S::ExitOnError)},
      {{"copyinkf"},
       [](TOptionHost &h, const std::string &, const std::string &v) { h.Options().CopyInitialNonKeyframes = ParseInt(v) != 0; }},

      // video
      {{"b", "vb"}, BitRate},
      {{"vframes"}, SetInt(&S::MaxVideoFrames)},
      {{"r"},
       [](TOptionHost &h, const std::string &, const std::string &v) {
         // Parsed into a local first, so a bad rate leaves the former one intact. The library
         // accepts fractions such as "30000/1001" and names such as "ntsc".
         AVRational rate{0, 0};
         if (ff.av_parse_video_rate(&rate, v.c_str()) < 0) throw FFmpegException("Incorrect frame rate");
         h.Options().FrameRate = rate;
       }},
      {{"s"},
       [](TOptionHost &h, const std::string &, const std::string &v) {
         if (v.empty()) return;
         int w = 0, hh = 0;
         if (ff.av_parse_video_size(&w, &hh, v.c_str()) < 0) throw FFmpegException("Incorrect frame size");
         // Width and height are replaced together after a successful parse. Cropping reduces these
         // same fields, so a size given after the crop options overrides their reductions.
         h.Options().FrameWidth = w;
         h.Options().FrameHeight = hh;
       }},
      {{"aspect"}, Aspect},
      {{"pix_fmt"}, PixFmt},
      {{"croptop"}, Crop(Top)},
      {{"cropbottom"}, Crop(Bottom)},
      {{"cropleft"}, Crop(Left)},
      {{"cropright"}, Crop(Right)},
      {{"padtop", "padbottom", "padleft", "padright", "padcolor"}, Raise("Please use vfilters=pad")},
      {{"intra"}, SetBool(&S::IntraOnly)},
      {{"vn"}, SetBool(&S::VideoDisable)},
      {{"vdt"}, SetInt(&S::VideoDiscard)},
      {{"qscale"},
       [](TOptionHost &h, const std::string &, const std::string &v) {
         double q = ParseDouble(v);
         // Zero is excluded and 255 is allowed. ParseDouble has already refused infinities and
         // NaN.
         if (!(q > 0.0 && q <= 255)) throw FFmpegException("qscale must be > 0.0 and <= 255");
         h.Options().VideoQScale = float(q);
       }},
      {{"rc_override"}, SetText(&S::VideoRcOverride)},
      {{"vcodec"}, CodecRule(&S::VideoCodecName, &S::VideoStreamCopy)},
      {{"me_threshold"}, SetInt(&S::MeThreshold)},
      {{"sameq"}, SetBool(&S::SameQuality)},
      {{"pass"},
       [](TOptionHost &h, const std::string &, const std::string &v) {
         int pass = ParseInt(v);
         if (pass != 1 && pass != 2) throw FFmpegException("pass number can be only 1 or 2");
         h.Options().DoPass = pass;
       }},
      {{"passlogfile"}, SetText(&S::PassLogFileName)},
      {{"deinterlace"}, SetBool(&S::DoDeinterlace)},
      {{"psnr"}, SetBool(&S::DoPsnr)},
      {{"vstats"}, VStats},
      {{"vstats_file"}, SetText(&S::VStatsFileName)},
      {{"vhook"},
       [](TOptionHost &h, const std::string &, const std::string &v) {
         if (!h.Options().FrameHooks.Add(v)) throw FFmpegException("Failed to add video hook function: " + v);
       }},
      {{"vfilters", "vf"},
       [](TOptionHost &h, const std::string &, const std::string &v) {
         if (!v.empty()) h.Options().VFilters = v;
       }},
      {{"intra_matrix", "inter_matrix"}, Matrix},
      {{"top"}, SetInt(&S::TopFieldFirst)},
      {{"dc"}, SetInt(&S::IntraDcPrecision)},
      {{"vtag"}, Tag(&S::VideoCodecTag, "video tag parameter must be 4 chars")},
      {{"newvideo"}, NewStream(AVMEDIA_TYPE_VIDEO)},
      {{"vlang"}, SetText(&S::VideoLanguage)},
      {{"qphist"}, SetBool(&S::QpHistogram)},
      {{"force_fps"}, SetBool(&S::ForceFps)},
      {{"streamid"}, StreamId},

      // audio
      {{"ab"}, BitRate},
      {{"aframes"}, SetInt(&S::MaxAudioFrames)},
      {{"aq"},
       [](TOptionHost &h, const std::string &, const std::string &v) { h.Options().AudioQScale = float(ParseDouble(v)); }},
      {{"ar"},
       [](TOptionHost &h, const std::string &, const std::string &v) {
         // Zero and negative values are ignored without an error, keeping the former rate; the
         // channel count below behaves the same.
         if (int r = ParseInt(v); r > 0) h.Options().AudioSampleRate = r;
       }},
      {{"ac"},
       [](TOptionHost &h, const std::string &, const std::string &v) {
         if (int c = ParseInt(v); c > 0) h.Options().AudioChannels = c;
       }},
      {{"an"}, SetBool(&S::AudioDisable)},
      {{"acodec"}, CodecRule(&S::AudioCodecName, &S::AudioStreamCopy)},
      {{"atag"}, Tag(&S::AudioCodecTag, "audio tag parameter must be 4 chars")},
      {{"vol"}, SetInt(&S::AudioVolume)},
      {{"newaudio"}, NewStream(AVMEDIA_TYPE_AUDIO)},
      {{"alang"}, SetText(&S::AudioLanguage)},
      {{"sample_fmt"}, SampleFmt},

      // subtitles, capture, muxing, plug-ins
      {{"sn"}, SetBool(&S::SubtitleDisable)},
      {{"scodec"}, CodecRule(&S::SubtitleCodecName, &S::SubtitleStreamCopy)},
      {{"newsubtitle"}, NewStream(AVMEDIA_TYPE_SUBTITLE)},
      {{"slang"}, SetText(&S::SubtitleLanguage)},
      {{"stag"}, Tag(&S::SubtitleCodecTag, "subtitle tag parameter must be 4 chars")},
      {{"vc"}, SetInt(&S::VideoChannel)},
      {{"tvstd"}, SetText(&S::VideoStandard)},
      {{"isync"}, SetBool(&S::InputSync)},
      {{"muxdelay"}, SetDouble(&S::MuxMaxDelay)},
      {{"muxpreload"}, SetDouble(&S::MuxPreload)},
      {{"absf"}, [](TOptionHost &h, const std::string &, const std::string &v) { AppendBitstreamFilter(h.Options().AudioBsfs, v); }},
      {{"vbsf"}, [](TOptionHost &h, const std::string &, const std::string &v) { AppendBitstreamFilter(h.Options().VideoBsfs, v); }},
      {{"sbsf"},
       [](TOptionHost &h, const std::string &, const std::string &v) { AppendBitstreamFilter(h.Options().SubtitleBsfs, v); }},
      {{"apre", "vpre", "spre", "fpre"}, [](TOptionHost &h, const std::string &n, const std::string &v) { ApplyPreset(h, n, v); }},
  };
  return rows;
}

} // namespace

// Runs the first row whose name equals the given one exactly, case included. Other names go to the
// libraries' own tables, so a row here takes precedence over a library option of the same name.
// Errors from a rule pass to the caller as exceptions.
void DispatchOption(TOptionHost &host, const std::string &name, const std::string &value) {
  // Most rules ask the libraries; without them an option would call into nothing.
  if (!FFLoader().LibsLoaded(ConverterLibs)) throw FFmpegException("The media libraries are not loaded");
  for (const OptionRow &row : Rows())
    for (std::string_view n : row.Names)
      if (n == name) {
        row.Rule(host, name, value);
        return;
      }
  SetGenericOption(host, name, value);
}

int AutomaticHelperThreads() {
  // hardware_concurrency may return 0 when the count is unknown; half of that is still 0, and the
  // lower bound makes it 1. Eight processors give 4, unless kAutoDecoderThreads is smaller.
  return std::clamp(int(std::thread::hardware_concurrency()) / 2, 1, kAutoDecoderThreads);
}
