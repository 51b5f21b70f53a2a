// Queues files as tasks of a conversion component, runs them in turn, draws each file's effects
// on its frames and keeps each file's outcome. Knows no window and no terminal.
#include "batch/conversion_batch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <utility>

#include "formats/global.h"
#include "formats/profile.h"
#include "media/avprobe.h"
#include "media/ffutils.h"
#include "render/renderer.h"

namespace {

using Clock = std::chrono::steady_clock;

// The output must not fall short of what the source promised by more than both of these.
constexpr int64_t kShortSlackUs = 1000000;
constexpr double kShortSlackShare = 0.10;

// What the output should last: the trimmed length when trimmed (no longer than what is left of
// the source after the trim's start), else what is left of the source. -1 when unknown.
std::string secondsText(int64_t us) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", static_cast<double>(us) / 1e6);
  return text;
}

// Compares a finished output with what its source promised.
void checkLength(TFileResult &r) {
  r.OutputDuration = ProbeDuration(r.Output);
  if (r.ExpectedDuration <= 0 || r.OutputDuration < 0) return;
  const int64_t missing = r.ExpectedDuration - r.OutputDuration;
  if (missing > kShortSlackUs && missing > r.ExpectedDuration * kShortSlackShare) {
    r.Short = true;
    r.Reason = "the output is " + secondsText(r.OutputDuration) + " long, the source promised " +
               secondsText(r.ExpectedDuration);
  }
}

bool identity(const std::string &path, dev_t &device, ino_t &inode, off_t *size = nullptr) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return false;
  device = st.st_dev;
  inode = st.st_ino;
  if (size) *size = st.st_size;
  return true;
}

// The extension the batch's format writes, with its dot.
std::string outputExtension(const TBatchSettings &settings) {
  const std::string profile =
      settings.ProfileFile.empty() ? GlobalObject().ProfileFile() : settings.ProfileFile;
  return "." + TFormatProfile(profile, settings.FormatCode).FileExt();
}

// The name a file gets when it is queued: past every name `promised` says another file of
// the run has. Only chosen: nothing is taken on disk.
std::string chooseOutputName(const std::string &source, const std::string &ext,
                             const TBatchSettings &settings,
                             std::function<bool(const std::string &)> promised) {
  TOutputNameSources naming;
  naming.SettingsFile = settings.SettingsFile;
  naming.Warn = settings.Warn;
  naming.Taken = std::move(promised);
  return MakeOutputName(source, ext, naming);
}

// A file's effects and watermarks drawn on its pictures, planned once for each picture size.
class TJobDrawing : public TPictureRows {
public:
  explicit TJobDrawing(TRenderJob job) : job_(std::move(job)) {}

  std::pair<int, int> WholeRows(int width, int height) override { return plan(width, height).MarkedRows(); }
  bool ChangesOtherRows() const override { return plan_ && plan_->ChangesEveryRow(); }
  const uint8_t *OtherRowsTable() const override { return plan_ ? plan_->OtherRowsTable() : nullptr; }
  void ChangeRows(QImage &rows, int top, int width, int height) override { plan(width, height).Render(rows, top); }

private:
  // A plan that cannot be made (an unreadable picture) is tried again on the next picture.
  const TRenderPlan &plan(int width, int height) {
    if (!plan_ || width_ != width || height_ != height) {
      plan_.reset();
      plan_.emplace(job_, width, height);
      width_ = width;
      height_ = height;
    }
    return *plan_;
  }

  const TRenderJob job_;
  std::optional<TRenderPlan> plan_;
  int width_ = 0, height_ = 0;
};

} // namespace

std::vector<std::string> PlannedOutputNames(const TBatchSettings &settings,
                                            const std::vector<std::string> &sources) {
  const std::string ext = outputExtension(settings);
  std::vector<std::string> names;
  names.reserve(sources.size());
  const auto promised = [&names](const std::string &path) {
    return std::find(names.begin(), names.end(), path) != names.end();
  };
  for (const std::string &source : sources) {
    try {
      names.push_back(chooseOutputName(source, ext, settings, promised));
    } catch (const std::exception &) {
      names.emplace_back(); // the output folder cannot be made: Queue says why
    }
  }
  return names;
}

TConversionBatch::TConversionBatch(TBatchSettings settings)
    : settings_(std::move(settings)), converter_(std::make_unique<TMediaConverter>()) {
  converter_->ThreadPriority = settings_.Priority;
  converter_->OnProgress = [this](TCustomMediaConverter *, PProgressInfo p) {
    if (quiet_ || !OnFileProgress || p->TaskIndex < 0 || p->TaskIndex >= int(fileOfTask_.size())) return;
    TFileProgressInfo info;
    {
      std::lock_guard guard(lock_);
      const TFileResult &r = results_[fileOfTask_[p->TaskIndex]];
      info.Index = r.Index;
      info.Source = r.Source;
      info.Seconds = std::chrono::duration<double>(Clock::now() - taskStart_).count();
    }
    info.Position = p->TaskIndex;
    info.TaskCount = int(fileOfTask_.size());
    info.Progress = *p;
    OnFileProgress(info);
  };
  // The component raising the event, not converter_: Release may be letting go of it.
  converter_->OnTaskStart = [this](TCustomMediaConverter *sender, int task) { claimOutput(*sender, task); };
  converter_->OnTerminate = [this](TCustomMediaConverter *, const TTerminateInfo &info) {
    if (info.TaskIndex < 0) batchEnded();
    else taskEnded(info);
  };
}

TConversionBatch::~TConversionBatch() { Release(); }

bool TConversionBatch::LoadAVLib(const std::string &folder) {
  if (converter_->LoadAVLib(folder)) return true;
  lastErrMsg_ = converter_->LastErrMsg();
  return false;
}

int TConversionBatch::Queue(const std::vector<TBatchFile> &files) {
  if (started_) throw std::logic_error("TConversionBatch::Queue after Start");
  if (ext_.empty()) ext_ = outputExtension(settings_);
  const int before = TaskCount();
  for (const TBatchFile &file : files) queueOne(file);
  return TaskCount() - before;
}

void TConversionBatch::queueOne(const TBatchFile &file) {
  TFileResult r;
  r.Index = file.Index;
  r.Source = file.Record.SourceFile;
  TlvFilesRecord record = file.Record;
  TMediaConverter &conv = *converter_;
  try {
    // Only chosen here: the name is taken on disk when the task starts (claimOutput), so
    // that a queue that never runs, or a killed run, leaves no empty files behind.
    r.Output = chooseOutputName(record.SourceFile, ext_, settings_,
                                [this](const std::string &path) { return promised(path); });

    TOptionSources sources;
    sources.ProfileFile = settings_.ProfileFile;
    sources.SettingsFile = settings_.SettingsFile;
    sources.Ask = settings_.Ask;
    TInputOptions input;
    TOutputOptions output;
    {
      TAVProbe probe;
      AssembleTaskOptions(record, settings_.FormatCode, r.Output, probe, input, output, sources);
      TFileStreamInfo info;
      if (probe.FormatContext()) probe.GetFileStreamInfo(info);
      r.ExpectedDuration = ConvertedLength(record, info.Duration);
      // Nothing of the source is left to convert: the engine would write an empty file
      // and call it finished.
      if (record.TrimStart > 0 && info.Duration > 0 && record.TrimStart >= info.Duration)
        throw std::runtime_error("the trim starts at " + secondsText(record.TrimStart) +
                                 ", the source ends at " + secondsText(info.Duration));
    }
    // Pictures go through 24-bit colour only when something is drawn on them: the round trip
    // costs quality and time for nothing otherwise. The drawing takes them a band of rows at
    // a time rather than as the hook's whole bitmap.
    const TRenderJob job = RenderJobOf(record);
    output.CustomHook = false;

    const int task = conv.AddTask(record.SourceFile, &input);
    conv.AVProbe().CloseFile();
    if (task < 0) throw std::runtime_error(conv.LastErrMsg());
    if (!conv.SetOutputFile(task, r.Output, &output)) {
      const std::string why = conv.LastErrMsg();
      conv.RemoveTask(task);
      throw std::runtime_error(why);
    }
    if (RenderActive(job)) conv.Task(task).Engine().PictureRows = std::make_shared<TJobDrawing>(job);
    std::lock_guard guard(lock_);
    promised_.push_back(r.Output);
    fileOfTask_.push_back(results_.size());
    results_.push_back(r);
    return;
  } catch (const std::exception &e) {
    r.Outcome = TFileOutcome::Failed;
    r.Reason = e.what();
  }
  r.Output.clear();
  {
    std::lock_guard guard(lock_);
    results_.push_back(r);
  }
  if (OnFileEnded) OnFileEnded(r);
}

void TConversionBatch::Start() {
  if (started_) throw std::logic_error("TConversionBatch::Start twice");
  started_ = true;
  {
    std::lock_guard guard(lock_);
    taskStart_ = Clock::now();
  }
  converter_->StartTask(1);
}

void TConversionBatch::Stop(bool wait) {
  if (converter_) converter_->Stop(wait);
}

void TConversionBatch::Pause() {
  if (converter_) converter_->Pause();
}

void TConversionBatch::Resume() {
  if (converter_) converter_->Resume();
}

bool TConversionBatch::Ended() const { return endedEvent_.IsSet(); }

void TConversionBatch::WaitForEnd() const {
  if (!started_) throw std::logic_error("TConversionBatch::WaitForEnd before Start");
  endedEvent_.WaitPumping();
}

std::vector<TFileResult> TConversionBatch::Results() const {
  std::lock_guard guard(lock_);
  return results_;
}

int TConversionBatch::TaskCount() const { return int(fileOfTask_.size()); }

bool TConversionBatch::promised(const std::string &path) const {
  std::lock_guard guard(lock_);
  return std::find(promised_.begin(), promised_.end(), path) != promised_.end();
}

// The task's own thread, just before it runs: the chosen name is taken for good
// (create-exclusive). When another run into the same folder got there first, the next free
// name is taken and handed to the engine instead. A failure fails the task with its reason.
void TConversionBatch::claimOutput(TCustomMediaConverter &converter, int task) {
  if (task < 0 || task >= int(fileOfTask_.size())) return;
  std::string path, source;
  {
    std::lock_guard guard(lock_);
    const TFileResult &r = results_[fileOfTask_[task]];
    path = r.Output;
    source = r.Source;
  }
  if (!ClaimOutputFile(path)) {
    TOutputNameSources naming;
    naming.SettingsFile = settings_.SettingsFile;
    naming.Taken = [this](const std::string &name) { return promised(name); };
    naming.Claim = ClaimOutputFile;
    path = MakeOutputName(source, ext_, naming);
    if (!converter.Task(task).Engine().RenameOutput(0, path)) {
      const std::string why = converter.Task(task).Engine().LastError;
      ::unlink(path.c_str());
      throw std::runtime_error(why);
    }
  }
  Claim claim{path};
  const bool known = identity(path, claim.Device, claim.Inode);
  std::lock_guard guard(lock_);
  if (known) claims_.push_back(claim);
  promised_.push_back(path);
  results_[fileOfTask_[task]].Output = path;
}

// A termination thread of its own; the next task may already run.
void TConversionBatch::taskEnded(const TTerminateInfo &info) {
  if (info.TaskIndex >= int(fileOfTask_.size())) return;
  TFileResult r;
  {
    std::lock_guard guard(lock_);
    TFileResult &stored = results_[fileOfTask_[info.TaskIndex]];
    const Clock::time_point now = Clock::now();
    stored.Seconds = std::chrono::duration<double>(now - taskStart_).count();
    taskStart_ = now;
    r = stored;
  }
  if (info.Finished) {
    r.Outcome = TFileOutcome::Finished;
    checkLength(r);
  } else {
    dev_t device;
    ino_t inode;
    off_t size = 0;
    // Only a file this batch claimed is its output: a task that never started left its
    // chosen name to whoever took it since.
    bool claimed;
    {
      std::lock_guard guard(lock_);
      claimed = std::any_of(claims_.begin(), claims_.end(),
                            [&](const Claim &c) { return c.Path == r.Output; });
    }
    const bool written = claimed && identity(r.Output, device, inode, &size) && size > 0;
    if (info.Failed) {
      r.Outcome = TFileOutcome::Failed;
      r.Reason = info.ErrorMessage;
    } else if (claimed) {
      // Started: stopped, with what it wrote, or with nothing when the stop came before
      // the first packet (the engine leaves no stub then).
      r.Outcome = TFileOutcome::Stopped;
    } else {
      // A task the stop caught before it began wrote nothing.
      r.Outcome = TFileOutcome::NotStarted;
      r.Seconds = 0;
    }
    // An output that never got a byte is no result (the engine drops it, Release too).
    if (!written) r.Output.clear();
  }
  {
    std::lock_guard guard(lock_);
    results_[fileOfTask_[info.TaskIndex]] = r;
  }
  if (!quiet_ && OnFileEnded) OnFileEnded(r);
}

void TConversionBatch::batchEnded() {
  std::vector<TFileResult> results;
  {
    std::lock_guard guard(lock_);
    // A task that never reported its end (none should) is not passed off as anything else.
    for (TFileResult &r : results_)
      if (r.Outcome == TFileOutcome::Waiting) {
        r.Outcome = TFileOutcome::NotStarted;
        r.Output.clear();
      }
    results = results_;
  }
  try {
    if (!quiet_ && OnBatchEnded) OnBatchEnded(results);
  } catch (...) {
    endedEvent_.Set();
    throw;
  }
  endedEvent_.Set();
}

void TConversionBatch::Release() {
  quiet_ = true;
  if (converter_) {
    // The component's own end stops every task, waits for them and for every event handler
    // and lets go of the files the engines hold.
    converter_.reset();
  }
  removeUnwrittenClaims();
}

void TConversionBatch::removeUnwrittenClaims() {
  std::vector<TFileResult> results = Results();
  std::vector<Claim> claims;
  {
    std::lock_guard guard(lock_);
    claims.swap(claims_);
  }
  for (const Claim &claim : claims) {
    const bool finished = std::any_of(results.begin(), results.end(), [&](const TFileResult &r) {
      return r.Outcome == TFileOutcome::Finished && r.Output == claim.Path;
    });
    dev_t device;
    ino_t inode;
    off_t size = 0;
    // Only our own file, and only when still empty: a name given back by the engine may have
    // been claimed by another run since.
    if (!finished && identity(claim.Path, device, inode, &size) && device == claim.Device &&
        inode == claim.Inode && size == 0)
      ::unlink(claim.Path.c_str());
  }
}

const char *OutcomeText(const TFileResult &r) {
  switch (r.Outcome) {
  case TFileOutcome::Finished:
    return r.Short ? "finished short" : "finished";
  case TFileOutcome::Failed:
    return "failed";
  case TFileOutcome::Stopped:
    return "stopped";
  case TFileOutcome::NotStarted:
    return "not started";
  case TFileOutcome::Waiting:
    break;
  }
  return "waiting";
}

std::string BatchSummaryText(const std::vector<TFileResult> &results) {
  int full = 0;
  std::string lines;
  for (const TFileResult &r : results) {
    if (r.Outcome == TFileOutcome::Finished && !r.Short) {
      ++full;
      continue;
    }
    std::string line;
    switch (r.Outcome) {
    case TFileOutcome::Finished:
      line = "Short: " + r.Source + ": " + r.Reason;
      break;
    case TFileOutcome::Failed:
      line = "Failed: " + NamedOnce(r.Source, r.Reason.empty() ? "no reason given" : r.Reason);
      break;
    case TFileOutcome::Stopped:
      line = "Stopped: " + r.Source;
      break;
    case TFileOutcome::NotStarted:
      line = "Not started: " + r.Source;
      break;
    case TFileOutcome::Waiting:
      line = "Waiting: " + r.Source;
      break;
    }
    lines += line + "\n";
  }
  if (lines.empty()) return {};
  return std::to_string(full) + " of " + std::to_string(results.size()) + " files finished.\n" +
         lines;
}
