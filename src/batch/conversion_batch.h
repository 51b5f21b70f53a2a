// One conversion run as both front ends start it: files in, output names claimed, options
// assembled, tasks run one after another with their effects drawn, and each file's outcome.
// Shows nothing: the window and the command line turn its events and results into views.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/media_converter.h"
#include "media/manual_event.h"
#include "formats/files_record.h"
#include "formats/option_builder.h"
#include "formats/output_name.h"
#include "render/render_job.h"

// What a run is made of, fixed for the batch's lifetime.
struct TBatchSettings {
  int FormatCode = 0;
  std::string ProfileFile;  // empty: the global object's
  std::string SettingsFile; // empty: the global object's (the output folder and the picks)
  // Told when the stored output folder cannot be made (text, caption); unset: nobody is told.
  TOutputWarning Warn;
  // Asked while options are built (an unusable frame size); unset: Yes.
  TAskQuestion Ask;
  TThreadPriority Priority = tpNormal;
};

// One file to convert: the caller's own number for it (a list row, an argument's position),
// handed back in every event and result, and its record.
struct TBatchFile {
  int Index = -1;
  TlvFilesRecord Record;
};

enum class TFileOutcome {
  Waiting,    // queued, not ended yet
  Finished,   // converted to the end (see Short)
  Failed,     // could not be queued, or the engine failed: Reason says why
  Stopped,    // stopped while it ran; what was written is kept
  NotStarted, // queued but never started (the run was stopped first): no output
};

struct TFileResult {
  int Index = -1;      // the caller's number
  std::string Source;  // the source path
  std::string Output;  // the output path; empty when the file has none (failed to queue,
                       // never started). Chosen when queued, final once the file starts: a
                       // name another run took meanwhile gives way to the next free one.
  TFileOutcome Outcome = TFileOutcome::Waiting;
  // Finished, but the output is more than 1 s and more than 10 % shorter than the source
  // promised (a source that ends early); Reason says by how much.
  bool Short = false;
  std::string Reason;
  int64_t ExpectedDuration = -1; // microseconds: the trimmed length, else the source's; -1 unknown
  int64_t OutputDuration = -1;   // microseconds, read back from a finished output; -1 unknown
  double Seconds = 0;            // how long the file took to convert
};

// A progress report of the running file.
struct TFileProgressInfo {
  int Index = -1;    // the caller's number
  int Position = 0;  // the file's place among the run's tasks, from 0
  int TaskCount = 0; // tasks in the run
  std::string Source;
  double Seconds = 0; // since the file started
  TProgressInfo Progress;
};

using TFileProgressEvent = std::function<void(const TFileProgressInfo &info)>;
using TFileEndedEvent = std::function<void(const TFileResult &result)>;
using TBatchEndedEvent = std::function<void(const std::vector<TFileResult> &results)>;

// Use: set the events, Queue, Start, then wait (WaitForEnd, or OnBatchEnded) and read Results.
// Destroying the batch (or Release) lets go of the tasks and removes the output files it
// claimed and nobody wrote. A batch runs once. Every call but the events' is made on the
// user-interface thread (the one that created the Qt application), never from an event handler.
class TConversionBatch {
public:
  explicit TConversionBatch(TBatchSettings settings);
  // Stops the run and waits for it, then Release.
  ~TConversionBatch();
  TConversionBatch(const TConversionBatch &) = delete;
  TConversionBatch &operator=(const TConversionBatch &) = delete;

  // Loads the conversion libraries (folder empty: the system's search). False with
  // LastErrMsg set.
  bool LoadAVLib(const std::string &folder);
  const std::string &LastErrMsg() const { return lastErrMsg_; }

  // Makes a task of each file in order: chooses its output name, assembles its options and
  // hands both to the engine. Nothing is created on disk and no file is held open until a
  // task starts; its output name is claimed (create-exclusive) then. A file that cannot be queued ends at once as Failed with the
  // reason (OnFileEnded, on this thread) and the others go on. Returns how many were queued.
  int Queue(const std::vector<TBatchFile> &files);
  // Runs the queued tasks one after another. With nothing queued the batch ends at once.
  void Start();
  // Stops the running file (its output is kept) and every file not started yet.
  void Stop(bool wait);
  void Pause();
  void Resume();

  // True once OnBatchEnded has been handled.
  bool Ended() const;
  // Blocks until the batch has ended, serving the user-interface thread meanwhile.
  void WaitForEnd() const;

  // Every file given to Queue, in order, with its outcome so far.
  std::vector<TFileResult> Results() const;
  int TaskCount() const;

  // The component that runs the tasks, for what the batch leaves alone: the preview bitmaps
  // (SetPreviewBitmap, OnPreviewBitmap), the progress interval, the thread events are
  // raised on (TriggerEventInMainThread). Its task list, its tasks' picture drawing and its
  // OnProgress and OnTerminate belong to the batch.
  TMediaConverter &Converter() { return *converter_; }

  // Stops and waits, lets go of every task, and removes each claimed output file that is
  // still empty and did not finish. Raises no event any more; Results stay readable;
  // Converter() is gone afterwards.
  void Release();

  // Set before Queue and left alone until the batch ends.
  // The running file's progress, at most every ProgressInterval: on the user-interface thread
  // while the worker waits (TriggerEventInMainThread, the default), else on the worker.
  TFileProgressEvent OnFileProgress;
  // A file ended: on a termination thread of its own for a task; on the caller's thread,
  // inside Queue, for a file that could not be queued. A finished output has been read back
  // by then (Short).
  TFileEndedEvent OnFileEnded;
  // The run ended, after every OnFileEnded: on a termination thread of its own.
  TBatchEndedEvent OnBatchEnded;

private:
  struct Claim {
    std::string Path;
    dev_t Device = 0;
    ino_t Inode = 0;
  };
  void queueOne(const TBatchFile &file);
  bool promised(const std::string &path) const;
  void claimOutput(TCustomMediaConverter &converter, int task);
  void taskEnded(const TTerminateInfo &info);
  void batchEnded();
  void removeUnwrittenClaims();

  TBatchSettings settings_;
  std::unique_ptr<TMediaConverter> converter_;
  std::string lastErrMsg_;
  std::string ext_;

  // Built by Queue, read by the termination threads while the run goes.
  std::vector<size_t> fileOfTask_; // by task: the place in results_

  // results_, taskStart_, promised_, claims_: the events come on several threads
  mutable std::mutex lock_;
  std::vector<TFileResult> results_;
  std::vector<std::string> promised_; // output names chosen or taken by this batch
  std::vector<Claim> claims_;         // output files this batch created
  std::chrono::steady_clock::time_point taskStart_;
  bool started_ = false;
  std::atomic<bool> quiet_{false}; // set by Release: the front end is done with the events
  TManualEvent endedEvent_{false};
};

// The output names Queue gives these sources, queued in this order, when every one of them
// queues: each past the names of the ones before, and past the files already on disk. Takes
// nothing on disk (the output folder is made when missing). A source that cannot be named
// (not even a fallback folder can be made) gets an empty name.
std::vector<std::string> PlannedOutputNames(const TBatchSettings &settings,
                                            const std::vector<std::string> &sources);

// "finished", "finished short", "failed", "stopped", "not started" or "waiting".
const char *OutcomeText(const TFileResult &result);

// What both front ends show after a run that did not convert every file in full: a count
// line ("2 of 4 files finished.") and one line per other file ("Failed: SOURCE: REASON",
// "Short: ...", "Stopped: ...", "Not started: ..."). Empty when every file finished in full.
std::string BatchSummaryText(const std::vector<TFileResult> &results);
