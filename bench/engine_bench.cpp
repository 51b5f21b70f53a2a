// Times whole processes: the engine verb of marlo-convert against the minimal transcoder
// beside it, with and without the custom hook, the convert verb with and without effects,
// and their peak memory; first checks that engine and minimal program encode the same packets.
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bench_sources.h"
#include "fixtures/fixtures.h"
#include "fixtures/packet_digest.h"
#include "media/ffapi.h"
#include "media/ffowners.h"
#include "media/loader.h"

namespace fs = std::filesystem;

namespace {

// One conversion, as each program is told to make it. The minimal program holds the same
// encoder settings under its preset letter.
struct Conversion {
  const char *Label;
  const char *Preset;    // bench_minimal_transcode --preset
  const char *Extension; // of the output
  std::vector<const char *> EngineOptions;
};

const Conversion kConversions[] = {
    {"(a) MPEG-4 640x480 + MP3, AVI",
     "a",
     ".avi",
     {"f=avi", "vcodec=mpeg4", "s=640x480", "b=1000000", "g=12", "acodec=libmp3lame", "ab=128000", "ar=44100",
      "ac=2"}},
    {"(b) H.264 320x240 iPod + AAC, MP4",
     "b",
     ".mp4",
     {"f=mp4", "vcodec=libx264", "vpre=libx264-ipod", "s=320x240", "acodec=aac", "ab=128000", "ar=44100", "ac=2"}},
};

enum Program { Minimal, Engine, EngineHook, EngineDraw, kPrograms };
const char *const kProgramNames[kPrograms] = {"minimal", "engine", "engine+hook", "engine+draw"};

// The engine runs its stages on every core against the minimal program's one thread.
constexpr double kEngineTargets[] = {0.70, 0.90}; // engine / minimal, per conversion above
constexpr double kHookTarget = 1.15;               // engine with a drawing hook / without
constexpr double kMemoryTargetMB = 250;

// The convert verb as a user runs it on the same source, a catalogue format with its own picks,
// plain and with effects and a text watermark: what the effects cost on the whole path.
enum ConvertRow { Plain, Effects, kConvertRows };
const char *const kConvertRowNames[kConvertRows] = {"plain", "effects"};
const char *const kConvertFormat = "2604"; // AVI: MPEG-4 + MP3 at the format's default picks
const char *const kEffectFlags[] = {"--brightness", "300", "--contrast", "20", "--text", "Hello"};
constexpr double kEffectsTarget = 1.15; // effects / plain

struct Run {
  double Seconds;    // wall time
  double CpuSeconds; // user and system time of the process and its threads
  double PeakMB;
};

std::string Folder(const std::string &path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string SelfFolder() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) {
    std::fprintf(stderr, "bench_engine: cannot find its own folder: %s\n", ec.message().c_str());
    std::exit(1);
  }
  return Folder(self.string());
}

std::string Tail(const std::string &file, size_t bytes) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  const std::string text = all.str();
  return text.size() > bytes ? "..." + text.substr(text.size() - bytes) : text;
}

// A program started by `Start`, to be waited for by `Finish`.
struct Started {
  std::vector<std::string> Argv;
  std::string Log;
  std::chrono::steady_clock::time_point Start;
  pid_t Pid;
};

// Starts `argv` with its output in `log`, held to processor `core` unless that is -1.
Started Start(const std::vector<std::string> &argv, const std::string &log, int core = -1) {
  std::vector<char *> args;
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    if (core >= 0) {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(core, &one);
      if (::sched_setaffinity(0, sizeof one, &one) != 0) {
        std::fprintf(stderr, "cannot hold the run to processor %d: %s\n", core, std::strerror(errno));
        ::_exit(127);
      }
    }
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      ::dup2(fd, STDOUT_FILENO);
      ::dup2(fd, STDERR_FILENO);
      ::close(fd);
    }
    ::execv(args[0], args.data());
    std::fprintf(stderr, "cannot run %s: %s\n", args[0], std::strerror(errno));
    ::_exit(127);
  }
  return {argv, log, start, pid};
}

// Waits for a started program: its wall time and the process's peak resident memory. Throws
// with the command and the log's end when the run fails.
Run Finish(const Started &run) {
  int status = 0;
  rusage usage{};
  if (::wait4(run.Pid, &status, 0, &usage) != run.Pid)
    throw std::runtime_error(std::string("wait4: ") + std::strerror(errno));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - run.Start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string line;
    for (const std::string &a : run.Argv) line += a + " ";
    throw std::runtime_error("this run failed (" +
                             (WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                                : "signal " + std::to_string(WTERMSIG(status))) +
                             "):\n  " + line + "\n" + Tail(run.Log, 2000));
  }
  const double cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                     usage.ru_stime.tv_usec / 1e6;
  return {seconds, cpu, usage.ru_maxrss / 1024.0};
}

// Runs `argv` to its end; see `Start` and `Finish`.
Run Time(const std::vector<std::string> &argv, const std::string &log, int core = -1) {
  return Finish(Start(argv, log, core));
}

std::vector<std::string> Command(Program program, const std::string &bin, const Conversion &c,
                                 const std::string &in, const std::string &out) {
  if (program == Minimal)
    return {bin + "/bench_minimal_transcode", in, out, "--preset", c.Preset};
  std::vector<std::string> argv = {bin + "/marlo-convert", "engine", "--loglevel", "error",
                                   "--input",              in,       "--output",   out};
  for (const char *option : c.EngineOptions) {
    argv.push_back("--out-opt");
    argv.push_back(option);
  }
  if (program == EngineHook) argv.push_back("--hook");
  if (program == EngineDraw) argv.push_back("--hook=draw");
  return argv;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The runs of one program on one job over the rounds.
struct Samples {
  std::vector<double> Wall, Cpu, Cores;
  double PeakMB = 0;

  void Add(const Run &run) {
    Wall.push_back(run.Seconds);
    Cpu.push_back(run.CpuSeconds);
    Cores.push_back(run.Seconds > 0 ? run.CpuSeconds / run.Seconds : 0);
    PeakMB = std::max(PeakMB, run.PeakMB);
  }
};

// An empty settings file keeps the user's settings and the ones beside the program out of
// the run; the output folder is the row's own and starts empty, so no name is taken.
std::vector<std::string> ConvertCommand(ConvertRow row, const std::string &bin, const std::string &settings,
                                        const std::string &in, const std::string &outDir) {
  std::vector<std::string> argv = {bin + "/marlo-convert", "convert", "--settings", settings, "--format",
                                   kConvertFormat,         "--out",   outDir,       "--loglevel", "error"};
  if (row == Effects) argv.insert(argv.end(), std::begin(kEffectFlags), std::end(kEffectFlags));
  argv.push_back("--");
  argv.push_back(in);
  return argv;
}

std::string EffectFlagsText() {
  std::string text;
  for (const char *flag : kEffectFlags) text += std::string(text.empty() ? "" : " ") + flag;
  return text;
}

// What an output holds, read back to show that both programs made the same thing.
struct Summary {
  std::string Container, Video, Audio, EncoderSettings;
  int64_t VideoPackets = 0, AudioPackets = 0, Bytes = 0;
};

// The settings text the H.264 encoder writes into its first packet ("cabac=0 ref=1 ...").
std::string EncoderSettings(const AVPacket *pkt) {
  const std::string data(reinterpret_cast<const char *>(pkt->data), size_t(pkt->size));
  const size_t at = data.find("options: ");
  if (at == std::string::npos) return {};
  const size_t end = data.find('\0', at);
  return data.substr(at + 9, end == std::string::npos ? std::string::npos : end - at - 9);
}

Summary Summarise(const std::string &file) {
  Summary s;
  AVFormatContext *opened = nullptr;
  const int err = ff.avformat_open_input(&opened, file.c_str(), nullptr, nullptr);
  TInputContextPtr ctx(opened);
  if (err < 0 || ff.avformat_find_stream_info(opened, nullptr) < 0)
    throw std::runtime_error("cannot read back " + file);
  s.Container = ctx->iformat->name;
  for (unsigned i = 0; i < ctx->nb_streams; ++i) {
    const AVCodecParameters *p = ctx->streams[i]->codecpar;
    char text[128];
    if (p->codec_type == AVMEDIA_TYPE_VIDEO)
      std::snprintf(text, sizeof text, "%s %dx%d SAR %d:%d %s", ff.avcodec_get_name(p->codec_id), p->width,
                    p->height, p->sample_aspect_ratio.num, p->sample_aspect_ratio.den,
                    ff.av_get_pix_fmt_name(AVPixelFormat(p->format)));
    else if (p->codec_type == AVMEDIA_TYPE_AUDIO)
      std::snprintf(text, sizeof text, "%s %d Hz %d ch", ff.avcodec_get_name(p->codec_id), p->sample_rate,
                    p->ch_layout.nb_channels);
    (p->codec_type == AVMEDIA_TYPE_VIDEO ? s.Video : s.Audio) = text;
  }
  TPacketPtr owner(ff.av_packet_alloc());
  AVPacket *pkt = owner.get();
  if (!pkt) throw std::runtime_error("out of memory");
  int read;
  while ((read = ff.av_read_frame(opened, pkt)) >= 0) {
    const AVMediaType type = ctx->streams[pkt->stream_index]->codecpar->codec_type;
    if (type == AVMEDIA_TYPE_VIDEO) {
      if (s.VideoPackets++ == 0) s.EncoderSettings = EncoderSettings(pkt);
    } else if (type == AVMEDIA_TYPE_AUDIO) {
      s.AudioPackets++;
    }
    ff.av_packet_unref(pkt);
  }
  if (read != AVERROR_EOF) throw std::runtime_error("cannot read " + file + " to its end");
  s.Bytes = int64_t(fs::file_size(file));
  return s;
}

// Prints both outputs side by side; false when they differ in what must be equal.
bool Compare(const Conversion &c, const std::string &minimal, const std::string &engine) {
  const Summary m = Summarise(minimal), e = Summarise(engine);
  std::printf("%s\n", c.Label);
  std::printf("  minimal: %s | %s, %lld frames | %s, %lld packets | %lld kB\n", m.Container.c_str(), m.Video.c_str(),
              (long long)m.VideoPackets, m.Audio.c_str(), (long long)m.AudioPackets, (long long)m.Bytes / 1024);
  std::printf("  engine:  %s | %s, %lld frames | %s, %lld packets | %lld kB\n", e.Container.c_str(), e.Video.c_str(),
              (long long)e.VideoPackets, e.Audio.c_str(), (long long)e.AudioPackets, (long long)e.Bytes / 1024);
  bool same = m.Container == e.Container && m.Video == e.Video && m.Audio == e.Audio &&
              m.VideoPackets == e.VideoPackets;
  if (m.EncoderSettings != e.EncoderSettings) {
    std::printf("  encoder settings differ:\n    minimal: %s\n    engine:  %s\n", m.EncoderSettings.c_str(),
                e.EncoderSettings.c_str());
    same = false;
  } else if (!m.EncoderSettings.empty()) {
    std::printf("  same H.264 settings: %s\n", m.EncoderSettings.c_str());
  }
  if (!same) std::printf("  MISMATCH: the two programs do not make the same output\n");
  return same;
}

const char *Mark(bool met) { return met ? "met" : "MISSED"; }

// Compares two outputs packet by packet, stream by stream (size, time stamps, key flag, a
// checksum of the bytes, and each codec's header) and prints whether they are identical or
// where each stream first differs; true when identical.
bool ComparePackets(const char *what, const std::string &a, const std::string &b) {
  const std::vector<fixtures::StreamDigest> da = fixtures::DigestPackets(a), db = fixtures::DigestPackets(b);
  const std::vector<std::string> differences = fixtures::PacketDifferences(da, db);
  if (differences.empty()) {
    std::string counts;
    for (const fixtures::StreamDigest &s : da)
      counts += std::string(counts.empty() ? "" : " + ") + std::to_string(s.Packets.size()) + " " + s.Codec;
    std::printf("  %s: packets identical (%s, codec headers too)\n", what, counts.c_str());
    return true;
  }
  std::printf("  %s: PACKETS DIFFER\n", what);
  for (const std::string &line : differences) std::printf("    %s\n", line.c_str());
  return false;
}

// The processors this benchmark may use.
std::vector<int> Cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cores;
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return cores;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &set)) cores.push_back(c);
  return cores;
}

// The minimal program's conversion (a) on each processor: one at a time, then one on every
// processor at once. On a shared host one processor can run this work much slower than another
// for minutes at a time, and processors kept busy together can each run it slower than one
// alone. The engine, which needs every processor at once, always meets both; the minimal
// program, on one processor, meets the slower one only when it lands there, and never the
// second.
struct PerCore {
  std::vector<double> Alone, Together;
};

PerCore SecondsPerCore(const std::string &bin, const std::string &source, const std::string &out,
                       const std::string &log) {
  PerCore seconds;
  const std::vector<int> cores = Cores();
  for (int core : cores)
    seconds.Alone.push_back(Time(Command(Minimal, bin, kConversions[0], source, out), log, core).Seconds);
  // Each run writes its own output and log: they run at the same time.
  const size_t dot = out.rfind('.');
  std::vector<Started> runs;
  for (int core : cores) {
    const std::string suffix = "-on-" + std::to_string(core);
    runs.push_back(Start(Command(Minimal, bin, kConversions[0], source,
                                 out.substr(0, dot) + suffix + out.substr(dot)),
                         log + suffix, core));
  }
  // Every run is waited for, also after one has failed, so that none outlives the benchmark.
  std::exception_ptr failure;
  for (const Started &run : runs) try {
      seconds.Together.push_back(Finish(run).Seconds);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  if (failure) std::rethrow_exception(failure);
  return seconds;
}

void PrintPerCore(const char *when, const PerCore &seconds) {
  const std::vector<int> cores = Cores();
  const std::pair<const char *, const std::vector<double> *> rows[] = {{"one at a time", &seconds.Alone},
                                                                       {"all at once", &seconds.Together}};
  for (const auto &[how, times] : rows) {
    std::printf("  %-35s", (std::string(when) + ", " + how).c_str());
    for (size_t i = 0; i < times->size() && i < cores.size(); ++i)
      std::printf(" | processor %d: %.2f s", cores[i], (*times)[i]);
    std::printf("\n");
  }
}

// Runs every round and prints the comparison, the table and the memory lines; the exit status.
int Measure(double seconds, int rounds, const std::string &bin, const std::string &source,
            const std::string &source1080, const std::string &work) {
  const std::string log = work + "/run.log";
  auto output = [&](size_t c, int program) {
    return work + "/" + kConversions[c].Preset + "-" + std::to_string(program) + kConversions[c].Extension;
  };
  constexpr size_t kConversionCount = std::size(kConversions);

  // Timing means nothing unless both programs make the same thing: that is checked first, on
  // one run of each. Identical packets also show that the engine's encoders got the same
  // pictures, sounds and settings as the minimal program's; a hook that only looks must not
  // change a byte either.
  std::printf("\nWhat each program made (1280x720, 25 fps, %.0f s source):\n", seconds);
  std::fflush(stdout);
  bool same = true, identical = true;
  for (size_t c = 0; c < kConversionCount; ++c) {
    for (Program program : {Minimal, Engine, EngineHook})
      Time(Command(program, bin, kConversions[c], source, output(c, program)), log);
    same = Compare(kConversions[c], output(c, Minimal), output(c, Engine)) && same;
    identical = ComparePackets("engine against minimal", output(c, Minimal), output(c, Engine)) && identical;
    identical = ComparePackets("engine+hook against engine", output(c, Engine), output(c, EngineHook)) && identical;
    std::fflush(stdout);
  }
  // A miss is a figure to report; outputs that differ make the comparison itself wrong.
  if (!same) {
    std::printf("the programs make different outputs: nothing timed\n");
    return 1;
  }

  const std::string settings = work + "/settings.ini";
  std::ofstream(settings).close();
  auto convertFolder = [&](int row) { return work + "/convert-" + kConvertRowNames[row]; };

  // samples[conversion][program] over the rounds; the order within a round turns each round,
  // so that a change of load or a warm cache favours no program.
  Samples samples[kConversionCount][kPrograms], convert[kConvertRows];
  const PerCore coresBefore = SecondsPerCore(bin, source, output(0, Minimal), log);
  for (int round = 0; round < rounds; ++round) {
    for (size_t c = 0; c < kConversionCount; ++c)
      for (int k = 0; k < kPrograms; ++k) {
        const int program = (k + round) % kPrograms;
        samples[c][program].Add(
            Time(Command(Program(program), bin, kConversions[c], source, output(c, program)), log));
      }
    for (int k = 0; k < kConvertRows; ++k) {
      const int row = (k + round) % kConvertRows;
      std::error_code ec;
      fs::remove_all(convertFolder(row), ec);
      convert[row].Add(Time(ConvertCommand(ConvertRow(row), bin, settings, source, convertFolder(row)), log));
    }
    std::printf("round %d of %d done\n", round + 1, rounds);
    std::fflush(stdout);
  }

  const PerCore coresAfter = SecondsPerCore(bin, source, output(0, Minimal), log);

  std::printf("\nWhole processes, median of %d round%s; targets: engine/minimal <= %.2f for (a), <= %.2f for (b); "
              "draw/none <= %.2f\n",
              rounds, rounds == 1 ? "" : "s", kEngineTargets[0], kEngineTargets[1], kHookTarget);
  std::printf("%-34s | %9s | %9s | %14s | %11s | %13s | %11s | %9s | %s\n", "conversion", "minimal s",
              "engine s", "engine/minimal", "engine+hook", "hook/no-hook", "engine+draw", "draw/none",
              "peak MB minimal/engine/+hook/+draw");
  bool met = true;
  for (size_t c = 0; c < kConversionCount; ++c) {
    const Samples *p = samples[c];
    const double m = Median(p[Minimal].Wall), e = Median(p[Engine].Wall), h = Median(p[EngineHook].Wall),
                 d = Median(p[EngineDraw].Wall);
    const double target = kEngineTargets[c];
    met = met && e / m <= target && d / e <= kHookTarget;
    std::printf("%-34s | %9.2f | %9.2f | %7.3f %-6s | %11.2f | %13.3f | %11.2f | %6.3f %-6s | %.0f / %.0f / %.0f / %.0f\n",
                kConversions[c].Label, m, e, e / m, Mark(e / m <= target), h, h / e, d, d / e,
                Mark(d / e <= kHookTarget), p[Minimal].PeakMB, p[Engine].PeakMB, p[EngineHook].PeakMB,
                p[EngineDraw].PeakMB);
  }

  // Wall times move with the machine's load; processor time tells extra work from waiting,
  // and processor time over wall time tells how many cores a program kept busy.
  std::printf("\nProcessor time (user + system, median s) and cores used (processor / wall time, median):\n");
  std::printf("%-34s", "conversion");
  for (const char *name : kProgramNames) std::printf(" | %-16s", name);
  std::printf("\n");
  for (size_t c = 0; c < kConversionCount; ++c) {
    std::printf("%-34s", kConversions[c].Label);
    for (const Samples &p : samples[c]) std::printf(" | %6.2f s x%-6.2f", Median(p.Cpu), Median(p.Cores));
    std::printf("\n");
  }

  const double plain = Median(convert[Plain].Wall), effects = Median(convert[Effects].Wall);
  met = met && effects / plain <= kEffectsTarget;
  std::printf("\nmarlo-convert convert --format %s, median of %d round%s; effects: %s; target effects/plain <= %.2f\n",
              kConvertFormat, rounds, rounds == 1 ? "" : "s", EffectFlagsText().c_str(), kEffectsTarget);
  std::printf("%-34s | %9s | %9s | %14s | %23s | %13s | %s\n", "row", "plain s", "effects s", "effects/plain",
              "processor s plain/effects", "cores", "peak MB plain/effects");
  std::printf("%-34s | %9.2f | %9.2f | %7.3f %-6s | %10.2f / %-10.2f | %5.2f / %-5.2f | %.0f / %.0f\n",
              "convert 2604 AVI 1280x720 source", plain, effects, effects / plain,
              Mark(effects / plain <= kEffectsTarget), Median(convert[Plain].Cpu), Median(convert[Effects].Cpu),
              Median(convert[Plain].Cores), Median(convert[Effects].Cores), convert[Plain].PeakMB,
              convert[Effects].PeakMB);

  std::printf("\nPeak memory of the engine on a 1920x1080 source, %s (target < %.0f MB):\n",
              kConversions[0].Label, kMemoryTargetMB);
  for (Program program : {Engine, EngineHook, EngineDraw}) {
    const Run run = Time(Command(program, bin, kConversions[0], source1080, output(0, program)), log);
    met = met && run.PeakMB < kMemoryTargetMB;
    std::printf("  %-12s %6.1f MB %-6s (%.2f s)\n", kProgramNames[program], run.PeakMB,
                Mark(run.PeakMB < kMemoryTargetMB), run.Seconds);
  }
  std::printf("\nThe minimal program's %s held to each processor, one at a time and one on each at once\n"
              "(how fast each processor runs this work, alone and beside the others):\n",
              kConversions[0].Label);
  PrintPerCore("before the rounds", coresBefore);
  PrintPerCore("after the rounds", coresAfter);

  std::printf("\nload average after the runs: ");
  std::fflush(stdout);
  std::ifstream loadavg("/proc/loadavg");
  std::string load;
  std::getline(loadavg, load);
  std::printf("%s\n", load.c_str());

  std::printf("%s\n", identical ? "packets identical in every check" : "PACKETS DIFFER (see the checks above)");
  std::printf("%s\n", met ? "every target met" : "a target was MISSED (see above)");
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  bool quick = false;
  int rounds = 0; // chosen by --quick unless given
  for (int i = 1; i < argc; ++i) {
    char *end = nullptr;
    if (std::strcmp(argv[i], "--quick") == 0) {
      quick = true;
    } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc &&
               (rounds = int(std::strtol(argv[i + 1], &end, 10))) > 0 && *end == '\0') {
      ++i;
    } else {
      std::fprintf(stderr, "Usage: bench_engine [--quick] [--rounds N]\n"
                           "  --rounds N  time N rounds (at least 1) instead of 5, 1 with --quick:\n"
                           "              more rounds steady the medians on a busy machine\n");
      return 2;
    }
  }
  if (rounds == 0) rounds = quick ? 1 : 5;
  const double seconds = quick ? 4 : 20;

  const std::string bin = SelfFolder();
  for (const char *program : {"marlo-convert", "bench_minimal_transcode"})
    if (::access((bin + "/" + program).c_str(), X_OK) != 0) {
      std::fprintf(stderr, "bench_engine: %s/%s is missing; build it first\n", bin.c_str(), program);
      return 1;
    }
  if (!FFLoader().LoadLibs(ConverterLibs)) {
    std::fprintf(stderr, "bench_engine: %s\n", FFLoader().LastError().c_str());
    return 1;
  }

  std::string source, source1080;
  try {
    std::printf("making the sources (cached in %s) ...\n", fixtures::Dir().c_str());
    std::fflush(stdout);
    source = fixtures::Make(quick ? "engine-720p-quick.mp4" : "engine-720p.mp4", bench::HdSource(1280, 720, seconds));
    source1080 =
        fixtures::Make(quick ? "engine-1080p-quick.mp4" : "engine-1080p.mp4", bench::HdSource(1920, 1080, seconds));
  } catch (const std::exception &e) {
    std::fprintf(stderr, "bench_engine: %s\n", e.what());
    return 1;
  }

  std::string work = (fs::temp_directory_path() / "marlo-bench-engine-XXXXXX").string();
  if (!::mkdtemp(work.data())) {
    std::perror("bench_engine: mkdtemp");
    return 1;
  }
  // The outputs go with the folder however the measuring ends.
  struct RemoveFolder {
    std::string Path;
    ~RemoveFolder() {
      std::error_code ec;
      fs::remove_all(Path, ec);
    }
  } removeWork{work};
  try {
    return Measure(seconds, rounds, bin, source, source1080, work);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "bench_engine: %s\n", e.what());
    return 1;
  }
}
