// Bitstream-filter chains and the per-stream filter contexts made from them.
// Not the packet loop that feeds them.
#include "engine/bsf.h"

#include "engine/ffmpeg_exception.h"
#include "engine/text.h"
#include "media/ffowners.h"

namespace {
// The result of av_strerror is ignored because it writes a generic text even for a code it does
// not know.
std::string LibError(int err) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  ff.av_strerror(err, buf, sizeof buf);
  return buf;
}

} // namespace

void AppendBitstreamFilter(TBsfChain &chain, const std::string &value) {
  if (value.empty() || value[0] == '=') return;
  size_t eq = value.find('=');
  TBsfEntry entry;
  // Only the first "=" splits, so "name=key=value" gives Name "name" and Args "key=value", and
  // later "=" signs stay for the filter's own options.
  entry.Name = eq == std::string::npos ? value : value.substr(0, eq);
  if (eq != std::string::npos) entry.Args = value.substr(eq + 1);
  // The lookup is only a check. The chain keeps the name, and the TBsfStream constructor looks the
  // filter up again.
  if (!ff.av_bsf_get_by_name(entry.Name.c_str()))
    throw FFmpegException("Unknown bitstream filter " + Trim(value));
  chain.push_back(std::move(entry));
}

void BsfContextFree::operator()(AVBSFContext *c) const { ff.av_bsf_free(&c); }

// Walks the chain with in and tb as the current link: each filter is set up on what the one before
// it puts out. The caller's par is kept as a pointer, not copied, so with an empty chain it must
// outlive this object.
TBsfStream::TBsfStream(const TBsfChain &chain, const AVCodecParameters *par, AVRational timeBase)
    : inputPar_(par), inputTimeBase_(timeBase) {
  const AVCodecParameters *in = par;
  AVRational tb = timeBase;
  for (const TBsfEntry &entry : chain) {
    const AVBitStreamFilter *filter = ff.av_bsf_get_by_name(entry.Name.c_str());
    if (!filter) throw FFmpegException("Unknown bitstream filter " + entry.Name);
    AVBSFContext *raw = nullptr;
    if (int err = ff.av_bsf_alloc(filter, &raw); err < 0)
      throw FFmpegException("Cannot allocate bitstream filter " + entry.Name + ": " + LibError(err));
    // Owned from here on, so a throw further down frees this context, and filters_ frees the
    // earlier ones.
    TBsfContextPtr ctx(raw);
    if (int err = ff.avcodec_parameters_copy(ctx->par_in, in); err < 0)
      throw FFmpegException("Cannot set up bitstream filter " + entry.Name + ": " + LibError(err));
    ctx->time_base_in = tb;
    // Arguments name the filter's options in order ("value:value") or by name ("key=value").
    if (!entry.Args.empty() && filter->priv_class) {
      std::vector<const char *> shorthand;
      const AVOption *o = nullptr;
      // av_opt_next also lists the named constants that options accept as values. They are
      // skipped, or "a:b" would not land on the first two real options. The list must end with a
      // null.
      while ((o = ff.av_opt_next(ctx->priv_data, o)))
        if (o->type != AV_OPT_TYPE_CONST) shorthand.push_back(o->name);
      shorthand.push_back(nullptr);
      if (int err = ff.av_opt_set_from_string(ctx->priv_data, entry.Args.c_str(), shorthand.data(), "=", ":"); err < 0)
        throw FFmpegException("Invalid arguments \"" + entry.Args + "\" for bitstream filter " + entry.Name + ": " +
                              LibError(err));
    }
    // Needs par_in and time_base_in already set, since it works out par_out and time_base_out from
    // them.
    if (int err = ff.av_bsf_init(ctx.get()); err < 0)
      throw FFmpegException("Cannot initialize bitstream filter " + entry.Name + ": " + LibError(err));
    in = ctx->par_out;
    tb = ctx->time_base_out;
    // Moving the owner does not move the context, so in still points at valid parameters for the
    // next round.
    filters_.push_back(std::move(ctx));
  }
}

const AVCodecParameters *TBsfStream::OutputParameters() const {
  return filters_.empty() ? inputPar_ : filters_.back()->par_out;
}

AVRational TBsfStream::OutputTimeBase() const {
  return filters_.empty() ? inputTimeBase_ : filters_.back()->time_base_out;
}

// Depth first: each packet out of filter index goes through the rest of the chain before the next
// one is fetched. Past the last filter a null packet stops here, so deliver is not called with
// null.
int TBsfStream::Push(size_t index, AVPacket *pkt, const std::function<int(AVPacket *)> &deliver) {
  if (index == filters_.size()) return pkt ? deliver(pkt) : 0;
  AVBSFContext *ctx = filters_[index].get();
  if (int err = ff.av_bsf_send_packet(ctx, pkt); err < 0) return err;
  TPacketPtr out(ff.av_packet_alloc());
  if (!out) return AVERROR(ENOMEM);
  // Emptying the filter until it asks for more input keeps the next send from being refused as
  // full.
  for (;;) {
    int err = ff.av_bsf_receive_packet(ctx, out.get());
    if (err == AVERROR(EAGAIN)) return 0;
    // With two filters, a drain flushes filter 0, sends its leftovers through filter 1, then
    // drains filter 1, and ends at index 2 with 0.
    if (err == AVERROR_EOF) return Push(index + 1, nullptr, deliver); // drained: drain the rest
    if (err < 0) return err;
    err = Push(index + 1, out.get(), deliver);
    // A filter that accepted the packet has left it blank, but deliver may not have, so it is
    // cleared before reuse.
    ff.av_packet_unref(out.get());
    if (err < 0) return err;
  }
}
