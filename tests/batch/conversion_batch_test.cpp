// The conversion batch on real files: outcomes per file with their reasons, output names claimed
// for good when a file starts and given back when unwritten, a long list within the open-file
// limit, a stop, outputs shorter than their sources, and effects
// drawn only where a record asks for them.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "batch/conversion_batch.h"
#include "fixtures/fixtures.h"
#include "media/avprobe.h"
#include "media/synccall.h"

namespace {

namespace fs = std::filesystem;

// Drives the conversion batch over real media in a temporary folder and compares its results, its
// callbacks and the files on disk. The fixture builds that folder, the settings and the source
// copies. A test then loads the libraries, queues its files, normally starts the batch and waits
// for its end, and reads the results, which keep the order of the queue. Queue already settles
// which files can run and what they plan to be called, so many checks sit between Queue and Start.
// One Qt application, made on the first SetUp, serves all the tests.
QCoreApplication &App() {
  // QCoreApplication keeps references to argc and argv for its whole life, so they are static like
  // the application itself and are constructed before it.
  static int argc = 1;
  static char name[] = "batch_tests";
  static char *argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

class ConversionBatch : public ::testing::Test {
protected:
  void SetUp() override {
    App();
    // The process id keeps test programs running side by side out of each other's folders. The
    // removal below clears what an earlier process with the same id may have left.
    dir_ = fs::temp_directory_path() / ("marlo_batch_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    // Creates dir_ as well as "out" inside it, so it has to come before settings.ini is written
    // into dir_.
    fs::create_directories(Out());
    // The picture fills the frame: no letter-box bars in what is measured here.
    std::ofstream(Path("settings.ini")) << "[settings]\nOutPutDir=" << Out()
                                        << "\n[formatInfo1]\nparazoom=full\n";
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string &name) const { return (dir_ / name).string(); }
  std::string Out() const { return Path("out"); }

  TBatchSettings Settings(const std::string &profile = MARLO_TEST_DATA_DIR "/marlohdformat.ini") {
    TBatchSettings s;
    s.FormatCode = 1; // iPod H.264, ".mp4"
    s.ProfileFile = profile;
    s.SettingsFile = Path("settings.ini");
    return s;
  }

  // A copy of a fixture under a name of the test's own.
  std::string Copy(const std::string &fixture, const std::string &as) {
    fs::create_directories(fs::path(Path(as)).parent_path());
    fs::copy_file(fixtures::Path(fixture), Path(as), fs::copy_options::overwrite_existing);
    return Path(as);
  }

  // The index is the caller's own number for the file, not its place in the list: the first test
  // uses 10 to 12 to tell the two apart.
  static TBatchFile File(int index, const std::string &source) {
    TBatchFile f;
    f.Index = index;
    f.Record.SourceFile = source;
    return f;
  }

  // Directory iteration has no fixed order, so the full paths are sorted and callers must list
  // theirs in byte order. "clip_(new).mp4" comes before "clip_(new_1).mp4" because ")" sorts below
  // "_".
  std::vector<std::string> OutputFolder() const {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(Out())) names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

// What a batch's events delivered, and on which threads.
struct Recorder {
  // Guards every field below. The callbacks hold it while they record, and a test takes it before
  // it reads.
  std::mutex lock;
  std::vector<TFileResult> ended;
  std::vector<std::thread::id> endedThreads;
  int batchEnds = 0;
  // How many file events had arrived when the batch's own event came. A value below the number of
  // files would mean the batch reported its end too early.
  size_t endedBeforeBatchEnd = 0;

  // Must be called before Queue, because a file that cannot be opened reports its end from inside
  // Queue.
  void Attach(TConversionBatch &batch) {
    batch.OnFileEnded = [this](const TFileResult &r) {
      std::lock_guard g(lock);
      ended.push_back(r);
      endedThreads.push_back(std::this_thread::get_id());
    };
    batch.OnBatchEnded = [this](const std::vector<TFileResult> &) {
      std::lock_guard g(lock);
      ++batchEnds;
      endedBeforeBatchEnd = ended.size();
    };
  }
};

TEST_F(ConversionBatch, AFileThatCannotBeOpenedFailsWithItsReasonWhileTheOthersRun) {
  TConversionBatch batch(Settings());
  ASSERT_TRUE(batch.LoadAVLib("")) << batch.LastErrMsg();
  Recorder events;
  events.Attach(batch);
  const std::vector<TBatchFile> files = {File(10, Copy("av.mp4", "src/first.mp4")),
                                         File(11, Copy("random.bin", "src/noise.mp4")),
                                         File(12, Copy("av.mkv", "src/third.mkv"))};
  // Queue returns how many files can run: three are given and the noise file is refused, which
  // leaves two.
  EXPECT_EQ(batch.Queue(files), 2);
  {
    // The failure is known at once, on the caller's thread, before anything runs.
    std::lock_guard g(events.lock);
    ASSERT_EQ(events.ended.size(), 1u);
    EXPECT_EQ(events.ended[0].Index, 11);
    EXPECT_EQ(events.endedThreads[0], std::this_thread::get_id());
  }
  batch.Start();
  batch.WaitForEnd();

  const std::vector<TFileResult> r = batch.Results();
  ASSERT_EQ(r.size(), 3u);
  // The refused file keeps its place between the two that ran, so one index serves the results,
  // the sources and this table.
  const TFileOutcome expected[] = {TFileOutcome::Finished, TFileOutcome::Failed,
                                   TFileOutcome::Finished};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(r[i].Source);
    EXPECT_EQ(r[i].Index, 10 + i);
    EXPECT_EQ(r[i].Source, files[i].Record.SourceFile);
    EXPECT_EQ(r[i].Outcome, expected[i]);
    EXPECT_FALSE(r[i].Short) << r[i].Reason;
  }
  EXPECT_FALSE(r[1].Reason.empty());
  EXPECT_TRUE(r[1].Output.empty()) << "a file that never queued has no output";
  EXPECT_EQ(r[0].Output, Out() + "/first_(new).mp4");
  EXPECT_EQ(r[2].Output, Out() + "/third_(new).mp4");
  // ProbeDuration counts in microseconds, so the division gives seconds.
  for (int i : {0, 2}) EXPECT_NEAR(ProbeDuration(r[i].Output) / 1e6, 2.0, 0.2) << r[i].Output;
  EXPECT_EQ(OutputFolder(), (std::vector<std::string>{r[0].Output, r[2].Output}))
      << "the failed file's claimed name is given back";

  std::lock_guard g(events.lock);
  // One event came from Queue for the refused file and two from the run. Starting the batch must
  // not report the refused file again.
  EXPECT_EQ(events.ended.size(), 3u);
  EXPECT_EQ(events.batchEnds, 1);
  EXPECT_EQ(events.endedBeforeBatchEnd, 3u) << "the batch ends after every file's own event";
  const std::string summary = BatchSummaryText(r);
  EXPECT_NE(summary.find("2 of 3 files finished."), std::string::npos) << summary;
  // The reason names the file already: the line names it once.
  ASSERT_EQ(r[1].Reason.rfind(r[1].Source + ": ", 0), 0u) << r[1].Reason;
  EXPECT_NE(summary.find("Failed: " + r[1].Reason + "\n"), std::string::npos) << summary;
  // Guards against the path being printed twice, once by the summary and once by the reason that
  // already begins with it.
  EXPECT_EQ(summary.find(r[1].Source + ": " + r[1].Source), std::string::npos) << summary;
}

TEST_F(ConversionBatch, TheReasonOfAnOutputTheEngineRefusesReachesTheFile) {
  std::ifstream in(MARLO_TEST_DATA_DIR "/marlohdformat.ini");
  std::string profile((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A profile whose file extension no muxer knows: the task opens, its output cannot.
  auto at = profile.find("FileExt=mp4", profile.find("[formatInfo1]"));
  // The key is searched for from its section's heading onwards, so an equal line in an earlier
  // section is not touched. A missing heading gives npos as the starting point, which makes the
  // outer search fail too and ends the test here.
  ASSERT_NE(at, std::string::npos);
  // Both strings replaced in this test are 11 characters long, so exactly the match is removed.
  profile.replace(at, 11, "FileExt=nosuchext");
  at = profile.find("Format=ipod", profile.find("[formatInfo1]"));
  ASSERT_NE(at, std::string::npos);
  profile.replace(at, 11, "Format=none");
  std::ofstream(Path("profile.ini"), std::ios::binary) << profile;

  TConversionBatch batch(Settings(Path("profile.ini")));
  ASSERT_TRUE(batch.LoadAVLib("")) << batch.LastErrMsg();
  // The refusal shows while queueing, not at Start: the count is 0 and the result already holds
  // the reason.
  EXPECT_EQ(batch.Queue({File(0, Copy("av.mp4", "src/clip.mp4"))}), 0);
  const std::vector<TFileResult> r = batch.Results();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].Outcome, TFileOutcome::Failed);
  EXPECT_NE(r[0].Reason.find("clip_(new).nosuchext"), std::string::npos) << r[0].Reason;
  EXPECT_TRUE(OutputFolder().empty());
  // Nothing queued: the run ends at once.
  batch.Start();
  batch.WaitForEnd();
  // An empty run must leave the outcome from Queue as it was.
  EXPECT_EQ(batch.Results()[0].Outcome, TFileOutcome::Failed);
}

TEST_F(ConversionBatch, TwoBatchesIntoOneFolderClaimDifferentNamesWhenTheirFilesStart) {
  const std::string source = Copy("av.mp4", "src/clip.mp4");
  // Held by pointer so that the test can destroy the batches before it lists the folder for the
  // last time.
  auto one = std::make_unique<TConversionBatch>(Settings());
  auto two = std::make_unique<TConversionBatch>(Settings());
  auto three = std::make_unique<TConversionBatch>(Settings());
  ASSERT_TRUE(one->LoadAVLib("")) << one->LastErrMsg();
  ASSERT_TRUE(two->LoadAVLib("")) << two->LastErrMsg();
  ASSERT_TRUE(three->LoadAVLib("")) << three->LastErrMsg();
  // All three queue before any starts. Were the first to run earlier, its output would exist and
  // the others would plan another name from the beginning.
  ASSERT_EQ(one->Queue({File(0, source)}), 1);
  ASSERT_EQ(two->Queue({File(0, source)}), 1);
  ASSERT_EQ(three->Queue({File(0, source)}), 1);
  const std::string planned = Out() + "/clip_(new).mp4";
  EXPECT_EQ(one->Results()[0].Output, planned);
  EXPECT_EQ(two->Results()[0].Output, planned) << "both chose the free name";
  EXPECT_TRUE(OutputFolder().empty()) << "queued files make nothing on disk";

  // Each takes its name when its file starts: the later one finds it taken and takes the next.
  one->Start();
  // The first batch ends before the second starts, so which of them gets the plain name does not
  // depend on timing.
  one->WaitForEnd();
  two->Start();
  two->WaitForEnd();
  const std::string a = one->Results()[0].Output, b = two->Results()[0].Output;
  EXPECT_EQ(a, planned);
  EXPECT_EQ(b, Out() + "/clip_(new_1).mp4");
  EXPECT_EQ(one->Results()[0].Outcome, TFileOutcome::Finished);
  EXPECT_EQ(two->Results()[0].Outcome, TFileOutcome::Finished);
  // The third is stopped without running: the file now under its chosen name is not its own.
  three->Stop(true);
  EXPECT_EQ(three->Results()[0].Outcome, TFileOutcome::NotStarted);
  EXPECT_TRUE(three->Results()[0].Output.empty()) << three->Results()[0].Output;
  // Destroying the batches comes before the listing, to show that none of them, the unstarted
  // third included, removes a finished output as its own.
  three.reset();
  two.reset();
  one.reset();
  EXPECT_EQ(OutputFolder(), (std::vector<std::string>{a, b}));
  EXPECT_GT(fs::file_size(a), 0u);
  EXPECT_GT(fs::file_size(b), 0u);
}

// Queued files hold no file handle: a long list runs within a small open-file limit.
TEST_F(ConversionBatch, ALongListRunsWithinTheOpenFileLimit) {
  fixtures::MediaRecipe recipe;
  recipe.container = "mp4";
  recipe.vcodec = "libx264";
  recipe.acodec = "aac";
  recipe.width = 64;
  recipe.height = 48;
  recipe.seconds = 0.2;
  const std::string clip = fixtures::Make("tiny.mp4", recipe);
  constexpr int kFiles = 48;
  std::vector<TBatchFile> files;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = Path("src/clip" + std::to_string(i) + ".mp4");
    fs::create_directories(fs::path(name).parent_path());
    fs::copy_file(clip, name, fs::copy_options::overwrite_existing);
    files.push_back(File(i, name));
  }
  TConversionBatch batch(Settings());
  ASSERT_TRUE(batch.LoadAVLib("")) << batch.LastErrMsg();

  // What the process holds now, and room for one running task, not for one per file.
  int open = 0;
  // Counted after the libraries are loaded, so handles they keep are included. The iterator's own
  // handle on the folder is counted as well.
  for ([[maybe_unused]] const auto &e : fs::directory_iterator("/proc/self/fd")) ++open;
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit tight = saved;
  // With 10 handles open the limit becomes 10 + 24 = 34, while one handle for each of the 48 files
  // would need 58.
  tight.rlim_cur = rlim_t(open + kFiles / 2);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  // The limit holds for the whole process. No ASSERT may stand between here and the restoring
  // call, since its early return would leave later tests under the tight limit, so the count is
  // kept and checked afterwards.
  const int queued = batch.Queue(files);
  batch.Start();
  batch.WaitForEnd();
  ::setrlimit(RLIMIT_NOFILE, &saved);

  EXPECT_EQ(queued, kFiles);
  for (const TFileResult &r : batch.Results())
    EXPECT_EQ(r.Outcome, TFileOutcome::Finished) << r.Source << ": " << r.Reason;
}

TEST_F(ConversionBatch, AStopKeepsTheRunningOutputAndLeavesNoEmptyFileForTheOthers) {
  fixtures::MediaRecipe recipe;
  recipe.container = "matroska";
  recipe.vcodec = "mpeg4";
  recipe.acodec = "mp2";
  // Long enough that the stop finds the first file still being converted.
  recipe.seconds = 30;
  const std::string longSource = fixtures::Make("long.mkv", recipe);

  TConversionBatch batch(Settings());
  ASSERT_TRUE(batch.LoadAVLib("")) << batch.LastErrMsg();
  std::atomic<int> progressOnOtherThreads{0};
  std::atomic<int> progressReports{0};
  const std::thread::id ui = std::this_thread::get_id();
  batch.OnFileProgress = [&](const TFileProgressInfo &info) {
    ++progressReports;
    // Counts a report as wrong if it comes on another thread, and also if it is not for the first
    // of three tasks, since the other two must never start.
    if (std::this_thread::get_id() != ui || info.Position != 0 || info.Index != 0 ||
        info.TaskCount != 3)
      ++progressOnOtherThreads;
  };
  ASSERT_EQ(batch.Queue({File(0, longSource), File(1, Copy("av.mp4", "src/second.mp4")),
                         File(2, Copy("av.mkv", "src/third.mkv"))}),
            3);
  const std::vector<TFileResult> queued = batch.Results();
  batch.Start();
  // Stop once the first file has written something, whatever the machine's speed.
  const std::string first = queued[0].Output;
  // Progress arrives on this thread, so the wait has to keep its events running. A plain sleep
  // would hold back the very report it waits for.
  ASSERT_TRUE(WaitPumping(
      [&] {
        // For a file that does not exist yet, this form of file_size returns the largest unsigned
        // value instead of throwing. That passes "> 0", so the error code must be tested too,
        // after the call has set it.
        std::error_code ec;
        return progressReports > 0 && fs::file_size(first, ec) > 0 && !ec;
      },
      std::chrono::seconds(60)));
  batch.Stop(true);
  batch.WaitForEnd();

  const std::vector<TFileResult> r = batch.Results();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].Outcome, TFileOutcome::Stopped);
  EXPECT_EQ(r[0].Output, first);
  for (int i : {1, 2}) {
    EXPECT_EQ(r[i].Outcome, TFileOutcome::NotStarted) << i;
    EXPECT_TRUE(r[i].Output.empty()) << i;
  }
  EXPECT_EQ(progressOnOtherThreads, 0) << "progress comes on the user-interface thread";

  batch.Release();
  EXPECT_EQ(OutputFolder(), std::vector<std::string>{first});
  // Being able to read a length shows that the stopped output was closed properly. The bounds say
  // that it holds something, but not the whole 30 s.
  const double kept = ProbeDuration(first) / 1e6;
  EXPECT_GT(kept, 0.1);
  EXPECT_LT(kept, 29);
  const std::string summary = BatchSummaryText(r);
  for (const std::string &line : {std::string("0 of 3 files finished."), "Stopped: " + r[0].Source,
                                  "Not started: " + r[1].Source, "Not started: " + r[2].Source})
    EXPECT_NE(summary.find(line), std::string::npos) << line << "\n" << summary;
}

TEST_F(ConversionBatch, AnOutputMuchShorterThanItsSourcePromisedIsNotPlainlyFinished) {
  TConversionBatch batch(Settings());
  ASSERT_TRUE(batch.LoadAVLib("")) << batch.LastErrMsg();
  // An MP4 with its index in front states its length there: cut after an eighth, it still
  // claims 4 s.
  fixtures::MediaRecipe recipe;
  recipe.container = "mp4";
  recipe.vcodec = "mpeg4";
  recipe.seconds = 4;
  recipe.muxerOptions = {{"movflags", "faststart"}};
  const std::string whole = fixtures::Make("four.mp4", recipe);
  const std::string cut = Path("src/cut.mp4");
  fs::create_directories(Path("src"));
  fs::copy_file(whole, cut);
  fs::resize_file(cut, fs::file_size(whole) / 8);
  ASSERT_NEAR(ProbeDuration(cut) / 1e6, 4.0, 0.1) << "the cut file still claims its whole length";

  struct Case {
    const char *what;
    std::string source;
    // In microseconds, with both at 0 for no trim. The last case asks for 5 s from 1.5 s into a
    // source of about 2 s: only 0.5 s is left, so that much is expected and the output is not
    // short.
    int64_t trimStart, trimLength;
    bool isShort;
  };
  const std::string full = Copy("av.mp4", "src/full.mp4");
  const std::vector<Case> cases = {
      {"cut source", cut, 0, 0, true},
      {"whole source", full, 0, 0, false},
      {"trimmed to 1 s", full, 500000, 1000000, false},
      {"trim longer than what is left", full, 1500000, 5000000, false},
  };
  std::vector<TBatchFile> files;
  for (size_t i = 0; i < cases.size(); ++i) {
    TBatchFile f = File(int(i), cases[i].source);
    f.Record.TrimStart = cases[i].trimStart;
    f.Record.TrimLength = cases[i].trimLength;
    files.push_back(f);
  }
  ASSERT_EQ(batch.Queue(files), int(cases.size()));
  batch.Start();
  batch.WaitForEnd();
  const std::vector<TFileResult> r = batch.Results();
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    // Short is a flag beside the outcome, not an outcome of its own: the cut file still counts as
    // Finished, and only its text and reason differ.
    EXPECT_EQ(r[i].Outcome, TFileOutcome::Finished) << r[i].Reason;
    EXPECT_EQ(r[i].Short, cases[i].isShort) << r[i].Reason;
    EXPECT_GE(r[i].OutputDuration, 0);
  }
  EXPECT_EQ(r[0].ExpectedDuration, 4000000);
  EXPECT_LT(r[0].OutputDuration, 2000000);
  char expected[96];
  std::snprintf(expected, sizeof expected, "the output is %.2f s long, the source promised 4.00 s",
                r[0].OutputDuration / 1e6);
  EXPECT_EQ(r[0].Reason, expected);
  EXPECT_STREQ(OutcomeText(r[0]), "finished short");
  EXPECT_EQ(r[2].ExpectedDuration, 1000000);
  EXPECT_NEAR(r[3].ExpectedDuration / 1e6, 0.5, 0.1);
  EXPECT_NE(BatchSummaryText(r).find("Short: " + cut + ": the output is"), std::string::npos)
      << BatchSummaryText(r);
}

// The mean grey level of a picture.
double meanLevel(const QImage &picture) {
  // One byte per pixel lets x index a row directly. Rows are fetched one by one because they may
  // be padded. The picture must not be empty, or the mean would divide by zero; the caller checks
  // that.
  const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
  double sum = 0;
  for (int y = 0; y < grey.height(); ++y)
    for (int x = 0; x < grey.width(); ++x) sum += grey.constScanLine(y)[x];
  return sum / (double(grey.width()) * grey.height());
}

TEST_F(ConversionBatch, EffectsAreDrawnOnlyForFilesWhoseRecordAsksForThem) {
  TConversionBatch batch(Settings());
  ASSERT_TRUE(batch.LoadAVLib("")) << batch.LastErrMsg();
  const std::string source = Copy("av.mp4", "src/fx.mp4");
  // Both files share one source, so a difference in their pictures can come only from the
  // brightness set on the second.
  std::vector<TBatchFile> files = {File(0, source), File(1, source)};
  files[1].Record.Brightness = 0;
  ASSERT_EQ(batch.Queue(files), 2);
  // Pictures are drawn on only where something is drawn, and never through the hook's event.
  EXPECT_FALSE(batch.Converter().Task(0).Engine().PictureRows);
  EXPECT_TRUE(batch.Converter().Task(1).Engine().PictureRows);
  for (int task : {0, 1}) EXPECT_FALSE(batch.Converter().Task(task).OutputOptions[0]->CustomHook);

  // The pictures being written, as the progress window shows them.
  std::mutex lock;
  // -1 means that no picture arrived. It would pass the "below 30" check for the dark file, which
  // is why that level is also required to be at least 0.
  double level[2] = {-1, -1};
  batch.Converter().SetPreviewBitmap(true);
  batch.Converter().OnPreviewBitmap = [&](TCustomMediaConverter *, const TPreviewInfo &p) {
    if (p.Bitmap && p.TaskIndex >= 0 && p.TaskIndex < 2 && !p.Bitmap->isNull()) {
      std::lock_guard g(lock);
      // Each picture overwrites the level before it, so the checks below see the last one
      // delivered for each task.
      level[p.TaskIndex] = meanLevel(*p.Bitmap);
    }
  };
  batch.Start();
  batch.WaitForEnd();
  for (const TFileResult &r : batch.Results()) EXPECT_EQ(r.Outcome, TFileOutcome::Finished);
  std::lock_guard g(lock);
  EXPECT_GT(level[0], 60) << "the plain file keeps its picture";
  EXPECT_GE(level[1], 0);
  EXPECT_LT(level[1], 30) << "brightness 0 darkens every frame of the second file";
}

} // namespace
