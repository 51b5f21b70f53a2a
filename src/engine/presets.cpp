// Target presets, the built-in encoder presets, preset files and the legacy-name tables.
// Not the dispatcher nor the option tables that finally take the values.
#include "engine/presets.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "engine/ffmpeg_exception.h"
#include "engine/options.h"
#include "engine/text.h"
#include "media/logger.h"

namespace {

// Turns preset names, target names and old option spellings into settings on a TOptionHost.
// ApplyPreset takes its text from the built-in table or a file and sends it line by line to
// DispatchOption or SetGenericOption, laying the old H.264 defaults down first when the preset is
// built in. ApplyTargetPreset picks a table row, settles the TV norm, then dispatches codecs,
// format, size and rate before the generic options, and writes the audio and aspect fields last.
// The translation and encoder-name functions set nothing themselves; they return names and values
// for their caller to apply.
std::string Lower(std::string s) {
  // The lambda takes unsigned char because std::tolower is undefined for negative values other
  // than EOF, which a plain char above 127 can turn into.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

// Names must stay in lower case, since FindBuiltinPreset lowers the wanted name but not these. The
// texts go through the same line parser as a preset file, so an entry without '=' would throw when
// the preset is applied. Lines are replayed in order and a repeated key is simply sent twice. What
// an entry leaves out matters too: "libx264-main" has one line, so its B-frame and
// weighted-prediction settings come from legacyH264Defaults unless they were set before.
const std::vector<TBuiltinPreset> builtins = {
    {"libx264-baseline",
     "coder=0\n"
     "bf=0\n"
     "flags2=-wpred-dct8x8\n"
     "wpredp=0\n"},
    {"libx264-default",
     "coder=1\n"
     "flags=+loop\n"
     "cmp=+chroma\n"
     "partitions=+parti8x8+parti4x4+partp8x8+partb8x8\n"
     "me_method=hex\n"
     "subq=7\n"
     "me_range=16\n"
     "g=250\n"
     "keyint_min=25\n"
     "sc_threshold=40\n"
     "i_qfactor=0.71\n"
     "b_strategy=1\n"
     "qcomp=0.6\n"
     "qmin=10\n"
     "qmax=51\n"
     "qdiff=4\n"
     "bf=3\n"
     "refs=3\n"
     "directpred=1\n"
     "trellis=1\n"
     "flags2=+mixed_refs+wpred+dct8x8+fastpskip\n"
     "wpredp=2\n"},
    {"libx264-fast",
     "coder=1\n"
     "flags=+loop\n"
     "cmp=+chroma\n"
     "partitions=+parti8x8+parti4x4+partp8x8+partb8x8\n"
     "me_method=hex\n"
     "subq=6\n"
     "me_range=16\n"
     "g=250\n"
     "keyint_min=25\n"
     "sc_threshold=40\n"
     "i_qfactor=0.71\n"
     "b_strategy=1\n"
     "qcomp=0.6\n"
     "qmin=10\n"
     "qmax=51\n"
     "qdiff=4\n"
     "bf=3\n"
     "refs=2\n"
     "directpred=1\n"
     "trellis=1\n"
     "flags2=+bpyramid+mixed_refs+wpred+dct8x8+fastpskip\n"
     "wpredp=2\n"},
    {"libx264-fast_firstpass",
     "coder=1\n"
     "flags=+loop\n"
     "cmp=+chroma\n"
     "partitions=-parti8x8-parti4x4-partp8x8-partb8x8\n"
     "me_method=dia\n"
     "subq=2\n"
     "me_range=16\n"
     "g=250\n"
     "keyint_min=25\n"
     "sc_threshold=40\n"
     "i_qfactor=0.71\n"
     "b_strategy=1\n"
     "qcomp=0.6\n"
     "qmin=10\n"
     "qmax=51\n"
     "qdiff=4\n"
     "bf=3\n"
     "refs=1\n"
     "directpred=1\n"
     "trellis=0\n"
     "flags2=+bpyramid-mixed_refs+wpred-dct8x8+fastpskip\n"
     "wpredp=2\n"},
    {"libx264-faster",
     "coder=1\n"
     "flags=+loop\n"
     "cmp=+chroma\n"
     "partitions=+parti8x8+parti4x4+partp8x8+partb8x8\n"
     "me_method=hex\n"
     "subq=4\n"
     "me_range=16\n"
     "g=250\n"
     "keyint_min=25\n"
     "sc_threshold=40\n"
     "i_qfactor=0.71\n"
     "b_strategy=1\n"
     "qcomp=0.6\n"
     "qmin=10\n"
     "qmax=51\n"
     "qdiff=4\n"
     "bf=3\n"
     "refs=2\n"
     "directpred=1\n"
     "trellis=1\n"
     "flags2=+bpyramid-mixed_refs+wpred+dct8x8+fastpskip\n"
     "wpredp=1\n"},
    {"libx264-faster_firstpass",
     "coder=1\n"
     "flags=+loop\n"
     "cmp=+chroma\n"
     "partitions=-parti8x8-parti4x4-partp8x8-partb8x8\n"
     "me_method=dia\n"
     "subq=2\n"
     "me_range=16\n"
     "g=250\n"
     "keyint_min=25\n"
     "sc_threshold=40\n"
     "i_qfactor=0.71\n"
     "b_strategy=1\n"
     "qcomp=0.6\n"
     "qmin=10\n"
     "qmax=51\n"
     "qdiff=4\n"
     "bf=3\n"
     "refs=1\n"
     "directpred=1\n"
     "trellis=0\n"
     "flags2=+bpyramid-mixed_refs+wpred-dct8x8+fastpskip\n"
     "wpredp=1\n"},
    {"libx264-fastfirstpass",
     "coder=1\n"
     "flags=+loop\n"
     "cmp=+chroma\n"
     "partitions=-parti8x8-parti4x4-partp8x8-partp4x4-partb8x8\n"
     "me_method=dia\n"
     "subq=2\n"
     "me_range=16\n"
     "g=250\n"
     "keyint_min=25\n"
     "sc_threshold=40\n"
     "i_qfactor=0.71\n"
     "b_strategy=1\n"
     "qcomp=0.6\n"
     "qmin=10\n"
     "qmax=51\n"
     "qdiff=4\n"
     "bf=3\n"
     "refs=1\n"
     "directpred=3\n"
     "trellis=0\n"
     "flags2=-bpyramid-wpred-mixed_refs-dct8x8+fastpskip\n"
     "wpredp=2\n"},
    {"libx264-hq",
     "coder=1\n"
     "flags=+loop\n"
     "cmp=+chroma\n"
     "partitions=+parti8x8+parti4x4+partp8x8+partb8x8\n"
     "me_method=umh\n"
     "subq=8\n"
     "me_range=16\n"
     "g=250\n"
     "keyint_min=25\n"
     "sc_threshold=40\n"
     "i_qfactor=0.71\n"
     "b_strategy=2\n"
     "qcomp=0.6\n"
     "qmin=10\n"
     "qmax=51\n"
     "qdiff=4\n"
     "bf=3\n"
     "refs=4\n"
     "directpred=3\n"
     "trellis=1\n"
     "flags2=+wpred+mixed_refs+dct8x8+fastpskip\n"
     "wpredp=2\n"},
    {"libx264-ipod320",
     "coder=0\n"
     "bf=0\n"
     "flags2=-wpred-dct8x8\n"
     "level=13\n"
     "maxrate=768000\n"
     "bufsize=3000000\n"
     "wpredp=0\n"},
    {"libx264-ipod640",
     "coder=0\n"
     "bf=0\n"
     "refs=1\n"
     "flags2=-wpred-dct8x8\n"
     "level=30\n"
     "maxrate=10000000\n"
     "bufsize=10000000\n"
     "wpredp=0\n"},
    {"libx264-lossless_fast",
     "coder=0\n"
     "flags=+loop\n"
     "cmp=+chroma\n"
     "partitions=-parti8x8+parti4x4+partp8x8-partp4x4-partb8x8\n"
     "me_method=hex\n"
     "subq=3\n"
     "me_range=16\n"
     "g=250\n"
     "keyint_min=25\n"
     "sc_threshold=40\n"
     "i_qfactor=0.71\n"
     "b_strategy=1\n"
     "qcomp=0.6\n"
     "qmin=10\n"
     "qmax=51\n"
     "qdiff=4\n"
     "directpred=1\n"
     "flags2=+fastpskip\n"
     "cqp=0\n"
     "wpredp=0\n"},
    {"libx264-lossless_max",
     "coder=1\n"
     "flags=+loop\n"
     "cmp=+chroma\n"
     "partitions=+parti8x8+parti4x4+partp8x8+partp4x4-partb8x8\n"
     "me_method=esa\n"
     "subq=8\n"
     "me_range=16\n"
     "g=250\n"
     "keyint_min=25\n"
     "sc_threshold=40\n"
     "i_qfactor=0.71\n"
     "b_strategy=1\n"
     "qcomp=0.6\n"
     "qmin=10\n"
     "qmax=51\n"
     "qdiff=4\n"
     "refs=16\n"
     "directpred=1\n"
     "flags2=+mixed_refs+dct8x8+fastpskip\n"
     "cqp=0\n"
     "wpredp=2\n"},
    {"libx264-lossless_medium",
     "coder=1\n"
     "flags=+loop\n"
     "cmp=+chroma\n"
     "partitions=-parti8x8+parti4x4+partp8x8+partp4x4-partb8x8\n"
     "me_method=hex\n"
     "subq=5\n"
     "me_range=16\n"
     "g=250\n"
     "keyint_min=25\n"
     "sc_threshold=40\n"
     "i_qfactor=0.71\n"
     "b_strategy=1\n"
     "qcomp=0.6\n"
     "qmin=10\n"
     "qmax=51\n"
     "qdiff=4\n"
     "directpred=1\n"
     "flags2=+fastpskip\n"
     "cqp=0\n"
     "wpredp=2\n"},
    {"libx264-lossless_slow",
     "coder=1\n"
     "flags=+loop\n"
     "cmp=+chroma\n"
     "partitions=+parti8x8+parti4x4+partp8x8+partp4x4-partb8x8\n"
     "me_method=umh\n"
     "subq=6\n"
     "me_range=16\n"
     "g=250\n"
     "keyint_min=25\n"
     "sc_threshold=40\n"
     "i_qfactor=0.71\n"
     "b_strategy=1\n"
     "qcomp=0.6\n"
     "qmin=10\n"
     "qmax=51\n"
     "qdiff=4\n"
     "refs=2\n"
     "directpred=1\n"
     "flags2=+dct8x8+fastpskip\n"
     "cqp=0\n"
     "wpredp=2\n"},
    {"libx264-lossless_slower",
     "coder=1\n"
     "flags=+loop\n"
     "cmp=+chroma\n"
     "partitions=+parti8x8+parti4x4+partp8x8+partp4x4-partb8x8\n"
     "me_method=umh\n"
     "subq=8\n"
     "me_range=16\n"
     "g=250\n"
     "keyint_min=25\n"
     "sc_threshold=40\n"
     "i_qfactor=0.71\n"
     "b_strategy=1\n"
     "qcomp=0.6\n"
     "qmin=10\n"
     "qmax=51\n"
     "qdiff=4\n"
     "refs=4\n"
     "directpred=1\n"
     "flags2=+mixed_refs+dct8x8+fastpskip\n"
     "cqp=0\n"
     "wpredp=2\n"},
    {"libx264-lossless_ultrafast",
     "coder=0\n"
     "flags=+loop\n"
     "cmp=+chroma\n"
     "partitions=-parti8x8-parti4x4-partp8x8-partp4x4-partb8x8\n"
     "me_method=dia\n"
     "subq=0\n"
     "me_range=16\n"
     "g=250\n"
     "keyint_min=25\n"
     "sc_threshold=40\n"
     "i_qfactor=0.71\n"
     "b_strategy=1\n"
     "qcomp=0.6\n"
     "qmin=10\n"
     "qmax=51\n"
     "qdiff=4\n"
     "directpred=1\n"
     "flags2=+fastpskip\n"
     "cqp=0\n"},
    {"libx264-main",
     "flags2=-dct8x8\n"},
    {"libx264-max",
     "coder=1\n"
     "flags=+loop\n"
     "cmp=+chroma\n"
     "partitions=+parti8x8+parti4x4+partp8x8+partp4x4+partb8x8\n"
     "me_method=tesa\n"
     "subq=10\n"
     "me_range=24\n"
     "g=250\n"
     "keyint_min=25\n"
     "sc_threshold=40\n"
     "i_qfactor=0.71\n"
     "b_strategy=2\n"
     "qcomp=0.6\n"
     "qmin=10\n"
     "qmax=51\n"
     "qdiff=4\n"
     "bf=3\n"
     "refs=16\n"
     "directpred=3\n"
     "trellis=2\n"
     "flags2=+wpred+mixed_refs+dct8x8-fastpskip\n"
     "wpredp=2\n"},
    {"libx264-medium",
     "coder=1\n"
     "flags=+loop\n"
     "cmp=+chroma\n"
     "partitions=+parti8x8+parti4x4+partp8x8+partb8x8\n"
     "me_method=hex\n"
     "subq=7\n"
     "me_range=16\n"
     "g=250\n"
     "keyint_min=25\n"
     "sc_threshold=40\n"
     "i_qfactor=0.71\n"
     "b_strategy=1\n"
     "qcomp=0.6\n"
     "qmin=10\n"
     "qmax=51\n"
     "qdiff=4\n"
     "bf=3\n"
     "refs=3\n"
     "directpred=1\n"
     "trellis=1\n"
     "flags2=+bpyramid+mixed_refs+wpred+dct8x8+fastpskip\n"
     "wpredp=2\n"},
    {"libx264-medium_firstpass",
     "coder=1\n"
     "flags=+loop\n"
     "cmp=+chroma\n"
     "partitions=-parti8x8-parti4x4-partp8x8-partb8x8\n"
     "me_method=dia\n"
     "subq=2\n"
     "me_range=16\n"
     "g=250\n"
     "keyint_min=25\n"
     "sc_threshold=40\n"
     "i_qfactor=0.71\n"
     "b_strategy=1\n"
     "qcomp=0.6\n"
     "qmin=10\n"
     "qmax=51\n"
     "qdiff=4\n"
     "bf=3\n"
     "refs=1\n"
     "directpred=1\n"
     "trellis=0\n"
     "flags2=+bpyramid-mixed_refs+wpred-dct8x8+fastpskip\n"
     "wpredp=2\n"},
    {"libx264-normal",
     "coder=1\n"
     "flags=+loop\n"
     "cmp=+chroma\n"
     "partitions=+parti8x8+parti4x4+partp8x8+partb8x8\n"
     "me_method=hex\n"
     "subq=6\n"
     "me_range=16\n"
     "g=250\n"
     "keyint_min=25\n"
     "sc_threshold=40\n"
     "i_qfactor=0.71\n"
     "b_strategy=1\n"
     "qcomp=0.6\n"
     "qmin=10\n"
     "qmax=51\n"
     "qdiff=4\n"
     "bf=3\n"
     "refs=2\n"
     "directpred=3\n"
     "trellis=0\n"
     "flags2=+wpred+dct8x8+fastpskip\n"
     "wpredp=2\n"},
    {"libx264-placebo",
     "coder=1\n"
     "flags=+loop\n"
     "cmp=+chroma\n"
     "partitions=+parti8x8+parti4x4+partp8x8+partp4x4+partb8x8\n"
     "me_method=tesa\n"
     "subq=10\n"
     "me_range=24\n"
     "g=250\n"
     "keyint_min=25\n"
     "sc_threshold=40\n"
     "i_qfactor=0.71\n"
     "b_strategy=2\n"
     "qcomp=0.6\n"
     "qmin=10\n"
     "qmax=51\n"
     "qdiff=4\n"
     "bf=16\n"
     "refs=16\n"
     "directpred=3\n"
     "trellis=2\n"
     "flags2=+bpyramid+mixed_refs+wpred+dct8x8-fastpskip\n"
     "wpredp=2\n"},
    {"libx264-placebo_firstpass",
     "coder=1\n"
     "flags=+loop\n"
     "cmp=+chroma\n"
     "partitions=+parti8x8+parti4x4+partp8x8+partp4x4+partb8x8\n"
     "me_method=tesa\n"
     "subq=10\n"
     "me_range=24\n"
     "g=250\n"
     "keyint_min=25\n"
     "sc_threshold=40\n"
     "i_qfactor=0.71\n"
     "b_strategy=2\n"
     "qcomp=0.6\n"
     "qmin=10\n"
     "qmax=51\n"
     "qdiff=4\n"
     "bf=16\n"
     "refs=16\n"
     "directpred=3\n"
     "trellis=2\n"
     "flags2=+bpyramid+mixed_refs+wpred+dct8x8-fastpskip\n"
     "wpredp=2\n"},
    {"libx264-slow",
     "coder=1\n"
     "flags=+loop\n"
     "cmp=+chroma\n"
     "partitions=+parti8x8+parti4x4+partp8x8+partb8x8\n"
     "me_method=umh\n"
     "subq=8\n"
     "me_range=16\n"
     "g=250\n"
     "keyint_min=25\n"
     "sc_threshold=40\n"
     "i_qfactor=0.71\n"
     "b_strategy=2\n"
     "qcomp=0.6\n"
     "qmin=10\n"
     "qmax=51\n"
     "qdiff=4\n"
     "bf=3\n"
     "refs=5\n"
     "directpred=3\n"
     "trellis=1\n"
     "flags2=+bpyramid+mixed_refs+wpred+dct8x8+fastpskip\n"
     "wpredp=2\n"},
    {"libx264-slow_firstpass",
     "coder=1\n"
     "flags=+loop\n"
     "cmp=+chroma\n"
     "partitions=-parti8x8-parti4x4-partp8x8-partb8x8\n"
     "me_method=dia\n"
     "subq=2\n"
     "me_range=16\n"
     "g=250\n"
     "keyint_min=25\n"
     "sc_threshold=40\n"
     "i_qfactor=0.71\n"
     "b_strategy=2\n"
     "qcomp=0.6\n"
     "qmin=10\n"
     "qmax=51\n"
     "qdiff=4\n"
     "bf=3\n"
     "refs=1\n"
     "directpred=3\n"
     "trellis=0\n"
     "flags2=+bpyramid-mixed_refs+wpred-dct8x8+fastpskip\n"
     "wpredp=2\n"},
    {"libx264-slower",
     "coder=1\n"
     "flags=+loop\n"
     "cmp=+chroma\n"
     "partitions=+parti8x8+parti4x4+partp8x8+partp4x4+partb8x8\n"
     "me_method=umh\n"
     "subq=9\n"
     "me_range=16\n"
     "g=250\n"
     "keyint_min=25\n"
     "sc_threshold=40\n"
     "i_qfactor=0.71\n"
     "b_strategy=2\n"
     "qcomp=0.6\n"
     "qmin=10\n"
     "qmax=51\n"
     "qdiff=4\n"
     "bf=3\n"
     "refs=8\n"
     "directpred=3\n"
     "trellis=2\n"
     "flags2=+bpyramid+mixed_refs+wpred+dct8x8+fastpskip\n"
     "wpredp=2\n"},
    {"libx264-slower_firstpass",
     "coder=1\n"
     "flags=+loop\n"
     "cmp=+chroma\n"
     "partitions=-parti8x8-parti4x4-partp8x8-partb8x8\n"
     "me_method=dia\n"
     "subq=2\n"
     "me_range=16\n"
     "g=250\n"
     "keyint_min=25\n"
     "sc_threshold=40\n"
     "i_qfactor=0.71\n"
     "b_strategy=2\n"
     "qcomp=0.6\n"
     "qmin=10\n"
     "qmax=51\n"
     "qdiff=4\n"
     "bf=3\n"
     "refs=1\n"
     "directpred=3\n"
     "trellis=0\n"
     "flags2=+bpyramid-mixed_refs+wpred-dct8x8+fastpskip\n"
     "wpredp=2\n"},
    {"libx264-slowfirstpass",
     "coder=1\n"
     "flags=+loop\n"
     "cmp=+chroma\n"
     "partitions=+parti8x8+parti4x4+partp8x8+partb8x8\n"
     "me_method=hex\n"
     "subq=6\n"
     "me_range=16\n"
     "g=250\n"
     "keyint_min=25\n"
     "sc_threshold=40\n"
     "i_qfactor=0.71\n"
     "b_strategy=2\n"
     "qcomp=0.6\n"
     "qmin=10\n"
     "qmax=51\n"
     "qdiff=4\n"
     "bf=3\n"
     "refs=1\n"
     "directpred=3\n"
     "trellis=0\n"
     "flags2=+wpred+dct8x8+fastpskip\n"
     "wpredp=2\n"},
    {"libx264-superfast",
     "coder=1\n"
     "flags=+loop\n"
     "cmp=+chroma\n"
     "partitions=+parti8x8+parti4x4-partp8x8-partb8x8\n"
     "me_method=dia\n"
     "subq=1\n"
     "me_range=16\n"
     "g=250\n"
     "keyint_min=25\n"
     "sc_threshold=40\n"
     "i_qfactor=0.71\n"
     "b_strategy=1\n"
     "qcomp=0.6\n"
     "qmin=10\n"
     "qmax=51\n"
     "qdiff=4\n"
     "bf=3\n"
     "refs=1\n"
     "directpred=1\n"
     "trellis=0\n"
     "flags2=+bpyramid-mixed_refs+wpred+dct8x8+fastpskip-mbtree\n"
     "wpredp=0\n"},
    {"libx264-superfast_firstpass",
     "coder=1\n"
     "flags=+loop\n"
     "cmp=+chroma\n"
     "partitions=-parti8x8-parti4x4-partp8x8-partb8x8\n"
     "me_method=dia\n"
     "subq=1\n"
     "me_range=16\n"
     "g=250\n"
     "keyint_min=25\n"
     "sc_threshold=40\n"
     "i_qfactor=0.71\n"
     "b_strategy=1\n"
     "qcomp=0.6\n"
     "qmin=10\n"
     "qmax=51\n"
     "qdiff=4\n"
     "bf=3\n"
     "refs=1\n"
     "directpred=1\n"
     "trellis=0\n"
     "flags2=+bpyramid-mixed_refs+wpred-dct8x8+fastpskip-mbtree\n"
     "wpredp=0\n"},
    {"libx264-ultrafast",
     "coder=0\n"
     "flags=-loop\n"
     "cmp=+chroma\n"
     "partitions=-parti8x8-parti4x4-partp8x8-partb8x8\n"
     "me_method=dia\n"
     "subq=0\n"
     "me_range=16\n"
     "g=250\n"
     "keyint_min=25\n"
     "sc_threshold=0\n"
     "i_qfactor=0.71\n"
     "b_strategy=0\n"
     "qcomp=0.6\n"
     "qmin=10\n"
     "qmax=51\n"
     "qdiff=4\n"
     "bf=0\n"
     "refs=1\n"
     "directpred=1\n"
     "trellis=0\n"
     "flags2=-bpyramid-mixed_refs-wpred-dct8x8+fastpskip-mbtree\n"
     "wpredp=0\n"},
    {"libx264-ultrafast_firstpass",
     "coder=0\n"
     "flags=-loop\n"
     "cmp=+chroma\n"
     "partitions=-parti8x8-parti4x4-partp8x8-partb8x8\n"
     "me_method=dia\n"
     "subq=0\n"
     "me_range=16\n"
     "g=250\n"
     "keyint_min=25\n"
     "sc_threshold=0\n"
     "i_qfactor=0.71\n"
     "b_strategy=0\n"
     "qcomp=0.6\n"
     "qmin=10\n"
     "qmax=51\n"
     "qdiff=4\n"
     "bf=0\n"
     "refs=1\n"
     "directpred=1\n"
     "trellis=0\n"
     "flags2=-bpyramid-mixed_refs-wpred-dct8x8+fastpskip-mbtree\n"
     "wpredp=0\n"},
    {"libx264-veryfast",
     "coder=1\n"
     "flags=+loop\n"
     "cmp=+chroma\n"
     "partitions=+parti8x8+parti4x4+partp8x8+partb8x8\n"
     "me_method=hex\n"
     "subq=2\n"
     "me_range=16\n"
     "g=250\n"
     "keyint_min=25\n"
     "sc_threshold=40\n"
     "i_qfactor=0.71\n"
     "b_strategy=1\n"
     "qcomp=0.6\n"
     "qmin=10\n"
     "qmax=51\n"
     "qdiff=4\n"
     "bf=3\n"
     "refs=1\n"
     "directpred=1\n"
     "trellis=0\n"
     "flags2=+bpyramid-mixed_refs+wpred+dct8x8+fastpskip-mbtree\n"
     "wpredp=0\n"},
    {"libx264-veryfast_firstpass",
     "coder=1\n"
     "flags=+loop\n"
     "cmp=+chroma\n"
     "partitions=-parti8x8-parti4x4-partp8x8-partb8x8\n"
     "me_method=dia\n"
     "subq=2\n"
     "me_range=16\n"
     "g=250\n"
     "keyint_min=25\n"
     "sc_threshold=40\n"
     "i_qfactor=0.71\n"
     "b_strategy=1\n"
     "qcomp=0.6\n"
     "qmin=10\n"
     "qmax=51\n"
     "qdiff=4\n"
     "bf=3\n"
     "refs=1\n"
     "directpred=1\n"
     "trellis=0\n"
     "flags2=+bpyramid-mixed_refs+wpred-dct8x8+fastpskip-mbtree\n"
     "wpredp=0\n"},
    {"libx264-veryslow",
     "coder=1\n"
     "flags=+loop\n"
     "cmp=+chroma\n"
     "partitions=+parti8x8+parti4x4+partp8x8+partp4x4+partb8x8\n"
     "me_method=umh\n"
     "subq=10\n"
     "me_range=24\n"
     "g=250\n"
     "keyint_min=25\n"
     "sc_threshold=40\n"
     "i_qfactor=0.71\n"
     "b_strategy=2\n"
     "qcomp=0.6\n"
     "qmin=10\n"
     "qmax=51\n"
     "qdiff=4\n"
     "bf=8\n"
     "refs=16\n"
     "directpred=3\n"
     "trellis=2\n"
     "flags2=+bpyramid+mixed_refs+wpred+dct8x8+fastpskip\n"
     "wpredp=2\n"},
    {"libx264-veryslow_firstpass",
     "coder=1\n"
     "flags=+loop\n"
     "cmp=+chroma\n"
     "partitions=-parti8x8-parti4x4-partp8x8-partb8x8\n"
     "me_method=dia\n"
     "subq=2\n"
     "me_range=24\n"
     "g=250\n"
     "keyint_min=25\n"
     "sc_threshold=40\n"
     "i_qfactor=0.71\n"
     "b_strategy=2\n"
     "qcomp=0.6\n"
     "qmin=10\n"
     "qmax=51\n"
     "qdiff=4\n"
     "bf=8\n"
     "refs=1\n"
     "directpred=3\n"
     "trellis=0\n"
     "flags2=+bpyramid-mixed_refs+wpred-dct8x8+fastpskip\n"
     "wpredp=2\n"},
    {"libx264-psp",
     "coder=1\n"
     "flags=+loop\n"
     "level=30\n"
     "cmp=+chroma\n"
     "partitions=+parti4x4+parti8x8+partp8x8+partb8x8\n"
     "me_method=umh\n"
     "subq=7\n"
     "me_range=16\n"
     "g=250\n"
     "keyint_min=25\n"
     "sc_threshold=40\n"
     "i_qfactor=0.71\n"
     "b_strategy=1\n"
     "qcomp=0.6\n"
     "qmin=10\n"
     "qmax=51\n"
     "qdiff=4\n"
     "bf=3\n"
     "refs=1\n"
     "directpred=1\n"
     "trellis=2\n"
     "b=1250000\n"
     "maxrate=1500000\n"
     "bufsize=4000000\n"
     "bt=256000\n"
     "sc_threshold=40\n"},
    {"libx264-ps3",
     "coder=1\n"
     "flags=+loop\n"
     "level=30\n"
     "cmp=+chroma\n"
     "partitions=+parti4x4+parti8x8+partp8x8+partb8x8\n"
     "me_method=umh\n"
     "subq=7\n"
     "me_range=16\n"
     "g=250\n"
     "keyint_min=25\n"
     "sc_threshold=40\n"
     "i_qfactor=0.71\n"
     "b_strategy=1\n"
     "qcomp=0.6\n"
     "qmin=10\n"
     "qmax=51\n"
     "qdiff=4\n"
     "bf=3\n"
     "refs=1\n"
     "directpred=1\n"
     "trellis=2\n"
     "maxrate=3500000\n"
     "bufsize=4000000\n"
     "bt=256000\n"
     "sc_threshold=40\n"},
    {"libx264-ipod",
     "coder=0\n"
     "flags=+loop\n"
     "level=30\n"
     "cmp=+chroma\n"
     "partitions=+parti4x4+parti8x8+partp8x8\n"
     "me_method=umh\n"
     "subq=7\n"
     "me_range=16\n"
     "g=250\n"
     "keyint_min=25\n"
     "sc_threshold=40\n"
     "i_qfactor=0.71\n"
     "b_strategy=1\n"
     "qcomp=0.6\n"
     "qmin=10\n"
     "qmax=51\n"
     "qdiff=4\n"
     "refs=1\n"
     "directpred=1\n"
     "trellis=2\n"
     "b=1000000\n"
     "maxrate=1250000\n"
     "bufsize=4000000\n"
     "bt=256000\n"
     "sc_threshold=40\n"},
    {"libx264-mp4",
     "coder=1\n"
     "flags=+loop\n"
     "level=30\n"
     "cmp=+chroma\n"
     "partitions=+parti4x4+parti8x8+partp8x8+partb8x8\n"
     "me_method=umh\n"
     "subq=7\n"
     "me_range=16\n"
     "g=250\n"
     "keyint_min=25\n"
     "sc_threshold=40\n"
     "i_qfactor=0.71\n"
     "b_strategy=1\n"
     "qcomp=0.6\n"
     "qmin=10\n"
     "qmax=51\n"
     "qdiff=4\n"
     "bf=3\n"
     "refs=1\n"
     "directpred=1\n"
     "trellis=2\n"
     "b=1250000\n"
     "maxrate=1500000\n"
     "bufsize=4000000\n"
     "bt=256000\n"
     "sc_threshold=40\n"},

};

} // namespace

// Hands out the table itself, not a copy; it is const and lives as long as the program, so
// pointers into it stay valid. Being a namespace-scope object, it must not be asked for from
// another source's static initialiser, which may run first.
const std::vector<TBuiltinPreset> &BuiltinPresets() { return builtins; }

// Finds a preset by its full name in any letter case: "LibX264-HQ" matches "libx264-hq", while
// "hq" alone does not. The result points into the static table and is not the caller's to free.
// Null means no such preset, on which ApplyPreset goes on to try the codec prefix and then a file.
const TBuiltinPreset *FindBuiltinPreset(const std::string &name) {
  std::string key = Lower(name);
  for (const TBuiltinPreset &p : builtins)
    if (key == p.Name) return &p;
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Option and codec names of the older library generation

namespace {

// A flag of an old flag set that the current libraries keep as an option of its own, mostly in
// an encoder's own table. The value written is On or Off by the flag's sign.
struct MovedFlag {
  // The old option the flag belonged to, "flags" or "flags2". It is part of the match, so a flag
  // of the same name in the other set is left alone.
  const char *Set;
  // The bare old flag name, without its sign, as SplitFlags delivers it.
  const char *Flag;
  // The current option that takes over. Several rows may share one, as the "mpv_flags" rows do;
  // TranslateFlags then merges their values into a single pair.
  const char *Name;
  // The full value to write, not just a switch. Values for a target that is itself a flag set must
  // start with '+' or '-', because TranslateFlags looks at that first character to decide between
  // appending and replacing.
  const char *On;
  const char *Off;
};

// A set and flag should appear once: TranslateFlags does not stop at the first match, so a later
// duplicate would win. As an example, "flags2=-wpred-dct8x8" turns into "weightb" = "0" and
// "8x8dct" = "0", and nothing is left for "flags2" itself.
const MovedFlag movedFlags[] = {
    {"flags2", "dct8x8", "8x8dct", "1", "0"},
    {"flags2", "wpred", "weightb", "1", "0"},
    {"flags2", "mixed_refs", "mixed-refs", "1", "0"},
    {"flags2", "fastpskip", "fast-pskip", "1", "0"},
    {"flags2", "bpyramid", "b-pyramid", "normal", "none"},
    {"flags2", "mbtree", "mbtree", "1", "0"},
    {"flags2", "aud", "aud", "1", "0"},
    {"flags2", "ssim", "ssim", "1", "0"},
    {"flags2", "psy", "psy", "1", "0"},
    {"flags2", "intra_refresh", "intra-refresh", "1", "0"},
    {"flags2", "ivlc", "intra_vlc", "1", "0"},
    {"flags2", "non_linear_q", "non_linear_quant", "1", "0"},
    {"flags", "scan_offset", "scan_offset", "1", "0"},
    {"flags", "alt", "alternate_scan", "1", "0"},
    {"flags", "part", "data_partitioning", "1", "0"},
    {"flags", "umv", "umv", "1", "0"},
    {"flags", "aiv", "aiv", "1", "0"},
    {"flags", "obmc", "obmc", "1", "0"},
    {"flags", "slice", "structured_slices", "1", "0"},
    {"flags", "naq", "mpv_flags", "+naq", "-naq"},
    {"flags", "mv0", "mpv_flags", "+mv0", "-mv0"},
    {"flags", "cbp", "mpv_flags", "+cbp_rd", "-cbp_rd"},
    {"flags", "qprd", "mpv_flags", "+qp_rd", "-qp_rd"},
};

// Options renamed without a change of values.
const std::pair<const char *, const char *> renamed[] = {
    {"directpred", "direct-pred"},
    {"wpredp", "weightp"},
    {"cqp", "qp"},
};

// The H.264 encoder's motion search methods moved to "motion-est"; the MPEG family's to
// "motion_est", which knows fewer of them.
const char *const h264MotionMethods[] = {"dia", "hex", "umh", "esa", "tesa"};
// "xone" is listed as its own translation so that a value already in the current spelling still
// moves from "me_method" to "motion_est".
const std::pair<const char *, const char *> mpegMotionMethods[] = {{"zero", "zero"}, {"epzs", "epzs"},
                                                                   {"x1", "xone"}, {"xone", "xone"}};

// The old partition flags and the H.264 encoder's names for the same partitions; the set the
// encoder starts from when a value only adds or removes some.
const std::pair<const char *, const char *> partitionNames[] = {
    {"parti4x4", "i4x4"}, {"parti8x8", "i8x8"}, {"partp4x4", "p4x4"}, {"partp8x8", "p8x8"}, {"partb8x8", "b8x8"}};
// Written in the encoder's names, so TranslatePartitions matches them against the second column of
// partitionNames. "p4x4" is absent, which is why "+partp4x4" adds something while "+partp8x8"
// changes nothing.
const char *const defaultPartitions[] = {"i4x4", "i8x8", "p8x8", "b8x8"};

// One element of a signed flag list, for example '-' with "dct8x8" out of "+wpred-dct8x8".
struct FlagToken {
  // Zero is possible for the first token alone, because every later one begins at the sign that
  // ended the token before it.
  char Sign; // '+', '-' or 0
  std::string Name;
};

// Splits a flag list at its signs, keeping order and duplicates: "+bpyramid-mixed_refs" gives '+'
// "bpyramid" and '-' "mixed_refs". An empty value gives no tokens, and a sign with nothing after
// it gives a token with an empty name. Since '-' separates, a hyphenated name would fall apart
// ("mixed-refs" into "mixed" and '-' "refs"), so this suits the old underscore spellings.
std::vector<FlagToken> SplitFlags(const std::string &value) {
  std::vector<FlagToken> tokens;
  size_t i = 0;
  while (i < value.size()) {
    char sign = 0;
    // Steps past the sign before the search below; otherwise the search would find this same sign,
    // the name would come out empty and the loop would not advance.
    if (value[i] == '+' || value[i] == '-') sign = value[i++];
    size_t end = value.find_first_of("+-", i);
    if (end == std::string::npos) end = value.size();
    tokens.push_back({sign, value.substr(i, end - i)});
    i = end;
  }
  return tokens;
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Divides an old flag list into what remains under the old option and what now has an option of
// its own. "flags" with "+loop+naq-mv0" gives "flags" = "+loop" and "mpv_flags" = "+naq-mv0". The
// remainder comes first, then the moved options in the order they first appeared. An empty value
// gives an empty result, so callers must be ready to loop over nothing.
Pairs TranslateFlags(const std::string &set, const std::string &value) {
  std::string kept;
  Pairs moved;
  for (const FlagToken &t : SplitFlags(value)) {
    const MovedFlag *m = nullptr;
    for (const MovedFlag &f : movedFlags)
      if (set == f.Set && t.Name == f.Flag) m = &f;
    // A flag without a row keeps its own sign, or the lack of one, so the remainder reads as it
    // did before with the moved flags cut out.
    if (!m) {
      if (t.Sign) kept += t.Sign;
      kept += t.Name;
      continue;
    }
    // A flag without a sign counts as switched on, the same as '+'.
    std::string v = t.Sign == '-' ? m->Off : m->On;
    // Looks for an earlier flag that already produced this option, so that the result holds one
    // pair per option. For plain values the last flag wins: "+wpred-wpred" ends as "weightb" =
    // "0". Signed values are joined instead, because replacing "+naq" by "-mv0" would lose the
    // first flag.
    auto same = std::find_if(moved.begin(), moved.end(), [&](auto &p) { return p.first == m->Name; });
    if (same == moved.end())
      moved.emplace_back(m->Name, v);
    else if (v[0] == '+' || v[0] == '-')
      same->second += v; // several old flags landing in one flag set
    else
      same->second = v;
  }
  Pairs out;
  // When every flag has moved, the old option is left out altogether rather than returned with an
  // empty value.
  if (!kept.empty()) out.emplace_back(set, kept);
  out.insert(out.end(), moved.begin(), moved.end());
  return out;
}

// Rewrites old signed partition flags as the encoder's comma-separated list, with "none" when
// nothing remains. "-parti8x8+parti4x4+partp8x8-partp4x4-partb8x8" starts from the default four,
// loses i8x8 and b8x8, and gives "i4x4,p8x8". An empty value has no tokens and so returns the
// default set.
Pairs TranslatePartitions(const std::string &value) {
  // Runs parallel to partitionNames: on[i] tells whether the partition in row i is in the set.
  bool on[std::size(partitionNames)] = {};
  // The or-assignment matters, since the table is walked once for each default; a plain assignment
  // would leave just the last default, b8x8, switched on.
  for (const char *d : defaultPartitions)
    for (size_t i = 0; i < std::size(partitionNames); i++) on[i] |= std::strcmp(partitionNames[i].second, d) == 0;
  std::vector<FlagToken> tokens = SplitFlags(value);
  if (!tokens.empty() && tokens[0].Sign == 0) std::fill(std::begin(on), std::end(on), false); // a bare list is the whole set
  // Tokens are applied from left to right, so a later one overrides an earlier one for the same
  // partition. One unknown name gives up the whole translation and returns the value untouched,
  // which also lets a list already in the new form, such as "i4x4,p8x8", pass through.
  for (const FlagToken &t : tokens) {
    size_t i = 0;
    while (i < std::size(partitionNames) && t.Name != partitionNames[i].first) i++;
    if (i == std::size(partitionNames)) return {{"partitions", value}}; // not an old spelling: the libraries judge it
    // An unsigned name switches its partition on, as '+' does.
    on[i] = t.Sign != '-';
  }
  // The list follows the order of partitionNames, not that of the value, so "+partp4x4-parti4x4"
  // gives "i8x8,p4x4,p8x8,b8x8".
  std::string text;
  for (size_t i = 0; i < std::size(partitionNames); i++)
    if (on[i]) text += (text.empty() ? "" : ",") + std::string(partitionNames[i].second);
  // An explicit "none" is needed because an empty string would not tell the encoder to switch all
  // partitions off.
  return {{"partitions", text.empty() ? "none" : text}};
}

} // namespace

// Maps one old option to the pairs to set in its place, usually one, but several for a flag list,
// or none for an empty one. Names are compared exactly, in lower case. What no table knows comes
// back as it was, so current options can be passed through here as well. It is a pure translation:
// no encoder is asked whether it takes the result.
std::vector<std::pair<std::string, std::string>> TranslateLegacyOption(const std::string &name,
                                                                       const std::string &value) {
  if (name == "flags" || name == "flags2") return TranslateFlags(name, value);
  if (name == "partitions") return TranslatePartitions(value);
  // The value alone picks the new option: "hex" goes to "motion-est" and "epzs" to "motion_est". A
  // method in neither list keeps the old name, so the refusal, if there is one, is left to whoever
  // sets it.
  if (name == "me_method") {
    for (const char *m : h264MotionMethods)
      if (value == m) return {{"motion-est", value}};
    for (auto &[old, now] : mpegMotionMethods)
      if (value == old) return {{"motion_est", now}};
    return {{name, value}};
  }
  // Just the name changes here: "wpredp" = "2" becomes "weightp" = "2".
  for (auto &[old, now] : renamed)
    if (name == old) return {{now, value}};
  return {{name, value}};
}

namespace {
// Encoders that stored settings name but the current libraries offer under another name (or,
// for "vorbis", only as an experimental encoder).
const std::pair<const char *, const char *> legacyCodecs[] = {
    {"libfaac", "aac"},     {"libflac", "flac"},    {"msmpeg4v1", "msmpeg4v2"},
    {"wmv3", "wmv2"},       {"vorbis", "libvorbis"}, {"libamr_nb", "libopencore_amrnb"}};
} // namespace

// Gives the name to use for a stored encoder name without logging. Names outside legacyCodecs
// return at once with no lookup. For the others the old encoder is preferred while the libraries
// have it in non-experimental form, and the replacement is used only if it exists, so "libfaac"
// becomes "aac" just where the first is unusable and the second is present.
std::string CurrentEncoderName(const std::string &name) {
  for (auto &[old, now] : legacyCodecs) {
    if (name != old) continue;
    const AVCodec *codec = ff.avcodec_find_encoder_by_name(old);
    // An experimental encoder counts as missing here, which is what moves "vorbis" to "libvorbis"
    // even though the library has an encoder of the first name.
    if (codec && !(codec->capabilities & AV_CODEC_CAP_EXPERIMENTAL)) return name;
    if (!ff.avcodec_find_encoder_by_name(now)) return name; // nothing better: the caller's messages apply
    return now;
  }
  return name;
}

// The same answer as CurrentEncoderName, with an info message when the name changed. Use the other
// one where a mere query should not write to the log.
std::string ResolveLegacyCodecName(const std::string &name) {
  std::string now = CurrentEncoderName(name);
  if (now != name)
    FFLogger().Log(nullptr, llInfo,
                   Format("Encoder '%s' is not available, using '%s' instead", name.c_str(), now.c_str()));
  return now;
}

// ---------------------------------------------------------------------------------------------
// Target presets

namespace {

// The TV norm of a target. PAL has its own frame size and GOP length; NTSC and FILM share theirs
// and differ in frame rate. Unknown is an intermediate answer that ResolveNorm does not return.
enum Norm { PAL, NTSC, FILM, Unknown };

// Recognises a norm by its frame rate in thousandths, so that fractions and their decimal forms
// agree: 30000/1001 rounds to 29970 and 24000/1001 to 23976, both NTSC. Whole rates such as 24 or
// 30 give 24000 and 30000 and stay Unknown. FILM is never deduced from a rate; it has to be named.
// A zero or negative part is Unknown too, which keeps the division below defined.
Norm NormOfRate(AVRational rate) {
  if (rate.num <= 0 || rate.den <= 0) return Unknown;
  // Converted to double before multiplying, since a large numerator times 1000 could overflow an
  // int.
  long r = std::lround(double(rate.num) * 1000 / rate.den);
  if (r == 25000) return PAL;
  if (r == 29970 || r == 23976) return NTSC;
  return Unknown;
}

// Settles the norm in a fixed order: the one named by the caller, the frame rate already set, the
// first recognisable rate among the inputs, and last the fallback. A norm string other than the
// three is treated as not given. With a norm named, the frame rate is not looked at, so an invalid
// one does not throw.
Norm ResolveNorm(TOptionHost &host, const std::string &norm, const std::string &fallback) {
  if (norm == "pal") return PAL;
  if (norm == "ntsc") return NTSC;
  if (norm == "film") return FILM;
  TOptionState &s = host.Options();
  // Only a zero denominator is an error. A rate of 0/1 is merely Unknown and lets the inputs
  // decide.
  if (s.FrameRate.den == 0) throw FFmpegException("frame_rate is invalid.");
  Norm n = NormOfRate(s.FrameRate);
  // The conditional yields an empty list when the set frame rate already gave a norm, so the
  // inputs are asked only if needed. Inputs with an unfamiliar rate are skipped: with 15 and then
  // 25 frames per second the second one gives PAL.
  for (AVRational rate : n == Unknown ? host.InputVideoFrameRates() : std::vector<AVRational>{}) {
    n = NormOfRate(rate);
    if (n != Unknown) break;
  }
  // A fallback that is empty or not recognised ends as PAL, so the callers below can count on a
  // definite norm.
  if (n == Unknown) n = fallback == "film" ? FILM : fallback == "ntsc" ? NTSC : PAL;
  if (s.Verbose > 0)
    FFLogger().Log(host.LogSender(), llVerbose, Format("Assuming %s for target.", n == PAL ? "PAL" : "NTSC"));
  return n;
}

// Everything ApplyTargetPreset needs for one target. Strings are literals, so the pointers stay
// valid throughout. A new target needs a row here, and code of its own only if it departs from the
// rules that function applies by name or format.
struct TargetRow {
  // Compared exactly with the requested target, so in lower case.
  const char *Name;
  const char *VideoCodec; // nullptr: none set
  // As with the video codec, nullptr leaves the current choice alone.
  const char *AudioCodec;
  const char *Format;
  // PalSize serves PAL; OtherSize serves both NTSC and FILM.
  const char *PalSize, *OtherSize;
  // Set one by one in this order through SetGenericOption; one that is refused gives a warning and
  // the rest still follow.
  std::vector<std::pair<const char *, const char *>> Options; // after frame rate and GOP
  // Whether a GOP length is set at all; its value depends on the norm, so it is not kept in the
  // row.
  bool Gop;
  // Unlike the fields below, this one has no "leave" value: it overwrites the sample rate set
  // before.
  int SampleRate;
  int Channels;      // set as is; 0: leave
  bool MonoToStereo; // 1 channel becomes 2
  // In the units of the options' MuxPreload, to which it is copied unchanged.
  double MuxPreload; // 0: leave
  const char *Aspect; // "4:3", "16:9" or nullptr
};

// The "dv" and "dv50" rows differ in name alone; what separates them is the pixel format, which
// ApplyTargetPreset chooses by that name. The "svcd" row gives its scan offset in the old "flags"
// spelling, which TranslateLegacyOption knows as an option of its own.
const TargetRow targets[] = {
    {"vcd", "mpeg1video", "mp2", "vcd", "352x288", "352x240",
     {{"b", "1150000"}, {"maxrate", "1150000"}, {"minrate", "1150000"}, {"bufsize", "327680"}, {"ab", "224000"},
      {"packetsize", "2324"}, {"muxrate", "1411200"}},
     true, 44100, 2, false, 0.44, "4:3"},
    {"svcd", "mpeg2video", "mp2", "svcd", "480x576", "480x480",
     {{"b", "2040000"}, {"maxrate", "2516000"}, {"minrate", "0"}, {"bufsize", "1835008"}, {"flags", "+scan_offset"},
      {"ab", "224000"}, {"packetsize", "2324"}},
     true, 44100, 0, true, 0, "4:3"},
    {"dvd", "mpeg2video", "ac3", "dvd", "720x576", "720x480",
     {{"b", "6000000"}, {"maxrate", "9000000"}, {"minrate", "0"}, {"bufsize", "1835008"}, {"packetsize", "2048"},
      {"muxrate", "10080000"}, {"ab", "448000"}},
     true, 48000, 0, true, 0, "16:9"},
    {"dv", nullptr, nullptr, "dv", "720x576", "720x480", {}, false, 48000, 2, false, 0, nullptr},
    {"dv50", nullptr, nullptr, "dv", "720x576", "720x480", {}, false, 48000, 2, false, 0, nullptr},
};

} // namespace

// Sets up a whole target at once. The two errors raised by this code itself, an unknown target and
// an invalid frame rate, come before the first option is dispatched, so they leave the settings as
// they were. After that the target's values are written over earlier ones, except for the aspect
// ratio and for fields whose row says to leave them.
void ApplyTargetPreset(TOptionHost &host, const std::string &target, const std::string &norm,
                       const std::string &fallbackNorm) {
  const TargetRow *row = nullptr;
  for (const TargetRow &t : targets)
    if (target == t.Name) row = &t;
  if (!row) throw FFmpegException("Unknown target type");
  // Has to come before the "r" dispatch below: the norm is deduced from the frame rate the user
  // set, not from the one the target is about to set.
  Norm n = ResolveNorm(host, norm, fallbackNorm);
  // A reference into the host's own options, so the fields read and written at the end are those
  // the dispatches above them have been working on.
  TOptionState &s = host.Options();

  if (row->VideoCodec) DispatchOption(host, "vcodec", row->VideoCodec);
  if (row->AudioCodec) DispatchOption(host, "acodec", row->AudioCodec);
  DispatchOption(host, "f", row->Format);
  // For "dvd", PAL gives 720x576 at 25 frames per second, NTSC 720x480 at 30000/1001 and FILM
  // 720x480 at 24000/1001.
  DispatchOption(host, "s", n == PAL ? row->PalSize : row->OtherSize);
  // The rates are written as exact fractions; 29.97 would be a slightly different rate from
  // 30000/1001.
  DispatchOption(host, "r", n == PAL ? "25" : n == NTSC ? "30000/1001" : "24000/1001");
  // A setting no table of these libraries takes is told, not dropped in silence.
  auto generic = [&](const char *name, const char *value) {
    if (!SetGenericOption(host, name, value))
      FFLogger().Log(host.LogSender(), llWarning,
                     Format("Target %s: option \"%s\" = \"%s\" was not applied", row->Name, name, value));
  };
  // Both lengths come to about 0.6 seconds at the PAL and NTSC rates: 15 / 25 and 18 / 29.97. FILM
  // shares the 18, which at 23.976 frames per second lasts about 0.75 seconds.
  if (row->Gop) generic("g", n == PAL ? "15" : "18");
  // The name must be tested before the format, because "dv50" also has the format "dv" and would
  // otherwise get the 4:2:0 or 4:1:1 layout of plain "dv". Targets of other formats leave the
  // pixel format untouched.
  if (std::strcmp(row->Name, "dv50") == 0)
    DispatchOption(host, "pix_fmt", "yuv422p");
  else if (std::strcmp(row->Format, "dv") == 0)
    DispatchOption(host, "pix_fmt", n == PAL ? "yuv420p" : "yuv411p");
  // Sent through the same helper as the GOP length, so a refused option is reported and does not
  // stop the target.
  for (auto &[name, value] : row->Options) generic(name, value);

  s.AudioSampleRate = row->SampleRate;
  // Must precede the mono rule below, which looks at the resulting channel count.
  if (row->Channels) s.AudioChannels = row->Channels;
  // Lifts mono to stereo without touching higher counts: for "dvd", 1 channel becomes 2 while 6
  // stay 6.
  if (row->MonoToStereo && s.AudioChannels == 1) s.AudioChannels = 2;
  if (row->MuxPreload > 0) s.MuxPreload = row->MuxPreload;
  // Zero stands for an aspect ratio not chosen yet. One set earlier is kept, without a message,
  // and the DV rows make no assumption.
  if (row->Aspect && s.FrameAspectRatio == 0) {
    FFLogger().Log(host.LogSender(), llInfo, Format("Assuming %s for aspect ratio", row->Aspect));
    // Anything but "4:3" is taken as 16:9, so a row with a third ratio would need a case here.
    s.FrameAspectRatio = std::strcmp(row->Aspect, "4:3") == 0 ? 4.0 / 3 : 16.0 / 9;
  }
}

// ---------------------------------------------------------------------------------------------
// Presets

namespace {

// Defaults of the older library that the built-in H.264 presets count on when they leave a
// setting out (no B-frames, no 8x8 transform, no weighted or mixed-reference prediction); the
// current encoder's own defaults would otherwise turn a baseline preset into a high-profile one.
const std::pair<const char *, const char *> legacyH264Defaults[] = {
    {"bf", "0"}, {"flags2", "-dct8x8-wpred-mixed_refs-fastpskip-bpyramid-mbtree"}, {"wpredp", "0"}};

// Tells whether an option was set before, looking both among the recorded generic names and in the
// private options for video, since an encoder's own options such as "weightb" need not be in the
// first list. Expects the current name, after translation. The dictionary lookup wants the whole
// key but ignores letter case, while the first comparison is exact.
bool AlreadySet(TOptionState &s, const std::string &name) {
  for (const std::string &n : s.Generic.SetNames())
    if (n == name) return true;
  return ff.av_dict_get(*s.Generic.PrivateOptions(AVMEDIA_TYPE_VIDEO), name.c_str(), nullptr, 0) != nullptr;
}

// Lays the old library's defaults under a built-in preset, and so must run before the preset's own
// lines, which then override them. The three rows expand to "bf", the six options that the
// "flags2" flags moved to ("8x8dct" = "0", "b-pyramid" = "none" and so on) and "weightp".
void SetLegacyH264Defaults(TOptionHost &host) {
  TOptionState &s = host.Options();
  // Done once per set of options: a second built-in preset adds to the first without laying the
  // defaults again.
  if (s.LegacyH264DefaultsSet) return;
  for (auto &[legacyName, legacyValue] : legacyH264Defaults)
    for (auto &[name, value] : TranslateLegacyOption(legacyName, legacyValue)) {
      // Checked under the translated name, because "wpredp" itself would not be found once it had
      // been stored as "weightp".
      if (AlreadySet(s, name)) continue; // the user's own choice stands
      // Leaves without marking the defaults as set, so a later built-in preset, perhaps after
      // another encoder was chosen, tries again.
      if (!SetGenericOption(host, name, value)) return; // not the H.264 encoder: nothing to lay down
    }
  // Reached only when each default was either accepted or already set by the user.
  s.LegacyH264DefaultsSet = true;
}

// True for a regular file, also through a symbolic link. A directory or device gives false, so
// ApplyPreset reports it as not found instead of trying to read it.
bool FileExists(const std::string &name) {
  struct stat st {};
  return stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

// Looks for the preset first as a built-in under the given name, then as a built-in with the
// codec's name in front, and last as a file at that path. An empty kind or value does nothing.
// Lines take effect as they are read, so an error in the fifth line leaves the first four applied.
void ApplyPreset(TOptionHost &host, const std::string &kind, const std::string &value) {
  if (kind.empty() || value.empty()) return;
  TOptionState &s = host.Options();
  std::string name = value;
  const TBuiltinPreset *builtin = nullptr;
  // "fpre" names a file outright, so a file called "libx264-hq" can be reached this way although a
  // built-in has the same name.
  if (kind != "fpre") {
    builtin = FindBuiltinPreset(value);
    if (!builtin) {
      std::string prefix;
      // The short form needs a codec name in the options already, so the codec must be chosen
      // before the preset. Without one, just full built-in names and files are found.
      if (kind == "vpre" && !s.VideoCodecName.empty())
        prefix = s.VideoCodecName;
      else if (kind == "apre" && !s.AudioCodecName.empty())
        prefix = s.AudioCodecName;
      else if (!s.SubtitleCodecName.empty())
        prefix = s.SubtitleCodecName;
      if (!prefix.empty()) {
        // With the video codec "libx264", the kind "vpre" and the value "slow" this looks up
        // "libx264-slow".
        name = prefix + "-" + value;
        builtin = FindBuiltinPreset(name);
      }
    }
  }
  std::string text;
  if (builtin) {
    text = builtin->Text;
    // Reserved for built-ins; a preset file gets no hidden defaults and sets just what it says.
    // Coming ahead of the parsing below, it lets a line such as "bf=3" replace the "bf" = "0" laid
    // here.
    SetLegacyH264Defaults(host);
  } else {
    // The name may still hold the prefixed guess that was not found; error messages should show
    // the path the user gave.
    name = value; // a file goes by its own name
    if (!FileExists(value)) throw FFmpegException(Format("Preset \"%s\" not found", value.c_str()));
    // Read in binary so the bytes arrive alike on every platform; line ends are evened out below.
    std::ifstream in(value, std::ios::binary);
    std::ostringstream all;
    // Copies the whole file in one go. An empty file leaves the text empty, and the preset then
    // sets nothing.
    all << in.rdbuf();
    if (in.bad()) throw FFmpegException(Format("Preset \"%s\" not found", value.c_str()));
    text = all.str();
  }

  std::string lines = Trim(text);
  // Turns both "\r\n" and a lone '\r' into '\n', as getline below splits at '\n' alone:
  // "a=1\r\nb=2\rc=3" becomes three lines. The position need not be advanced, since the '\r' found
  // there is gone after the replacement. At the very end of the text compare() sees a single
  // character, so the lone-'\r' case applies.
  for (size_t i = 0; (i = lines.find('\r', i)) != std::string::npos;)
    lines.replace(i, lines.compare(i, 2, "\r\n") == 0 ? 2 : 1, "\n");
  std::istringstream stream(lines);
  for (std::string raw; std::getline(stream, raw);) {
    std::string line = Trim(raw);
    // Blank lines are skipped, but there is no comment syntax: a line such as "# fast" has no '='
    // and is rejected below.
    if (line.empty()) continue;
    // Splits at the first '=', so a value may contain more of them. Spaces around it are not
    // removed: "bf = 3" gives the key "bf " with its trailing space.
    size_t eq = line.find('=');
    std::string key = eq == std::string::npos ? std::string() : line.substr(0, eq);
    std::string val = eq == std::string::npos ? std::string() : line.substr(eq + 1);
    // No '=' at all, "bf=" and "=3" all end here; an option cannot be given an empty value through
    // a preset.
    if (key.empty() || val.empty())
      throw FFmpegException(Format("%s: Invalid syntax: \"%s\"", name.c_str(), line.c_str()));
    // Lowered for recognising the codec keys; other keys go on in the case they were written in.
    std::string lower = Lower(key);
    // Codec choices go through the dispatcher, like those of a target, while everything else is a
    // generic option. A generic option that is refused stops the preset with an exception,
    // stricter than ApplyTargetPreset, which only warns.
    if (lower == "acodec" || lower == "vcodec" || lower == "scodec")
      DispatchOption(host, lower, val);
    else if (!SetGenericOption(host, key, val))
      throw FFmpegException(
          Format("%s: Invalid option or argument: \"%s\", parsed as \"%s\" = \"%s\"", name.c_str(),
                 line.c_str(), key.c_str(), val.c_str()));
  }
}
