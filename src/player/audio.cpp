// The sound stage: the audio device (or, without one, a thread that takes the samples by
// the system clock), its callback that mixes at the player's volume (or writes silence
// when muted), and decoding with conversion to signed 16-bit samples. The audio clock it
// advances is read by clocks.cpp.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "media/logger.h"
#include "player/ffplayer.h"
#include "player/playback.h"

namespace {

constexpr int kSilenceBytes = 1024;
constexpr int kDeviceSamples = 1024;

// Remakes the converter when the decoder's output changes shape.
bool ensureConverter(TPlaybackState &s, const AVFrame *f) {
  TAudioPart &a = s.Audio;
  if (a.Converter && f->format == a.LastFormat && f->sample_rate == a.LastRate &&
      ff.av_channel_layout_compare(&f->ch_layout, &a.LastLayout) == 0)
    return true;
  a.Converter.reset();
  AVChannelLayout out{};
  ff.av_channel_layout_default(&out, a.Channels);
  SwrContext *swr = nullptr;
  const bool made =
      ff.swr_alloc_set_opts2(&swr, &out, AV_SAMPLE_FMT_S16, a.SampleRate, const_cast<AVChannelLayout *>(&f->ch_layout),
                             AVSampleFormat(f->format), f->sample_rate, 0, nullptr) >= 0 &&
      ff.swr_init(swr) >= 0;
  ff.av_channel_layout_uninit(&out);
  if (!made) {
    ff.swr_free(&swr);
    const char *from = ff.av_get_sample_fmt_name(AVSampleFormat(f->format));
    FFLogger().LogFmt(&s.Player, llError, "Cannot convert %s sample format to %s sample format",
                      from ? from : "?", ff.av_get_sample_fmt_name(AV_SAMPLE_FMT_S16));
    return false;
  }
  a.Converter.reset(swr);
  a.LastFormat = f->format;
  a.LastRate = f->sample_rate;
  ff.av_channel_layout_uninit(&a.LastLayout);
  ff.av_channel_layout_copy(&a.LastLayout, &f->ch_layout);
  return true;
}

// Bytes of samples in the buffer, or -1 when there is nothing to play now (the callback
// never waits for the read thread).
int decodeAudio(TPlaybackState &s) {
  TAudioPart &a = s.Audio;
  AVCodecContext *dec = a.Decoder.get();
  for (;;) {
    if (a.DecoderFed) {
      const int r = ff.avcodec_receive_frame(dec, a.Frame.get());
      if (r == 0) {
        int bytes = -1;
        if (ensureConverter(s, a.Frame.get())) {
          uint8_t *out[1] = {a.Buffer.data()};
          const int capacity = TAudioPart::kBufferSize / (2 * a.Channels);
          const int n = ff.swr_convert(a.Converter.get(), out, capacity,
                                       const_cast<const uint8_t **>(a.Frame->extended_data),
                                       a.Frame->nb_samples);
          if (n < 0)
            FFLogger().Log(&s.Player, llError, "av_audio_convert() failed");
          else
            bytes = n * 2 * a.Channels;
        }
        ff.av_frame_unref(a.Frame.get());
        if (bytes > 0) {
          a.Clock = a.Clock + double(bytes) / (2.0 * a.Channels * a.SampleRate);
          return bytes;
        }
        continue;
      }
      if (r != AVERROR(EAGAIN) && r != AVERROR_EOF)
        FFLogger().Log(&s.Player, llInfo, "avcodec_decode_audio2() failed");
      a.DecoderFed = false;
    }
    if (s.Paused || a.Queue.Aborted()) return -1;
    TQueuedPacket e;
    if (a.Queue.Get(e, false) <= 0) return -1;
    if (e.kind == TQueuedPacket::Flush) {
      ff.avcodec_flush_buffers(dec);
      if (a.Converter) ff.swr_init(a.Converter.get()); // drops samples held from before
      continue;
    }
    if (e.kind != TQueuedPacket::Data) continue;
    if (e.packet->pts != AV_NOPTS_VALUE) a.Clock = e.packet->pts * av_q2d(a.Stream->time_base);
    if (ff.avcodec_send_packet(dec, e.packet.get()) < 0) {
      FFLogger().Log(&s.Player, llInfo, "avcodec_decode_audio2() failed");
      continue;
    }
    a.DecoderFed = true;
  }
}

void copyToRing(TAudioPart &a, int bytes) {
  const int16_t *samples = reinterpret_cast<const int16_t *>(a.Buffer.data());
  const int count = bytes / 2;
  std::lock_guard<std::mutex> ring(a.RingLock);
  int at = a.RingIndex;
  for (int i = 0; i < count;) {
    const int chunk = std::min(count - i, TAudioPart::kRingSize - at);
    std::memcpy(&a.Ring[at], samples + i, chunk * sizeof(int16_t));
    i += chunk;
    at = (at + chunk) % TAudioPart::kRingSize;
  }
  a.RingIndex = at;
}

void audioCallback(void *userdata, Uint8 *stream, int len) {
  TPlaybackState &s = *static_cast<TPlaybackState *>(userdata);
  TAudioPart &a = s.Audio;
  a.CallbackTime = ff.av_gettime_relative();
  std::memset(stream, 0, len);
  while (len > 0) {
    if (a.BufferIndex >= a.BufferSize) {
      if (a.Queue.Aborted()) return;
      const int bytes = decodeAudio(s);
      if (bytes < 0) {
        std::memset(a.Buffer.data(), 0, kSilenceBytes);
        a.BufferSilent = true;
        a.BufferSize = kSilenceBytes;
      } else {
        a.BufferSilent = false;
        a.BufferSize = bytes;
        if (s.Display.AudioDisplay) copyToRing(a, bytes);
      }
      a.BufferIndex = 0;
    }
    const int n = std::min(len, a.BufferSize - a.BufferIndex);
    // The volume is read for every block so that a change is heard at once.
    if (!s.Player.Mute())
      ff.SDL_MixAudioFormat(stream, a.Buffer.data() + a.BufferIndex, AUDIO_S16SYS, n,
                            s.Player.AudioVolume());
    stream += n;
    len -= n;
    a.BufferIndex += n;
  }
}

} // namespace

namespace {

// Stands in for the device's thread: one device buffer every buffer's duration, on a
// schedule of its own so that the pace does not drift with the callback's cost.
void clockOutput(TPlaybackState &s) {
  TAudioPart &a = s.Audio;
  std::vector<Uint8> buffer(size_t(a.DeviceBufferSize));
  const std::chrono::microseconds period(int64_t(kDeviceSamples) * 1000000 / a.SampleRate);
  auto due = std::chrono::steady_clock::now();
  std::unique_lock<std::mutex> g(a.ClockLock);
  while (!a.ClockStop) {
    g.unlock();
    audioCallback(&s, buffer.data(), int(buffer.size()));
    g.lock();
    due += period;
    // After a long stall (a suspended process) the clock goes on from now rather than
    // racing to catch up.
    const auto now = std::chrono::steady_clock::now();
    if (due < now - std::chrono::milliseconds(500)) due = now;
    a.ClockWake.wait_until(g, due, [&] { return a.ClockStop; });
  }
}

} // namespace

bool OpenAudioDevice(TPlaybackState &s, std::string &error) {
  TAudioPart &a = s.Audio;
  const AVCodecParameters *par = a.Stream->codecpar;
  const int channels = par->ch_layout.nb_channels;
  a.Channels = channels == 1 || channels == 2 ? channels : 2;
  a.Frame.reset(ff.av_frame_alloc());
  if (!a.Frame) {
    error = "av_frame_alloc() failed";
    return false;
  }
  a.LastFormat = AV_SAMPLE_FMT_S16;
  SDL_AudioSpec wanted{}, obtained{};
  wanted.freq = par->sample_rate > 0 ? par->sample_rate : 44100;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = Uint8(a.Channels);
  wanted.samples = kDeviceSamples;
  wanted.callback = audioCallback;
  wanted.userdata = &s;
  // The device converts whatever it really needs from what we give.
  const std::string &unavailable = s.Player.SoundUnavailable();
  if (unavailable.empty()) a.Device = ff.SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  if (a.Device) {
    a.SampleRate = obtained.freq;
    a.DeviceBufferSize = int(obtained.size);
    return true;
  }
  error = unavailable.empty() ? ff.SDL_GetError() : unavailable;
  a.SampleRate = wanted.freq;
  a.DeviceBufferSize = kDeviceSamples * a.Channels * 2;
  return true;
}

void StartAudioOutput(TPlaybackState &s) {
  TAudioPart &a = s.Audio;
  if (a.Device) {
    ff.SDL_PauseAudioDevice(a.Device, 0);
    return;
  }
  if (a.ClockOutput.joinable()) return;
  {
    std::lock_guard<std::mutex> g(a.ClockLock);
    a.ClockStop = false;
  }
  a.ClockOutput = std::thread([&s] { clockOutput(s); });
}

void CloseAudioDevice(TPlaybackState &s) {
  TAudioPart &a = s.Audio;
  if (a.Device) ff.SDL_CloseAudioDevice(a.Device);
  a.Device = 0;
  if (a.ClockOutput.joinable()) {
    {
      std::lock_guard<std::mutex> g(a.ClockLock);
      a.ClockStop = true;
    }
    a.ClockWake.notify_all();
    a.ClockOutput.join();
  }
}
